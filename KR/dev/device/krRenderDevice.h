#pragma once
#include "KR/dev/device/krRenderTarget.h"
#include "KSL/core/crSync.h"
#include "KSL/mem/memStatsSender.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KR {

struct Camera;
class IGpuScreenshotAccumulation;

// Flags of RenderDevice::Init, as the engine builds them from the video settings.
namespace DeviceFlags {
constexpr uint32_t kDepth16 = 0x01;
constexpr uint32_t kDepth24 = 0x02;
constexpr uint32_t kColour16 = 0x04;
constexpr uint32_t kColour32 = 0x08;
constexpr uint32_t kRefRast = 0x100;
constexpr uint32_t kVSync = 0x200;
constexpr uint32_t kFullScreen = 0x400;
} // namespace DeviceFlags

// Bits of RenderDevice::Clear.
namespace ClearFlags {
constexpr uint32_t kColour = 0x1;
constexpr uint32_t kDepth = 0x2;
} // namespace ClearFlags

struct AntialiasingMode {
    plat::GfxMultiSample type;
    uint32_t quality;
    bool supported;
};
constexpr int kAntialiasingModeCount = 4;

// Device-wide state. The device pointer and the objects below belong to the render thread; the
// flags and counters other threads read are atomics.
extern plat::GfxSystem* g_pGfxSystem;
extern plat::GfxDevice* s_pDevice;
extern plat::GfxPresentParams g_PresentParams;
extern plat::GfxDisplayMode g_DisplayMode;
extern plat::GfxFormat g_DepthFormat;
extern AntialiasingMode g_AntialiasingModes[kAntialiasingModeCount];
extern plat::GfxStateBlock* g_pStateBlock;
extern uint32_t g_FillMode;
extern std::atomic<uint32_t> g_PresentCount;
extern std::atomic<uint32_t> g_ResetCount;
extern const Camera* g_pCurrentCamera;
extern std::atomic<uint32_t> g_RenderThreadId;
// Raised when a device resource cannot be made; draws and frames are skipped until it is cleared.
extern std::atomic<bool> g_bResourceFailure;
// Held by a reset and by the screenshot operations, so they never overlap.
extern KSL::CriticalSection g_DeviceResetLock;

using LostCallback = void (*)();
using ResetCallback = bool (*)();

// What a reset needs of the layers above the device: the locks it takes before the reset lock and
// the frame work around it. The engine installs them; unset entries are skipped.
struct DeviceResetHooks {
    KSL::CriticalSection* frameLock = nullptr;
    // The locks the lost-device handlers take, held in this order after the game lock: each is
    // taken elsewhere before the map lock, and the particle lock after it.
    std::recursive_mutex* grassLock = nullptr;
    KSL::CriticalSection* interfaceLock = nullptr;
    KSL::CriticalSection* particleLock = nullptr;
    void (*flushFrames)() = nullptr;
    void (*releasePostProcessing)() = nullptr;
    void (*reloadPostProcessing)() = nullptr;
    void (*signalFrameEvent)() = nullptr;
};
void SetDeviceResetHooks(const DeviceResetHooks& hooks);

// The renderer's one graphics device: made from the video settings on the main window, it survives
// device loss by releasing and re-creating every default-pool resource around the reset, wraps the
// device calls that keep statistics or shared state, and owns the render-target table.
class RenderDevice : public KSL::StatsSender {
public:
    RenderDevice();
    ~RenderDevice() override;

    // Back-buffer size, DeviceFlags and refresh rate. Draws into the main window of the terminal,
    // or on the null back end when the terminal has no native window.
    bool Init(int width, int height, uint32_t flags, int refresh);
    bool Reset();
    // True when the device can draw this frame; resets it when asked to or when it is lost.
    bool CheckDevice();
    bool SetVideoMode(bool fullScreen, int width, int height, int colourBits, int refresh, bool vsync);
    void BeginVideoModeChange() { m_bVideoModeChange = true; }
    void EndVideoModeChange() { m_bVideoModeChange = false; }
    bool Shutdown();

    static void AddLostCallback(LostCallback fn);
    static void RemoveLostCallback(LostCallback fn);
    static void AddResetCallback(ResetCallback fn);
    static void RemoveResetCallback(ResetCallback fn);

