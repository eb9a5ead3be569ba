#pragma once
#include "platform/gfx/gfxBackend.h"
#include "platform/gfx/gfxProgram.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxState.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace plat {

class GfxDevice;

// A captured copy of the device's draw state.
class GfxStateBlock final : public GfxObject {
public:
    GfxStateBlock(GfxDevice* device, const GfxState& state);
    ~GfxStateBlock() override;
    GfxResult Capture();
    GfxResult Apply();
    const GfxState& State() const { return m_state; }

private:
    GfxState m_state;
};

// Failures on request: the device never loses itself on GL, so tests and a configuration switch
// bring the loss and the failures the renderer must survive.
struct GfxFaultPlan {
    // Calls of TestCooperativeLevel that report the device lost before it reports "not reset".
    uint32_t lostChecks = 1;
    // Resets that fail before one succeeds.
    uint32_t failingResets = 0;
    // The n-th resource creation from now fails (1 = the next one); 0 = none.
    uint32_t failCreateAt = 0;
};

// Counts of live objects per kind, for leak checks.
struct GfxLiveCounts {
    uint32_t surfaces = 0, textures = 0, buffers = 0, declarations = 0, stateBlocks = 0, programs = 0;
    uint32_t Total() const { return surfaces + textures + buffers + declarations + stateBlocks + programs; }
};

struct GfxFrameCounters {
    uint32_t draws = 0, primitives = 0, clears = 0, presents = 0;
};

class GfxDevice {
public:
    // Use GfxSystem::CreateDevice.
    GfxDevice(std::shared_ptr<GfxBackend> backend, const GfxPresentParams& params);
    ~GfxDevice();
    GfxResult Open();

    GfxBackend& Backend() { return *m_backend; }
    const GfxPresentParams& PresentParams() const { return m_params; }
    bool IsDeviceThread() const { return std::this_thread::get_id() == m_deviceThread; }

    // Life cycle.
    GfxResult TestCooperativeLevel();
    GfxResult Reset(const GfxPresentParams& params);
    GfxResult Present();
    GfxResult BeginScene();
    GfxResult EndScene();
    GfxResult Clear(uint32_t rectCount, const GfxRect* rects, uint32_t flags, uint32_t colour, float z,
                    uint32_t stencil);
    GfxCaps GetDeviceCaps() const { return m_backend->Caps(); }
    uint32_t GetAvailableTextureMem() const;
    GfxResult EvictManagedResources() { return GfxResult::Ok; }

    // Fault injection.
    void InjectDeviceLoss();
    void SetFaultPlan(const GfxFaultPlan& plan);
    bool IsLost() const { return m_lost; }

