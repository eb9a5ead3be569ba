/*
 * Owns the graphics system and the device, opens them for the game window and brings the device
 * back after a loss or a mode change. Init reads the capabilities, fills the present parameters,
 * creates the device and probes formats. CheckDevice decides whether drawing is possible and calls
 * Reset when the device needs it. Reset takes the engine's locks in a fixed order, releases
 * device-bound resources, resets the device and has the restorers and callbacks make them again.
 * The globals are unowned views of the members, so Shutdown clears them before it destroys what
 * they point to.
 */
#include "KR/dev/device/krRenderDevice.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/device/krScreenshotGpuAccumulationInterface.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/settings/crConfigVar.h"
#include "KSL/term/crTerminal.h"
#include "platform/gfx/gfxRenderStates.h"
#include "platform/sys/sysThread.h"
#include "platform/window/winWindow.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace KR {

// Points at m_system; null before Init, after a failed Init and after Shutdown.
plat::GfxSystem* g_pGfxSystem = nullptr;
plat::GfxDevice* s_pDevice = nullptr;
plat::GfxPresentParams g_PresentParams;
plat::GfxDisplayMode g_DisplayMode;
plat::GfxFormat g_DepthFormat = plat::GfxFormat::D24S8;
// Entry 0 needs no probe. The last two share a sample type and differ in quality level, so each is
// probed by itself.
AntialiasingMode g_AntialiasingModes[kAntialiasingModeCount] = {
    {plat::GfxMultiSample::None, 0, true},
    {plat::GfxMultiSample::Samples2, 0, false},
    {plat::GfxMultiSample::Samples4, 0, false},
    {plat::GfxMultiSample::Samples4, 4, false},
};
plat::GfxStateBlock* g_pStateBlock = nullptr;
uint32_t g_FillMode = plat::GfxFill::Solid;
std::atomic<uint32_t> g_PresentCount{0};
// Goes up when the device itself was reset, even if restoring the resources then failed.
std::atomic<uint32_t> g_ResetCount{0};
const Camera* g_pCurrentCamera = nullptr;
std::atomic<uint32_t> g_RenderThreadId{0};
std::atomic<bool> g_bResourceFailure{false};
KSL::CriticalSection g_DeviceResetLock;
[[maybe_unused]] static const bool s_deviceResetLockRanked =
    KSL::RankLock(g_DeviceResetLock, KSL::LockRank::kDeviceReset, "device reset");

namespace {

// Each hook may be null and is tested before use.
DeviceResetHooks s_hooks;

template <class Fn>
struct CallbackList {
    std::mutex lock;
    std::vector<Fn> entries;

    void Add(Fn fn)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(fn);
    }
    void Remove(Fn fn)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.erase(std::remove(entries.begin(), entries.end(), fn), entries.end());
    }
    // Callers run through a copy, so a callback may add or remove entries without deadlocking on
    // the list's lock; the change counts from the next copy.
    std::vector<Fn> Copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return entries;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.clear();
    }
};

CallbackList<LostCallback>& LostCallbacks()
{
    static CallbackList<LostCallback> list;
    return list;
}

CallbackList<ResetCallback>& ResetCallbacks()
{
    static CallbackList<ResetCallback> list;
    return list;
}

// major * 10 + minor of a shader version word.
uint32_t ShaderVersionCode(uint32_t version)
{
    // 0xFFFE0300 gives 30 and 0xFFFF0104 gives 14. This differs from the major * 256 + minor codes
    // used for the GPU class.
    return ((version >> 8) & 0xFF) * 10 + (version & 0xFF);
}

// Fourcc depth formats the probe asks for; the layer answers for those it knows.
constexpr plat::GfxFormat kRawzFormat = plat::GfxFormat(plat::GfxFourCC('R', 'A', 'W', 'Z'));
constexpr plat::GfxFormat kDf24Format = plat::GfxFormat(plat::GfxFourCC('D', 'F', '2', '4'));