    // Device wrappers.
    plat::GfxResult SetRenderState(uint32_t state, uint32_t value);
    plat::GfxResult SetTransform(uint32_t state, const float* matrix);
    plat::GfxResult SetViewport(const plat::GfxViewport& viewport);
    plat::GfxResult ResetPixelShader();
    plat::GfxResult DisableTextureTransform(uint32_t stage);
    plat::GfxResult EvictManagedResources();
    plat::GfxResult BeginScene();
    plat::GfxResult EndScene();
    plat::GfxResult Present();
    plat::GfxResult Clear(uint32_t flags);
    plat::GfxResult DrawIndexedPrimitive(plat::GfxPrimitive type, uint32_t startIndex, uint32_t instanceCount,
                                         uint32_t vertexCount, uint32_t primitiveCount);
    plat::GfxResult DrawPrimitiveUP(plat::GfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride);
    // 16-bit indices into vertices held in memory.
    plat::GfxResult DrawIndexedPrimitiveUP(plat::GfxPrimitive type, uint32_t vertexCount, uint32_t primitiveCount,
                                           const uint16_t* indices, const void* vertices, uint32_t stride);
    plat::GfxResult SetStreamSource(uint32_t stream, plat::GfxBuffer* buffer, uint32_t offset, uint32_t stride);
    plat::GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    plat::GfxResult SetIndices(plat::GfxBuffer* indices);
    plat::GfxResult SetVertexDeclaration(plat::GfxVertexDecl* declaration);
    plat::GfxResult SetTexture(uint32_t sampler, plat::GfxTexture* texture);
    plat::GfxResult SetClipPlane(uint32_t index, const float plane[4]);
    // The first colour target and the depth surface bound outside the render-target table: the
    // caller puts back what it replaced.
    plat::GfxResult GetRenderTargetSurface(plat::GfxSurface** out);
    plat::GfxResult SetRenderTargetSurface(plat::GfxSurface* surface);
    plat::GfxResult GetDepthStencilSurface(plat::GfxSurface** out);
    plat::GfxResult SetDepthStencilSurface(plat::GfxSurface* surface);
    // A full-screen quad with texel centres on pixel centres, with the program bound by the caller.
    plat::GfxResult DrawScreenQuad();
    void SetAnisotropy(int mode);
    void SetMipLodBias(float bias);
    void ApplyDefaultStates();
    void SetWireframe(bool on) { g_FillMode = on ? 2 : 3; }
    void SetClearColor(uint32_t colour) { m_clearColour = colour; }
    uint32_t GetClearColor() const { return m_clearColour; }
    void SetCamera(const Camera* camera) { g_pCurrentCamera = camera; }
    const Camera* GetCamera() const { return g_pCurrentCamera; }
    void SetAlphaToCoverage(bool on);
    void SetAlphaToCoverageMethod(int method) { m_alphaToCoverageMethod = method; }
    int GetAlphaToCoverageMethod() const { return m_alphaToCoverageMethod; }
    plat::GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  plat::GfxFormat format, plat::GfxPool pool, plat::GfxTexture** out);
    plat::GfxResult CreateOffscreenSurface(uint32_t width, uint32_t height, plat::GfxFormat format,
                                           plat::GfxSurface** out);
    plat::GfxResult CreateVertexBuffer(uint32_t size, uint32_t usage, plat::GfxPool pool, plat::GfxBuffer** out);
    // Of 16-bit indices.
    plat::GfxResult CreateIndexBuffer(uint32_t size, uint32_t usage, plat::GfxPool pool, plat::GfxBuffer** out);
    plat::GfxResult CreateVertexDeclaration(const plat::GfxVertexElement* elements, plat::GfxVertexDecl** out);
    static plat::GfxResult GetSurfaceLevel(plat::GfxTexture* texture, plat::GfxSurface** out);
    // No stereo driver exists on this platform.
    bool IsStereoActivated() const { return false; }
    static bool IsRenderThread();

    // Accessors.
    plat::GfxSystem* GetGfxSystem() const { return g_pGfxSystem; }
    plat::GfxDevice* GetDevice() const { return s_pDevice; }
    const plat::GfxPresentParams& GetPresentParams() const { return g_PresentParams; }
    plat::GfxFormat GetDepthFormat() const { return g_DepthFormat; }
    int GetAntialiasingModeCount() const { return kAntialiasingModeCount; }
    bool IsAntialiasingModeSupported(int mode) const;
    // Kept capability values: 0 vertex-shader version, 1 pixel-shader version (major * 10 + minor),
    // 2 stream count, 3 stream-offset support, 4 simultaneous textures.
    uint32_t GetCap(int index) const;
    uint32_t GetResetCount() const { return g_ResetCount.load(); }
    uint32_t GetPresentCount() const { return g_PresentCount.load(); }
    int GetCurrentRenderTarget() const { return g_CurrentRenderTarget; }
    bool IsVSyncOn() const { return g_PresentParams.presentationInterval != plat::GfxPresentInterval::Immediate; }
    void SetResourceFailure() { g_bResourceFailure = true; }
    void ClearResourceFailure() { g_bResourceFailure = false; }
    bool IsResourceFailure() const { return g_bResourceFailure.load(); }
    bool IsInitialised() const { return m_bInitialised; }
    uint32_t GetAdapterId() const { return m_adapterId; }
    const char* GetAdapterDescription() const { return m_adapterDescription.c_str(); }

    // Statistics.
    void Tick() override;
    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;
    void GetFrameStats(int& calls, int& kiloPrimitives, int& kiloVertices) const;

    // Render targets by slot.
    int CreateRenderTarget(const RenderTargetDesc& desc);
    void ReleaseRenderTarget(int index);
    void SetRenderTarget(int index, bool force = false);
    void CopyRenderTarget(int index);
    uint32_t ReadPixel(int x, int y);
    plat::GfxTexture* GetRenderTargetTexture(int index) const;
    plat::GfxTexture* GetRenderTargetDepthTexture(int index) const;
    bool GetRenderTargetSize(int index, int& width, int& height) const;
    plat::GfxFormat GetRenderTargetFormat(int index) const;
    void MarkRenderTargetContentValid(int index);
    bool IsRenderTargetContentValid(int index) const;
    void SetRenderTargetName(int index, KSL::StrID name);
    RenderTarget* GetRenderTarget(int index) const;
    int GetRenderTargetCount() const { return int(g_RenderTargets.size()); }
    void SetupBackBufferTarget();
    // Brings the main scene target up to the scene variables; `mainSlot` is the engine's slot of it
    // (0 while the scene is drawn straight into the back buffer). A scene target the device cannot
    // make is reported once and the scene is drawn straight into the back buffer until the variables
    // ask for another.
    void UpdateMainRenderTarget(int& mainSlot);

    // Screenshots. The file name is a path of the engine's file system; the ending chooses the
    // format (".jpg", ".tga", ".png", ".bmp"). False when nothing was written.
    bool SaveScreenshot(int width, int height, const char* fileName);
    plat::GfxSurface* CopyBackBuffer(int width, int height, plat::GfxSurface* readBack);
    bool SaveRenderTarget(int slot, const char* fileName);

    // Accumulated shots: summed on the graphics card ("kr.UseGPUScreenshotAccumulation" non-zero)
    // or in memory, where they may be larger than the screen, from frames drawn at sub-pixel
    // offsets. Begin and end of a capture may be asked for on any thread; the render thread carries
    // them out on its next frame.
    void BeginAAMotionBlurMovie();
    void EndAAMotionBlurMovie();
    void BeginUpsampledScreenshot(int factor);
    void AccumulateScreenshotSample(int subX, int subY);
    bool IsUpsampledScreenshotActive();
    // Averages `samples` samples per pixel (above 1: back to the screen size), divides by the
    // divisor (0 counts as 1) and writes a 24-bit TGA file. False when nothing was written.
    bool EndUpsampledScreenshot(const char* fileName, int samples, int divisor);
    // The motion-blurred shot: every factor x factor block summed and divided by the sample count,
    // written at the screen size as a 24-bit TGA file. On the card, a call off the render thread
    // only keeps the request; the render thread calls it once per frame with a null name to carry
    // out a pending one.
    bool EndAAMotionBlurScreenshot(const char* fileName, int samples);
    // The card's accumulation, given by the engine when it makes the device; any previous one is
    // released.
    void SetGpuScreenshotAccumulation(std::unique_ptr<IGpuScreenshotAccumulation> accumulation);

