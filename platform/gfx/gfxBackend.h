#pragma once
// What a device needs from the thing that really draws: GL, or the null back end that only
// keeps CPU memory and records. The device validates arguments, keeps the shadow state and the
// resource registry, and calls the back end on the device thread only, except ObjectDestroyed.
#include "platform/gfx/gfxResult.h"
#include "platform/gfx/gfxState.h"
#include "platform/gfx/gfxTypes.h"

#include <string>

namespace plat {

class GfxDevice;
class GfxObject;
class GfxSurface;
class GfxProgram;

struct GfxTargets {
    GfxSurface* colour[kGfxMaxRenderTargets] = {};
    GfxSurface* depthStencil = nullptr;
};

struct GfxDrawCall {
    GfxPrimitive type = GfxPrimitive::TriangleList;
    bool indexed = false;
    uint32_t primitiveCount = 0;
    uint32_t vertexCount = 0; // vertices read by a plain draw, index count by an indexed one
    int32_t baseVertex = 0;   // added to every index
    uint32_t startVertex = 0; // plain draws
    uint32_t startIndex = 0;  // indexed draws
    uint32_t minIndex = 0, numVertices = 0;
    uint32_t instanceCount = 1;
    // Draws from caller memory: stream 0 and the indices come from here instead.
    const void* userVertices = nullptr;
    uint32_t userStride = 0;
    uint32_t userVertexBytes = 0;
    const void* userIndices = nullptr;
    GfxFormat userIndexFormat = GfxFormat::Index16;
};

struct GfxClearCall {
    uint32_t flags = 0;
    uint32_t colour = 0; // A8R8G8B8
    float z = 1.0f;
    uint32_t stencil = 0;
    const GfxRect* rects = nullptr;
    uint32_t rectCount = 0;
};

struct GfxSettings {
    // Reported when the driver does not tell how much video memory it has.
    uint32_t videoMemoryMB = 1024;
};

class GfxBackend {
public:
    virtual ~GfxBackend() = default;
    virtual const char* Name() const = 0;

    // Adapter facts, available before a device exists.
    virtual GfxCaps Caps() const = 0;
    virtual GfxAdapterIdentity Identity() const = 0;
    virtual GfxDisplayMode DesktopMode() const = 0;
    virtual bool SupportsFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const = 0;
    // Quality levels for a sample count, 0 when unsupported.
    virtual uint32_t MultiSampleQualityLevels(GfxFormat format, GfxMultiSample type) const = 0;
    virtual uint64_t VideoMemoryBytes() const = 0;

    // True when resources that live on the GPU only keep a CPU copy here (null back end).
    virtual bool KeepsGpuResourcesInCpu() const = 0;

    virtual GfxResult Open(GfxDevice& device, const GfxPresentParams& params) = 0;
    virtual void Close() = 0;
    // Drops every GPU object of the default pool and makes the back buffer anew.
    virtual GfxResult Reset(const GfxPresentParams& params) = 0;

    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual GfxResult Present(GfxSurface& backBuffer, uint32_t presentationInterval) = 0;
    virtual void Clear(const GfxState& state, const GfxTargets& targets, const GfxClearCall& call) = 0;
    virtual void Draw(const GfxState& state, const GfxTargets& targets, const GfxDrawCall& call) = 0;

    virtual GfxResult StretchRect(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxRect& dstRect,
                                  GfxTextureFilter filter) = 0;
    // Copies the GPU image of `src` into the CPU copy of `dst` (same size and format; may be the
    // same surface).
    virtual GfxResult ReadBack(GfxSurface& src, GfxSurface& dst) = 0;
    // The CPU copy of a render target changed (an update into it): bring it to the GPU now.
    virtual void Upload(GfxSurface& surface) = 0;

    // Compiles the program's stages, so that the errors in their source are known now; the link may
    // wait for the program's first draw.
    virtual GfxResult PrepareProgram(GfxProgram& program, std::string* log) = 0;
    // Compiles and links the program now.
    virtual GfxResult CompileProgram(GfxProgram& program, std::string* log) = 0;

    // Any thread: the object is going away; its back-end object must be freed on the device
    // thread later.
    virtual void ObjectDestroyed(GfxObject& object) = 0;
};

} // namespace plat