void* MainWindowHandle()
{
    KSL::Terminal::WindowHandle* handle = KSL::Terminal::GetWindowHandle();
    return handle && *handle ? (*handle)->GetNativeHandle() : nullptr;
}

const char* NameResult(int32_t result)
{
    return plat::GfxResultText(plat::GfxResult(result));
}

// Holds the locks of a reset in their order and releases them in reverse.
class ResetLockScope {
public:
    // The order is fixed, since two threads taking these locks in different orders could wait for
    // each other for ever.
    ResetLockScope()
    {
        if (s_hooks.frameLock)
            KSL::EnterServing(*s_hooks.frameLock);
        KGE::g_GameLock.Enter();
        if (s_hooks.grassLock)
            s_hooks.grassLock->lock();
        if (s_hooks.interfaceLock)
            s_hooks.interfaceLock->Enter();
        if (s_hooks.particleLock)
            s_hooks.particleLock->Enter();
    }
    // Apart from the constructor, so that Reset can flush the frames before it holds this lock;
    // the flag tells the destructor whether there is anything to leave.
    void TakeResetLock()
    {
        g_DeviceResetLock.Enter();
        m_resetLockHeld = true;
    }
    ~ResetLockScope()
    {
        if (m_resetLockHeld)
            g_DeviceResetLock.Leave();
        if (s_hooks.particleLock)
            s_hooks.particleLock->Leave();
        if (s_hooks.interfaceLock)
            s_hooks.interfaceLock->Leave();
        if (s_hooks.grassLock)
            s_hooks.grassLock->unlock();
        KGE::g_GameLock.Leave();
        if (s_hooks.frameLock)
            s_hooks.frameLock->Leave();
    }

private:
    bool m_resetLockHeld = false;
};

} // namespace

// Must not run during a reset: the destructor of ResetLockScope reads s_hooks again and would
// leave locks that were never entered.
void SetDeviceResetHooks(const DeviceResetHooks& hooks)
{
    s_hooks = hooks;
}

RenderDevice::RenderDevice() : KSL::StatsSender(100)
{
    KR::SetResultNamer(&NameResult);
    ResetDeviceState();
    m_creatingThreadId = plat::CurrentThreadId();
    // The constructing thread counts as the render thread until another id is stored here.
    g_RenderThreadId = m_creatingThreadId;
    // Callbacks added before the device object is constructed are dropped here and have to be
    // added again.
    LostCallbacks().Clear();
    ResetCallbacks().Clear();
}

RenderDevice::~RenderDevice()
{
    // Whatever holds device resources goes first, while the device still exists; Shutdown at the
    // end destroys it.
    ReleaseScreenshotState();
    DestroyRenderTargets();
    LostCallbacks().Clear();
    ResetCallbacks().Clear();
    if (m_pScreenQuadDecl) {
        m_pScreenQuadDecl->Release();
        m_pScreenQuadDecl = nullptr;
    }
    Shutdown();
}

void RenderDevice::ResetDeviceState()
{
    g_DepthFormat = plat::GfxFormat::D24S8;
    for (int i = 1; i < kAntialiasingModeCount; ++i)
        g_AntialiasingModes[i].supported = false;
    g_FillMode = plat::GfxFill::Solid;
    g_pCurrentCamera = nullptr;
    g_CurrentRenderTarget = 0;
    m_adapterId = 0;
    m_clearColour = 0;
    m_clearDepth = 1.0f;
    m_clearStencil = 0;
    m_alphaToCoverageMethod = 0;
    // Taking the present value keeps the first CheckDevice from seeing a change and forcing a
    // reset.
    m_lastForceReset = cv::kr_ForceReset;
}