private:
    void ResetDeviceState();
    bool ReadCaps();
    void DetectDepthTextureFormat();
    void DetectAntialiasingModes();
    bool CreateDeviceObject(const plat::GfxPresentParams& params);
    void ReleaseForReset();
    void DestroyRenderTargets();
    bool WriteAccumulatedShot(const char* fileName, bool average, int samples, int divisor);
    void ReleaseScreenshotState();

    bool m_bInitialised = false;
    bool m_bReleasedForReset = false;
    bool m_bVideoModeChange = false;
    int m_lastForceReset = 0;
    uint32_t m_adapterId = 0;
    uint32_t m_creatingThreadId = 0;
    std::string m_adapterDescription;
    uint32_t m_caps[5] = {};
    uint32_t m_maxAnisotropy = 1;
    // Set by the frame builder, read by the render thread's clears.
    std::atomic<uint32_t> m_clearColour{0};
    float m_clearDepth = 1.0f;
    uint32_t m_clearStencil = 0;
    int m_alphaToCoverageMethod = 0;
    // Width, height and antialiasing mode of the scene target the device last failed to make.
    std::array<int, 3> m_refusedScene{};
    uint32_t m_savedAnisotropy[4] = {1, 1, 1, 1};
    plat::GfxVertexDecl* m_pScreenQuadDecl = nullptr;
    std::unique_ptr<plat::GfxSystem> m_system;

    // Memory accumulation: factor * W by factor * H pixels of blue, green, red sums.
    std::vector<uint16_t> m_accumulation;
    int m_accumulationFactor = 1;
    int m_accumulationWidth = 0, m_accumulationHeight = 0;
    plat::GfxSurface* m_pCaptureReadBack = nullptr;
    std::atomic<bool> m_beginCapture{false}, m_endCapture{false};
    std::unique_ptr<IGpuScreenshotAccumulation> m_pGpuShot;
    std::unique_ptr<plat::GfxDevice> m_device;

    // Per-frame counters, the render thread's own. Their accumulators are read by scripts and the
    // statistics text on other threads, under m_statsLock; nothing may print them for a long game,
    // so they are wide enough that the sums of many frames never wrap.
    uint32_t m_frameCalls = 0, m_framePrimitives = 0, m_frameVertices = 0;
    mutable KSL::CriticalSection m_statsLock;
    uint64_t m_accFrames = 0, m_accCalls = 0, m_accPrimitives = 0, m_accVertices = 0;
};

} // namespace KR
