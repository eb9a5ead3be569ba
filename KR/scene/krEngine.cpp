// The engine object: construction, the three start-up stages, terrain and video-mode changes and
// shutdown.
#include "KR/scene/krEngine.h"

#include "KGE/lua/luaBase.h"
#include "KR/dev/krBufferLists.h"
#include "KR/dev/krConfigVars.h"
#include "KR/scene/krDeviceScript.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crTiming.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>
#include <vector>

namespace KR {

Engine* g_pEngine = nullptr;
VideoModeRequest g_VideoModeRequest;
PixelRequest g_PixelRequest;
KSL::CriticalSection g_FrameLock;
KSL::CriticalSection g_ParticleLock;
std::atomic<int> g_FrameBufferIndex{0};

namespace {

// Each test target is 512 x 512 at 4 bytes a pixel, 1 MB, so 4096 of them make 4 GB.
constexpr int kVramTestTargetLimit = 4096;

// The device's reset hooks take plain function pointers, so this and the next function forward to
// the global engine and do nothing while there is none.
void FlushEngineFrames()
{
    if (g_pEngine)
        g_pEngine->FlushFrames();
}

void SignalEngineFrameEvent()
{
    if (g_pEngine)
        g_pEngine->m_hFrameEvent.Set();
}

} // namespace

Engine::Engine()
{
    m_nClockStartMs = KSL::GetTimeMs();
    m_pStatsSender = std::make_unique<StatsSender>(this);
    m_pCamera = new Camera();
}

Engine::~Engine()
{
    delete m_pCamera;
}

// Works through g_pEngine, so that pointer must be set before the call; without it the function
// returns false. The device comes first, since the target size, the anisotropy and the geometry
// buffers all depend on it.
bool Engine::Init(const DeviceSettings& settings)
{
    Engine* engine = g_pEngine;
    if (!engine)
        return false;
    KSL::ScopeTimer whole("Engine :: Init");
    if (!engine->InitDevice(settings))
        return false;
    RenderDevice* device = engine->m_pDevice;

    if (KGE::g_bDeveloper && settings.m_nVramTestCount != 0)
        engine->RunVramTest(settings.m_nVramTestCount);

    device->UpdateMainRenderTarget(engine->m_nMainTarget);
    int mainWidth = 0, mainHeight = 0;
    device->GetRenderTargetSize(engine->m_nMainTarget, mainWidth, mainHeight);
    // The constant is about 1/768, so a main target 1536 pixels high gives twice the distance
    // modifier.
    engine->m_fBillboardScale = float(mainHeight) * float(cv::kr_BillboardDistanceModifier) * 0.0013020834f;
    device->SetAnisotropy(cv::kr_Anisotropy);
    {
        KSL::ScopeTimer phase("Engine::Init::TextureManager");
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Shaders");
    }
    {
        KSL::ScopeTimer phase("Engine::Init::GeomBuffers");
        // Set before the chunked lists are created and cleared in Done after they are deleted, so
        // it is valid for as long as they exist.
        g_pBufferDevice = s_pDevice;
        engine->m_pVertexBuffers = VertexBufferChunkedList::Create(settings.m_nVertexChunkBytes);
        engine->m_pIndexBuffers = IndexBufferChunkedList::Create(settings.m_nIndexChunkBytes);
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Entities");
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Shadowmap");
    }
    {
        KSL::ScopeTimer phase("Engine::Init::UIL");
    }
    return true;
}

// Applies the script options, then opens the window and creates the device. A failure at either
// step returns false without undoing the earlier ones; m_pDevice is already assigned when the
// device's own Init fails, so Done can still delete it.
bool Engine::InitDevice(const DeviceSettings& settings)
{
    KSL::ScopeTimer phase("Engine::Init::Terminal & Device");
    ApplyOptions();
    if (!RenderWindow::Init(settings.m_szTitle, settings.m_nWidth, settings.m_nHeight, settings.m_nWindowFlags,
                            settings.m_nIconId)) {
        if (KSL::g_catKR.enabled)
            KSL_FATAL("RenderWindow::Init failed");
        return false;
    }
    const bool fullScreen = (settings.m_nWindowFlags & KSL::Terminal::kFullScreen) != 0;
    int width = settings.m_nWidth, height = settings.m_nHeight;
    // When full screen was not asked for, the size comes from the terminal and not from the
    // settings: the desktop size if the terminal is full screen after all, otherwise its screen
    // size.
    if (!fullScreen) {
        width = KSL::Terminal::IsFullScreen() ? KSL::Terminal::GetDesktopWidth() : KSL::Terminal::GetScreenWidth();
        height = KSL::Terminal::IsFullScreen() ? KSL::Terminal::GetDesktopHeight() : KSL::Terminal::GetScreenHeight();
    }
    {
        KSL::ScopeTimer device("Engine::Init::InitRenderDevice");
        m_pDevice = new RenderDevice();
        DeviceResetHooks hooks;
        hooks.frameLock = &g_FrameLock;
        hooks.particleLock = &g_ParticleLock;
        hooks.flushFrames = &FlushEngineFrames;
        hooks.signalFrameEvent = &SignalEngineFrameEvent;
        // Installed before the device is initialised, and replaced by empty hooks in Done before
        // the device is deleted.
        SetDeviceResetHooks(hooks);
        if (!m_pDevice->Init(width, height, settings.m_nDeviceFlags, settings.m_nFrequency)) {
            if (KSL::g_catKR.enabled)
                KSL_FATAL("%s", "[[KGE_1651][You need a supported DX9-compatible video card with a recent driver to "
                                "play this game. Check our web site for a list of supported chipsets.][]]");
            return false;
        }
    }
    KSL::Terminal::SetScreenSize(width, height, KSL::Terminal::IsFullScreen());
    return true;
}

// Simulates a card with little memory: allocates 1 MB targets until one fails, then frees the last
// `keepFree` of them and leaves the others allocated. With 300 allocated and 64 to keep free,
// slots 299 down to 236 are released and 236 targets stay. Reaching the limit means the memory
// could not be filled, so every target is given back.
void Engine::RunVramTest(int keepFree)
{
    RenderTargetDesc desc;
    desc.width = desc.height = 512;
    desc.colourFormat = plat::GfxFormat::A8R8G8B8;
    desc.name = KSL::StrID("artificial RT");
    std::vector<int> slots;
    while (int(slots.size()) < kVramTestTargetLimit) {
        const int slot = m_pDevice->CreateRenderTarget(desc);
        if (slot < 0)
            break;
        slots.push_back(slot);
    }
    if (int(slots.size()) == kVramTestTargetLimit) {
        KSL_PRINTF(KSL::g_catKR, "** Setup of maximal VRAM failed: system can allocate more than 4Gb of VRAM?!\n");
        for (int slot : slots)
            m_pDevice->ReleaseRenderTarget(slot);
    } else {
        const int released = std::min<int>(keepFree, int(slots.size()));
        for (int i = 0; i < released; ++i)
            m_pDevice->ReleaseRenderTarget(slots[slots.size() - 1 - size_t(i)]);
        KSL_PRINTF(KSL::g_catKR, "** Maximal VRAM succeeded: %d RT-s allocated, %d RT-s freed (1 RT - 1mb)\n",
                   int(slots.size()), released);
    }
    // Running out of memory is the aim of the test, so a failure noted during it must not count
    // against later allocations.
    g_bResourceFailure = false;
}

bool Engine::LateInit()
{
    KSL::ScopeTimer whole("Engine :: LateInit");
    // Each pass opens and closes one timer, so every phase name gets its own entry.
    for (const char* phase : {"LateInit::TextureManager", "LateInit::Atlases", "LateInit::Shaders",
                              "LateInit::Materials", "LateInit::Subsystems", "LateInit::Binary Meshes & Anims",
                              "LateInit::Particles", "LateInit::BillboardObjectRenderer"})
        KSL::ScopeTimer timer(phase);
    m_bLateInitDone = true;
    return true;
}

// Creates both frame slots, marks the water targets as absent and restarts the clock. Game time,
// real time and offset go to 0 and the scale to 1 before ClockStep, so the first step starts from
// a clean state.
bool Engine::PostInit()
{
    KSL::ScopeTimer whole("Engine :: PostInit");
    m_pSlots[0] = std::make_unique<FrameSlot>();
    m_pSlots[1] = std::make_unique<FrameSlot>();
    // Both pointers start at slot 0; slot 1 exists already but is not selected here.
    m_pRenderSlot = m_pSlots[0].get();
    m_pBuildSlot = m_pSlots[0].get();
    m_nReflectionTarget = m_nReflectionSmallTarget = m_nRefractionTarget = -1;
    m_nClockStartMs = KSL::GetTimeMs();
    m_fGameTime = m_fRealTime = m_fLastRealSample = m_fTimeOffset = 0;
    m_fTimeScale = 1.0f;
    ClockStep();
    return true;
}

void Engine::ReleaseTerrain()
{
    delete m_pTerrain;
    m_pTerrain = nullptr;
}

// Deletes the old terrain before making the new one, so the two never exist together. Passing null
// for both arguments just removes the terrain.
void Engine::SetTerrain(void* first, void* terrain)
{
    KSL::ScopeTimer timer("Engine::SetTerrain");
    ReleaseTerrain();
    if (first || terrain)
        m_pTerrain = new Terrain(first, terrain, s_pDevice);
}

// Only records the request; ChangeVideoMode carries it out. A second request made before that
// overwrites the first. The state is written last, because ChangeVideoMode first looks at it
// without the lock.
void Engine::RequestVideoMode(int width, int height, int colourBits, int refresh, bool fullScreen, bool vsync)
{
    VideoModeRequest& r = g_VideoModeRequest;
    KSL::ScopedLock lock(r.lock);
    r.width = width;
    r.height = height;
    r.colourBits = colourBits;
    r.refresh = refresh;
    r.fullScreen = fullScreen;
    r.vsync = vsync;
    r.state = VideoModeRequest::kPending;
}

// Carries out a pending request and returns at once when there is none. The lock is held during
// the whole change, so a new request waits and cannot alter the values in use.
void Engine::ChangeVideoMode()
{
    VideoModeRequest& r = g_VideoModeRequest;
    if (r.state != VideoModeRequest::kPending)
        return;
    KSL::ScopedLock lock(r.lock);
    // Tested again under the lock, since another caller may have handled the request after the
    // first test.
    if (r.state != VideoModeRequest::kPending)
        return;
    // Cleared first so that the result below reflects only failures from this change.
    g_bResourceFailure = false;
    KSL::Terminal::SetScreenSize(r.width, r.height, r.fullScreen);
    KSL::Terminal::UpdateWindowRect();
    KSL_PRINTF(KSL::g_catKR, "ChangeVideoMode begin: %d x %d (%s) vsync: %s", r.width, r.height,
               r.fullScreen ? "fullscreen" : "windowed", r.vsync ? "on" : "off");
    m_pDevice->BeginVideoModeChange();
    const bool ok = m_pDevice->SetVideoMode(r.fullScreen, r.width, r.height, r.colourBits, r.refresh, r.vsync);
    m_pDevice->EndVideoModeChange();
    // A mode that was set still counts as failed when some resource could not be created on the
    // way.
    r.state = ok && !g_bResourceFailure ? VideoModeRequest::kIdle : VideoModeRequest::kFailed;
    KSL::Terminal::SetScreenSize(r.width, r.height, r.fullScreen);
    KSL::Terminal::UpdateWindowRect();
    // The billboard scale that Init computes depends on the target height as well as on this
    // variable, so a mode change touches it although its value stays the same.
    cv::kr_BillboardDistanceModifier.Touch();
    KSL_PRINTF(KSL::g_catKR, "ChangeVideoMode end.");
    m_hFrameEvent.Set();
}

void Engine::Shutdown()
{
    Done();
    m_pStatsSender.reset();
    delete m_pCamera;
    // Cleared because the destructor deletes the camera too; deleting null does nothing there.
    m_pCamera = nullptr;
}

void Engine::ReleaseAllRenderTargets()
{
    if (!m_pDevice)
        return;
    for (int* slot : {&m_nReflectionTarget, &m_nReflectionSmallTarget, &m_nRefractionTarget}) {
        // Slot 0 and the -1 of an absent target are skipped; each field ends at -1, so a repeated
        // call releases nothing twice.
        if (*slot > 0)
            m_pDevice->ReleaseRenderTarget(*slot);
        *slot = -1;
    }
}

// Tears down in dependency order: targets, terrain, frame slots and geometry buffers go while the
// device still exists, then the device, then the terminal. Moving the device's deletion up would
// leave the earlier steps without it.
bool Engine::Done()
{
    ReleaseAllRenderTargets();
    {
        KSL::ScopeTimer timer("Engine::SetTerrain");
        ReleaseTerrain();
    }
    // The raw pointers refer into the two slots, so they are cleared before the slots are
    // destroyed.
    m_pRenderSlot = nullptr;
    m_pBuildSlot = nullptr;
    m_pSlots[0].reset();
    m_pSlots[1].reset();
    if (m_pIndexBuffers) {
        m_pIndexBuffers->ReleaseAll();
        delete m_pIndexBuffers;
        m_pIndexBuffers = nullptr;
    }
    if (m_pVertexBuffers) {
        m_pVertexBuffers->ReleaseAll();
        delete m_pVertexBuffers;
        m_pVertexBuffers = nullptr;
    }
    g_pBufferDevice = nullptr;
    SetDeviceResetHooks({});
    delete m_pDevice;
    m_pDevice = nullptr;
    KSL::Terminal::Done();
    m_pRenderView = m_pFillView = m_pMainView = nullptr;
    return true;
}

// Creates a buffer of `count` elements of `stride` bytes and attaches it to the wrapper. A missing
// device is treated as an invalid call and takes the same path as a failed allocation: it is
// logged, g_bResourceFailure is raised, and the wrapper is left as it was.
bool Engine::CreateVertexBuffer(VertexBuffer& wrapper, uint32_t count, uint32_t stride, uint32_t usage,
                                const char* file, int line, int pool)
{
    if (pool == 0 && cv::kr_ReportDefaultPool)
        KSL_PRINTF(KSL::g_catKR, "%s(%d): creating DEFAULT vertex buffer", file, line);
    // Managed resources are evicted first to make room in video memory for a default-pool buffer.
    if (pool == 0 && cv::kr_EvictManagedAtCreate && s_pDevice)
        s_pDevice->EvictManagedResources();
    plat::GfxBuffer* buffer = nullptr;
    plat::GfxResult r = s_pDevice ? s_pDevice->CreateVertexBuffer(count * stride, usage, plat::GfxPool(pool), &buffer)
                                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", file, line, GetPoolName(pool),
                 GetUsageName(usage), count * stride / 1024);
        g_bResourceFailure = true;
        return false;
    }
    wrapper.Attach(buffer, 0, count, stride);
    // Drops the reference received at creation; from here on the buffer lives by the one the
    // wrapper holds.
    buffer->Release();
    return true;
}