// A second call while initialised returns false and changes nothing. The system and its global are
// dropped again on each later failure, so Init may be retried.
bool RenderDevice::Init(int width, int height, uint32_t flags, int refresh)
{
    if (m_bInitialised)
        return false;
    ResetDeviceState();

    void* window = MainWindowHandle();
    std::string error;
    // Without a window a null system stands in, so the rest of the set-up runs the same way.
    m_system = window ? plat::GfxSystem::CreateGL(window, {}, &error) : plat::GfxSystem::CreateNull();
    if (!m_system) {
        if (KSL::g_catKR.enabled)
            KSL_FATAL("%s", "[[KGE_D3D_FAILED][Failed to initialize graphics subsystem.\nPlease install DirectX 9.0c "
                            "from the game CD.][]]");
        return false;
    }
    g_pGfxSystem = m_system.get();
    auto fail = [this]() {
        m_system.reset();
        g_pGfxSystem = nullptr;
        return false;
    };
    if (!ReadCaps()) {
        LogError(int32_t(plat::GfxResult::Fail), "getting device caps failed");
        return fail();
    }

    g_PresentParams = {};
    // A width or height of 0 or less becomes 1.
    g_PresentParams.backBufferWidth = uint32_t(std::max(width, 1));
    g_PresentParams.backBufferHeight = uint32_t(std::max(height, 1));
    g_PresentParams.swapEffect = plat::GfxSwapEffect::Discard;
    g_PresentParams.presentationInterval = plat::GfxPresentInterval::Immediate;
    g_PresentParams.windowed = false;
    g_PresentParams.autoDepthStencil = false;
    KSL_PRINTF(KSL::g_catKR, "RenderDevice :: Init\n");

    // Also supplies the back-buffer format used below when no colour flag is given.
    if (plat::GfxFailed(m_system->GetAdapterDisplayMode(&g_DisplayMode))) {
        LogUnsupportedVideoCard();
        return fail();
    }
    if (KSL::Terminal::IsFullScreen()) {
        KSL_PRINTF(KSL::g_catKR, "    fullscreen video mode: %i x %i @ %iHz", width, height, refresh);
        g_PresentParams.fullScreenRefreshRate = uint32_t(std::max(refresh, 0));
    } else {
        g_PresentParams.windowed = true;
    }
    plat::GfxFormat format = g_DisplayMode.format;
    // Same layout with an alpha channel in place of the unused byte.
    if (format == plat::GfxFormat::X8R8G8B8)
        format = plat::GfxFormat::A8R8G8B8;
    // The 16-bit flag wins when both are set.
    if (flags & DeviceFlags::kColour16)
        format = plat::GfxFormat::R5G6B5;
    else if (flags & DeviceFlags::kColour32)
        format = plat::GfxFormat::A8R8G8B8;
    g_PresentParams.backBufferFormat = format;
    if (flags & DeviceFlags::kVSync)
        g_PresentParams.presentationInterval = plat::GfxPresentInterval::Default;
    // The layer has no reference rasteriser: DeviceFlags::kRefRast draws on the same adapter.

    plat::GfxAdapterIdentity identity;
    m_system->GetAdapterIdentifier(&identity);
    // Vendor in the upper half, device in the lower: 0x1234 and 0x5678 give 0x12345678.
    m_adapterId = (identity.vendorId << 16) | (identity.deviceId & 0xFFFF);
    m_adapterDescription = identity.description;
    KSL_PRINTF(KSL::g_catKR, "    video hardware: %04x,%04x (%s)", identity.vendorId, identity.deviceId,
               identity.description);

    if (!CreateDeviceObject(g_PresentParams)) {
        LogUnsupportedVideoCard();
        return fail();
    }
    KSL_PRINTF(KSL::g_catKR, "    approx video memory: %dMB", GetVideoMemoryMB());
    KSL_PRINTF(KSL::g_catKR, "    approx texture memory: %dMB", int(s_pDevice->GetAvailableTextureMem() >> 20));

    DetectDepthTextureFormat();
    DetectAntialiasingModes();
    s_pDevice->SetRenderState(plat::GfxRS::Lighting, 0);
    s_pDevice->SetRenderState(plat::GfxRS::CullMode, plat::GfxCull::CCW);
    s_pDevice->SetRenderState(plat::GfxRS::ZEnable, 1);
    SetupBackBufferTarget();
    s_pDevice->CreateStateBlock(plat::GfxStateBlockType::All, &g_pStateBlock);
    m_bInitialised = true;
    // Multi-adapter and stereo set-up belong to a vendor this layer never reports.
    return true;
}