    // State.
    GfxResult SetRenderState(uint32_t state, uint32_t value);
    GfxResult GetRenderState(uint32_t state, uint32_t* value) const;
    GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const;
    GfxResult SetTexture(uint32_t sampler, GfxTexture* texture);
    GfxResult GetTexture(uint32_t sampler, GfxTexture** out) const;
    GfxResult SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride);
    GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    GfxResult SetIndices(GfxBuffer* indices);
    GfxResult SetVertexDeclaration(GfxVertexDecl* declaration);
    GfxResult SetProgram(GfxProgram* program);
    GfxResult SetViewport(const GfxViewport& viewport);
    GfxResult GetViewport(GfxViewport* out) const;
    GfxResult SetScissorRect(const GfxRect& rect);
    GfxResult SetClipPlane(uint32_t index, const float plane[4]);
    GfxResult GetClipPlane(uint32_t index, float plane[4]) const;
    // Fixed-function settings the renderer still makes; shaders do that work here.
    GfxResult SetTransform(uint32_t, const float*) { return GfxResult::Ok; }
    GfxResult SetTextureStageState(uint32_t, uint32_t, uint32_t) { return GfxResult::Ok; }
    const GfxState& State() const { return m_state; }

    // Draws.
    GfxResult DrawPrimitive(GfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount);
    GfxResult DrawIndexedPrimitive(GfxPrimitive type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t startIndex, uint32_t primitiveCount);
    GfxResult DrawPrimitiveUP(GfxPrimitive type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    GfxResult DrawIndexedPrimitiveUP(GfxPrimitive type, uint32_t minIndex, uint32_t numVertices,
                                     uint32_t primitiveCount, const void* indices, GfxFormat indexFormat,
                                     const void* vertices, uint32_t stride);

    // Creation: thread-safe, CPU only. Each hands over one reference.
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GfxFormat format,
                            GfxPool pool, GfxTexture** out);
    GfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, GfxFormat format, GfxPool pool,
                                GfxTexture** out);
    GfxResult CreateVertexBuffer(uint32_t size, uint32_t usage, GfxPool pool, GfxBuffer** out);
    GfxResult CreateIndexBuffer(uint32_t size, uint32_t usage, GfxFormat format, GfxPool pool, GfxBuffer** out);
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, GfxMultiSample multiSample,
                                 uint32_t quality, bool lockable, GfxSurface** out);
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format, GfxMultiSample multiSample,
                                        uint32_t quality, bool discard, GfxSurface** out);
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format, GfxPool pool,
                                          GfxSurface** out);
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDecl** out);
    GfxResult CreateStateBlock(GfxStateBlockType type, GfxStateBlock** out);
    GfxResult CreateProgram(std::string vertexSource, std::string fragmentSource, std::vector<GfxUniformDecl> uniforms,
                            GfxProgram** out);
    // Device thread: compiles the program's stages now so that their errors reach the caller; the
    // program is linked at its first draw.
    GfxResult PrepareProgram(GfxProgram& program, std::string* log);
    // Device thread: compiles and links now so that errors reach the caller.
    GfxResult CompileProgram(GfxProgram& program, std::string* log);

    // Targets and copies.
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* target);
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** out) const;
    GfxResult SetDepthStencilSurface(GfxSurface* surface);
    GfxResult GetDepthStencilSurface(GfxSurface** out) const;
    GfxResult GetBackBuffer(GfxSurface** out) const;
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                          GfxTextureFilter filter);
    GfxResult GetRenderTargetData(GfxSurface* target, GfxSurface* dst);
    GfxResult UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxPoint* dstPoint);
    GfxResult UpdateTexture(GfxTexture* src, GfxTexture* dst);
    const GfxTargets& Targets() const { return m_targets; }
    bool IsBackBuffer(const GfxSurface* surface) const { return surface && surface == m_backBuffer; }

    // Statistics and leak checks.
    GfxLiveCounts LiveCounts() const;
    const GfxFrameCounters& Counters() const { return m_counters; }
    // Default-pool objects alive (those a reset refuses to outlive), the back buffer excluded.
    uint32_t LiveDefaultPoolObjects() const;

    // Called by GfxObject.
    void Register(GfxObject* object);
    void Unregister(GfxObject* object);

private:
    GfxResult CheckCreate();
    GfxResult CreateSurfaceObject(const GfxSurfaceDesc& desc, bool lockable, GfxSurface** out);
    GfxResult Draw(const GfxDrawCall& call);
    void ResetState();
    void SetTargetRef(GfxSurface*& slot, GfxSurface* value);
    bool CpuCopyFor(GfxPool pool, uint32_t usage) const;

    std::shared_ptr<GfxBackend> m_backend;
    GfxPresentParams m_params;
    std::thread::id m_deviceThread;
    GfxState m_state;
    GfxTargets m_targets;
    GfxSurface* m_backBuffer = nullptr;
    bool m_inScene = false;

    // Loss and faults.
    bool m_lost = false;
    uint32_t m_lostChecksLeft = 0;
    std::atomic<uint32_t> m_failingResets{0};
    std::atomic<uint32_t> m_failCreateAt{0};
    uint32_t m_lostChecks = 1;

    mutable std::mutex m_registryMutex;
    std::unordered_set<GfxObject*> m_objects;
    GfxFrameCounters m_counters;
};

} // namespace plat
