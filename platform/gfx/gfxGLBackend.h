#pragma once
// The OpenGL 3.3 core back end. Every GL call happens on the thread that made the context (the
// device thread); objects are created and filled there on first use.
#include "platform/gfx/gfxBackend.h"
#include "platform/gfx/gfxGLFormats.h"

#include <epoxy/gl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class GfxTexture;
class GfxBuffer;
class GfxVertexDecl;

struct GfxGLSettings {
    GfxSettings common;
    // Maps clip depth 0..1 in the vertex epilogue instead of glClipControl (drivers without it).
    bool forceClipFallback = false;
};

// What the back end keeps for one object, in its backendHandle.
struct GfxGLRecord {
    GfxResourceKind kind = GfxResourceKind::Surface;
    GLuint name = 0;         // texture, buffer or program
    GLuint renderbuffer = 0; // multisampled or depth-stencil surfaces
    GLenum target = 0;
    bool needsFullUpload = true;
    bool failed = false;
    // Programs: uniform locations in table order, then the layer's own uniforms.
    std::vector<GLint> locations;
    GLint halfPixel = -1, alphaTest = -1, clipPlanes = -1;
    float lastHalfPixel[2] = {0, 0};
    float lastAlpha[2] = {-1, -1};
    bool clipUploaded = false;
    // A program's compiled stages until it is linked.
    GLuint vertexStage = 0, fragmentStage = 0;
    float lastClip[kGfxMaxClipPlanes][4] = {};
};

class GfxGLBackend final : public GfxBackend {
public:
    // Makes a GL 3.3 core context on the SDL window; null when that fails (reason in *error).
    static std::shared_ptr<GfxGLBackend> Create(void* sdlWindow, const GfxGLSettings& settings, std::string* error);
    ~GfxGLBackend() override;

    const char* Name() const override { return "gl"; }
    GfxCaps Caps() const override { return m_caps; }
    GfxAdapterIdentity Identity() const override { return m_identity; }
    GfxDisplayMode DesktopMode() const override;
    bool SupportsFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const override;
    uint32_t MultiSampleQualityLevels(GfxFormat format, GfxMultiSample type) const override;
    uint64_t VideoMemoryBytes() const override { return m_videoMemory; }
    bool KeepsGpuResourcesInCpu() const override { return false; }

    GfxResult Open(GfxDevice& device, const GfxPresentParams& params) override;
    void Close() override;
    GfxResult Reset(const GfxPresentParams& params) override;
    void BeginScene() override;
    void EndScene() override {}
    GfxResult Present(GfxSurface& backBuffer, uint32_t presentationInterval) override;
    void Clear(const GfxState& state, const GfxTargets& targets, const GfxClearCall& call) override;
    void Draw(const GfxState& state, const GfxTargets& targets, const GfxDrawCall& call) override;
    GfxResult StretchRect(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxRect& dstRect,
                          GfxTextureFilter filter) override;
    GfxResult ReadBack(GfxSurface& src, GfxSurface& dst) override;
    void Upload(GfxSurface& surface) override;
    GfxResult PrepareProgram(GfxProgram& program, std::string* log) override;
    GfxResult CompileProgram(GfxProgram& program, std::string* log) override;
    void ObjectDestroyed(GfxObject& object) override;


private:
    explicit GfxGLBackend(const GfxGLSettings& settings);

    // Objects (gfxGLResources.cpp).
    GfxGLRecord* RecordOf(GfxObject& object);
    void DeleteRecord(GfxGLRecord* record);
    void FlushDeletions();
    GLuint TextureName(GfxTexture& texture);
    void UploadTextureLevels(GfxTexture& texture, GfxGLRecord& rec, bool all);
    // Uploads the CPU copy of a level, or the given area of it, to the bound texture.
    void UploadLevel(GfxSurface& level, GLenum target, const GfxRect* area);
    GLuint BufferName(GfxBuffer& buffer);
    void PrepareSurface(GfxSurface& surface);
    void AttachSurface(GLenum framebuffer, GLenum attachment, GfxSurface* surface);
    void BindTargets(const GfxTargets& targets);
    void BindReadSurface(GfxSurface& surface);

    // Pipeline (gfxGLPipeline.cpp).
    void ApplyRenderStates(const GfxState& state, const GfxTargets& targets);
    void ApplySamplers(const GfxState& state);
    void ApplyViewport(const GfxState& state);
    bool ApplyProgram(const GfxState& state, const GfxTargets& targets);
    bool ApplyVertexInput(const GfxState& state, const GfxDrawCall& call, int32_t* baseVertex, GLintptr* indexOffset);
    void ForgetAppliedState();

    GfxGLSettings m_settings;
    GfxDevice* m_device = nullptr;
    void* m_window = nullptr;
    void* m_context = nullptr;
    bool m_clipControl = false;
    bool m_anisotropy = false;
    GfxCaps m_caps;
    GfxAdapterIdentity m_identity;
    uint64_t m_videoMemory = 0;
    std::vector<GLint> m_sampleCounts;

    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0, m_vao = 0;
    GLuint m_backBuffer = 0;
    uint32_t m_backWidth = 0, m_backHeight = 0;
    int m_swapInterval = -1;

    // Streaming rings for draws from caller memory.
    GLuint m_vertexRing = 0, m_indexRing = 0;
    size_t m_vertexRingPos = 0, m_indexRingPos = 0;

    // Objects released on other threads, deleted on the device thread.
    std::mutex m_deadMutex;
    std::vector<GfxGLRecord*> m_dead;

    // What GL currently has, to skip calls that change nothing.
    struct Applied {
        bool valid = false;
        uint32_t rs[GfxRS::Count];
        uint32_t ss[kGfxSamplerSlots][GfxSS::Count];
        bool samplerValid[kGfxSamplerSlots] = {};
        bool compare[kGfxSamplerSlots] = {};
        GLuint textures[kGfxSamplerSlots] = {};
        GLenum textureTargets[kGfxSamplerSlots] = {};
        GfxViewport viewport{~0u, ~0u, 0, 0, -1.0f, -1.0f};
        GfxRect scissor{-1, -1, -1, -1};
        GLuint program = 0;
        GLuint colour[kGfxMaxRenderTargets] = {}, depth = 0;
        int colourLevel[kGfxMaxRenderTargets] = {}, colourFace[kGfxMaxRenderTargets] = {};
        bool targetsValid = false;
        // Vertex input.
        const void* declaration = nullptr;
        GLuint streamBuffers[kGfxMaxStreams] = {};
        uint32_t streamOffsets[kGfxMaxStreams] = {}, streamStrides[kGfxMaxStreams] = {};
        uint32_t streamFreqs[kGfxMaxStreams] = {};
        uint32_t enabledAttributes = 0;
        GLuint elementBuffer = 0;
        uint32_t depthBits = 24;
        uint32_t biasDepthBits = 0; // depth bits the polygon offset was computed for
    } m_applied;
    GLuint m_samplers[kGfxSamplerSlots] = {};
};

} // namespace plat