bool RenderDevice::CreateDeviceObject(const plat::GfxPresentParams& params)
{
    plat::GfxResult r = m_system->CreateDevice(params, &m_device);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "creating the device failed");
        return false;
    }
    // Published only on success, so a non-null s_pDevice refers to a created device.
    s_pDevice = m_device.get();
    return true;
}

// Fills the table GetCap reads by index: 0 and 1 are the vertex and pixel shader versions (3.0 is
// 30), 2 the stream count, 3 is 1 when stream offsets work, 4 the number of simultaneous textures.
bool RenderDevice::ReadCaps()
{
    plat::GfxCaps caps;
    if (plat::GfxFailed(m_system->GetDeviceCaps(&caps)))
        return false;
    m_caps[0] = ShaderVersionCode(caps.vertexShaderVersion);
    m_caps[1] = ShaderVersionCode(caps.pixelShaderVersion);
    m_caps[2] = caps.maxStreams;
    m_caps[3] = (caps.devCaps2 & plat::GfxDevCaps2::StreamOffset) ? 1 : 0;
    m_caps[4] = caps.maxSimultaneousTextures;
    m_maxAnisotropy = std::max<uint32_t>(caps.maxAnisotropy, 1);
    return true;
}

// An index outside the table answers 0, like a capability that is absent.
uint32_t RenderDevice::GetCap(int index) const
{
    return index >= 0 && index < int(std::size(m_caps)) ? m_caps[index] : 0;
}

// Takes the first format of the list that the system accepts as a depth-stencil texture; with the
// option off or no match, D24S8 stays.
void RenderDevice::DetectDepthTextureFormat()
{
    g_DepthFormat = plat::GfxFormat::D24S8;
    if (!cv::kr_UseCustomDepth)
        return;
    for (plat::GfxFormat f : {plat::GfxFormat::INTZ, kRawzFormat, kDf24Format}) {
        if (plat::GfxFailed(
                m_system->CheckDeviceFormat(plat::GfxUsage::DepthStencil, plat::GfxResourceKind::Texture, f)))
            continue;
        // DF24 is used only with a vendor method other than 0. It is the last candidate, so
        // returning here leaves D24S8 in force.
        if (f == kDf24Format && GetGpuVendorMethod() == 0)
            return;
        g_DepthFormat = f;
        return;
    }
}

void RenderDevice::DetectAntialiasingModes()
{
    g_AntialiasingModes[0].supported = true;
    for (int i = 1; i < kAntialiasingModeCount; ++i) {
        uint32_t levels = 0;
        plat::GfxResult r =
            m_system->CheckDeviceMultiSampleType(plat::GfxFormat::A8R8G8B8, g_AntialiasingModes[i].type, &levels);
        // Quality levels count from 0, so quality 4 needs at least 5 levels.
        g_AntialiasingModes[i].supported = plat::GfxOk(r) && levels > g_AntialiasingModes[i].quality;
    }
}

bool RenderDevice::IsAntialiasingModeSupported(int mode) const
{
    return mode >= 0 && mode < kAntialiasingModeCount && g_AntialiasingModes[mode].supported;
}