// Follows the same path as CreateVertexBuffer, with indices fixed at 16 bits: 3000 indices take
// 6000 bytes, which a failure message reports as 5 Kb.
bool Engine::CreateIndexBuffer(IndexBuffer& wrapper, uint32_t count, uint32_t usage, const char* file, int line,
                               int pool)
{
    if (pool == 0 && cv::kr_ReportDefaultPool)
        KSL_PRINTF(KSL::g_catKR, "%s(%d): creating DEFAULT index buffer", file, line);
    if (pool == 0 && cv::kr_EvictManagedAtCreate && s_pDevice)
        s_pDevice->EvictManagedResources();
    plat::GfxBuffer* buffer = nullptr;
    plat::GfxResult r = s_pDevice ? s_pDevice->CreateIndexBuffer(count * 2, usage, plat::GfxFormat::Index16,
                                                                 plat::GfxPool(pool), &buffer)
                                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", file, line, GetPoolName(pool),
                 GetUsageName(usage), count * 2 / 1024);
        g_bResourceFailure = true;
        return false;
    }
    wrapper.Attach(buffer, 0, count);
    buffer->Release();
    return true;
}

const char* Engine::GetPoolName(int pool)
{
    switch (pool) {
    case 0: return "DEFAULT";
    case 1: return "MANAGED";
    case 2: return "SYSTEMMEM";
    default: return "UNKNOWN POOL";
    }
}

// Matches whole values, not single bits: 520 is 512 + 8, and any other combination gives an empty
// name in the message.
const char* Engine::GetUsageName(uint32_t usage)
{
    switch (usage) {
    case 8: return "WRITEONLY";
    case 512: return "DYNAMIC";
    case 520: return "DYNAMIC+WRITEONLY";
    default: return "";
    }
}

} // namespace KR