// True when the device can be drawn on now, which includes the case where a reset has just
// succeeded.
bool RenderDevice::CheckDevice()
{
    if (!s_pDevice)
        return false;
    if (int32_t(cv::kr_ForceReset) != m_lastForceReset) {
        // Stored before the reset, so that one change of the variable forces one attempt, even if
        // it fails. The value itself does not matter, just that it differs.
        m_lastForceReset = cv::kr_ForceReset;
        return Reset();
    }
    RenderTarget* backBuffer = GetRenderTarget(0);
    // There is nothing to draw into while the back buffer has no area.
    if (backBuffer && (backBuffer->width == 0 || backBuffer->height == 0))
        return false;
    switch (s_pDevice->TestCooperativeLevel()) {
    case plat::GfxResult::Ok: return true;
    // A lost device cannot be reset yet, so the caller has to ask again later; the remaining
    // results lead to a reset.
    case plat::GfxResult::DeviceLost:
    case plat::GfxResult::DriverInternalError: return false;
    default: return Reset();
    }
}

// Default-pool resources have to be gone before the device is reset, or Direct3D refuses the
// reset. Reset calls this once for a run of failed attempts.
void RenderDevice::ReleaseForReset()
{
    if (s_hooks.releasePostProcessing)
        s_hooks.releasePostProcessing();
    // Releasing ignores the restore pass, and the constant true makes the walk reach every live
    // restorer.
    ForEachDeviceLostRestorer([](DeviceLostRestorer& restorer) {
        restorer.OnLostDevice();
        return true;
    });
    if (m_pGpuShot)
        m_pGpuShot->Release();
    for (LostCallback fn : LostCallbacks().Copy())
        fn();
    if (g_pStateBlock) {
        g_pStateBlock->Release();
        g_pStateBlock = nullptr;
    }
    // A reset puts sampler states back to their defaults, so the anisotropy of the first four
    // samplers is read here and set again by Reset.
    for (uint32_t s = 0; s < 4; ++s)
        s_pDevice->GetSamplerState(s, plat::GfxSS::MaxAnisotropy, &m_savedAnisotropy[s]);
    if (cv::kr_EvictManagedAtReset)
        s_pDevice->EvictManagedResources();
}

// Returns false in two different states. If the device refuses, the resources stay released and
// the next call goes straight to another attempt; if a restorer or callback fails, the device is
// running but incomplete, and g_bResourceFailure is set.
bool RenderDevice::Reset()
{
    if (!s_pDevice)
        return false;
    ResetLockScope locks;
    KSL_PRINTF(KSL::g_catKR, "RenderDevice::Reset begin\n");
    KSL_PRINTF(KSL::g_catKR, "  > RenderDevice::Reset - clearing frames...");
    if (s_hooks.flushFrames)
        s_hooks.flushFrames();
    KSL_PRINTF(KSL::g_catKR, "  > RenderDevice::Reset - clearing DEFAULT resources...");
    locks.TakeResetLock();

    if (!m_bReleasedForReset)
        ReleaseForReset();
    // Done at every attempt, so that the device does not keep a depth surface bound across the
    // reset.
    s_pDevice->SetDepthStencilSurface(nullptr);
    m_bReleasedForReset = true;
    KSL_PRINTF(KSL::g_catKR, "  > RenderDevice::Reset - HW reset...");

    plat::GfxResult r = s_pDevice->Reset(g_PresentParams);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "failed.\n");
        return false;
    }

    KSL_PRINTF(KSL::g_catKR, "  > RenderDevice::Reset - restoring DEFAULT resources...");
    for (uint32_t s = 0; s < 4; ++s)
        s_pDevice->SetSamplerState(s, plat::GfxSS::MaxAnisotropy, m_savedAnisotropy[s]);
    SetupBackBufferTarget();
    s_pDevice->SetRenderState(plat::GfxRS::Lighting, 0);
    bool ok = plat::GfxOk(s_pDevice->CreateStateBlock(plat::GfxStateBlockType::All, &g_pStateBlock));
    // Managed resources are dropped from video memory and uploaded again from their system copies
    // when next used.
    s_pDevice->EvictManagedResources();

    // The first failure makes ok false, which ends the walk, skips the second pass and skips the
    // reset callbacks.
    for (int pass = 1; pass <= 2 && ok; ++pass)
        ForEachDeviceLostRestorer([&](DeviceLostRestorer& restorer) {
            if (restorer.GetRestorePass() == pass)
                ok = restorer.OnResetDevice(pass);
            return ok;
        });
    if (ok)
        for (ResetCallback fn : ResetCallbacks().Copy())
            if (ok)
                ok = fn();
    // Called even after a failure, to match the release made by ReleaseForReset.
    if (s_hooks.reloadPostProcessing)
        s_hooks.reloadPostProcessing();

    if (!ok)
        g_bResourceFailure = true;
    ++g_ResetCount;
    // Cleared after a failed restore too, so that the next reset first releases what was made
    // again this time.
    m_bReleasedForReset = false;
    KSL_PRINTF(KSL::g_catKR, "RenderDevice::Reset end.\n");
    if (s_hooks.signalFrameEvent)
        s_hooks.signalFrameEvent();
    return ok;
}

bool RenderDevice::SetVideoMode(bool fullScreen, int width, int height, int colourBits, int refresh, bool vsync)
{
    if (!m_bVideoModeChange)
        return false;
    const plat::GfxPresentParams previous = g_PresentParams;
    g_PresentParams.backBufferWidth = uint32_t(std::max(width, 1));
    g_PresentParams.backBufferHeight = uint32_t(std::max(height, 1));
    // Direct3D wants a refresh rate of 0 in windowed mode.
    g_PresentParams.fullScreenRefreshRate = fullScreen ? uint32_t(std::max(refresh, 0)) : 0;
    g_PresentParams.windowed = !fullScreen;
    // A depth other than 16 selects the 32-bit format.
    g_PresentParams.backBufferFormat = colourBits == 16 ? plat::GfxFormat::R5G6B5 : plat::GfxFormat::A8R8G8B8;
    g_PresentParams.presentationInterval =
        vsync ? plat::GfxPresentInterval::Default : plat::GfxPresentInterval::Immediate;
    if (Reset())
        return true;
    // A mode the device cannot take is given up for the one it had, so that the game draws on; the
    // change is still reported as failed.
    KSL_PRINTF(KSL::g_catKR, "RenderDevice::SetVideoMode - going back to %u x %u\n", previous.backBufferWidth,
               previous.backBufferHeight);
    g_PresentParams = previous;
    // If the device refused the new mode, the resources are still released and this goes straight
    // to the device; if a restore failed, they are released once more first.
    Reset();
    return false;
}

// False when there is nothing to shut down, as when the destructor runs after an explicit call.
// Depth surface and state block go before the device, and the device before the system that
// created it.
bool RenderDevice::Shutdown()
{
    if (!m_bInitialised)
        return false;
    RenderTarget* backBuffer = GetRenderTarget(0);
    if (backBuffer)
        backBuffer->ReleaseDepth();
    if (g_pStateBlock) {
        g_pStateBlock->Release();
        g_pStateBlock = nullptr;
    }
    s_pDevice = nullptr;
    m_device.reset();
    g_pGfxSystem = nullptr;
    m_system.reset();
    m_bInitialised = false;
    return true;
}

void RenderDevice::AddLostCallback(LostCallback fn)
{
    LostCallbacks().Add(fn);
}
void RenderDevice::RemoveLostCallback(LostCallback fn)
{
    LostCallbacks().Remove(fn);
}
// Run in the order they were added, after all restorers. One that returns false makes the whole
// reset count as failed and keeps the later ones from running.
void RenderDevice::AddResetCallback(ResetCallback fn)
{
    ResetCallbacks().Add(fn);
}
void RenderDevice::RemoveResetCallback(ResetCallback fn)
{
    ResetCallbacks().Remove(fn);
}

bool RenderDevice::IsRenderThread()
{
    return plat::CurrentThreadId() == g_RenderThreadId.load();
}

} // namespace KR
