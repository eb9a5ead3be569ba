#include "Src/app/appBoot.h"
#include "Src/app/appBootCapture.h"
#include "Src/app/appConfigVars.h"
#include "Src/app/appGame.h"
#include "Src/app/appGameState.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appRenderDataDrops.h"
#include "Src/app/appRenderEngine.h"
#include "Src/app/appWorldChange.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KR/world/cameras/krFrameController.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crSystem.h"
#include "KSL/term/crTerminal.h"
#include "platform/sys/sysClock.h"

#include <atomic>
#include <mutex>

namespace KGE::Game {

namespace {

// The world-change request: posted by a requester, carried out by the render thread. Requests are
// numbered, so that each side waits for its own request and a request posted while an earlier one is
// carried out is not lost. The lock guards the fields only and is never held while waiting.
std::mutex s_requestLock;
bool s_requested = false;
void* s_map = nullptr;
void* s_terrain = nullptr;
uint64_t s_posted = 0;
// The last request the render thread has taken (it waits for no other thread's passes any more and
// goes for the frame lock) and the last one it has carried out.
std::atomic<uint64_t> s_taken{0};
std::atomic<uint64_t> s_done{0};
// The last request that installs a realm.
std::atomic<uint64_t> s_install{0};
std::atomic<bool> s_acknowledged{false};
bool s_dirsQueued = false;
bool s_bootMemoryReleased = false;

std::atomic<uint32_t> s_renderThreadId{0};

bool RenderUnfocused()
{
    auto* variable = dynamic_cast<LuaInt*>(LuaVar::Find("kr.RenderUnfocused"));
    return variable && variable->GetValue() != 0;
}

// Waits for the render thread to take the request; the render thread itself carries it out here.
// A quit ends the wait, so that the threads can be joined.
template <typename Done>
void WaitForRenderThread(Done done)
{
    while (!done() && !g_bQuit) {
        if (IsRenderThread())
            HandleRenderRequests();
        else
            plat::SleepMs(1);
    }
}

uint64_t PostRequest(void* map, void* terrain)
{
    std::lock_guard<std::mutex> lock(s_requestLock);
    s_map = map;
    s_terrain = terrain;
    s_requested = true;
    return ++s_posted;
}

struct Request {
    bool posted = false;
    void* map = nullptr;
    void* terrain = nullptr;
    uint64_t number = 0;
};

// Takes the posted request, if any, once the boot's passes an installation needs are done: from then
// on its requester goes on, and the request is carried out once the frame lock is free. Those passes
// are started and followed only when `runBootPasses` (from the render loop, not from inside a frame);
// false while they still run.
bool TakeRequest(Request& request, bool runBootPasses)
{
    {
        std::lock_guard<std::mutex> lock(s_requestLock);
        request = {s_requested, s_map, s_terrain, s_posted};
    }
    if (!request.posted)
        return true;
    const bool install = request.map || request.terrain;
    KR::IRenderEngine* engine = RenderEngine();
    if (install && engine && !engine->IsLateInitDone()) {
        if (runBootPasses && !Boot::IsGrannyOpRunning())
            engine->LateInit();
        return false;
    }
    if (install) {
        if (!s_dirsQueued) {
            if (!runBootPasses)
                return false;
            Boot::QueueDirsOp();
            s_dirsQueued = true;
        }
        if (Boot::IsDirsOpRunning())
            return false;
        if (!s_bootMemoryReleased) {
            if (!runBootPasses)
                return false;
            Boot::ReleaseBootMemory();
            s_bootMemoryReleased = true;
        }
    }
    if (s_bootMemoryReleased)
        s_acknowledged = true;
    // Taken before the frame lock: a requester may hold that lock until its world change ends,
    // and nothing is drawn while a request is pending.
    s_taken = request.number;
    return true;
}

} // namespace

void SetRenderThread(uint32_t threadId)
{
    s_renderThreadId = threadId;
    SetRenderThreadId(threadId);
}

bool IsRenderThread()
{
    return s_renderThreadId.load() != 0 && s_renderThreadId.load() == plat::CurrentThreadId();
}

bool RequestTerrainRelease()
{
    const uint64_t request = PostRequest(nullptr, nullptr);
    WaitForRenderThread([request] { return s_done.load() >= request; });
    return s_done.load() >= request;
}

void PostTerrainRelease()
{
    PostRequest(nullptr, nullptr);
}

void RequestRealmInstall(void* map, void* terrain)
{
    // The render thread may be waiting for the game lock (script-drawn interface) or the map lock
    // before it gets to the request: both are let go while the request is awaited, and taken back
    // in their order. Only the frame lock, first in the order, stays held: the render thread takes
    // the request before it goes for that lock, or while it waits for it in a frame (a device reset,
    // the billboard pass), and installs the realm once the requester lets go.
    const GameLocksLetGo letGo;
    const uint64_t request = PostRequest(map, terrain);
    s_install = request;
    WaitForRenderThread([request] { return s_taken.load() >= request; });
}

void AwaitRealmInstall()
{
    const uint64_t request = s_install.load();
    WaitForRenderThread([request] { return s_done.load() >= request; });
}

bool IsWorldChangeAcknowledged()
{
    return s_acknowledged.load();
}

void TakeRenderRequestWhileFrameLockWaits()
{
    Request request;
    if (IsRenderThread())
        TakeRequest(request, false);
}

bool HandleRenderRequests()
{
    Request request;
    if (!TakeRequest(request, true))
        return true;
    if (request.posted) {
        KR::IRenderEngine* engine = RenderEngine();
        KSL::ScopedLock frameLock(g_FrameLock);
        if (engine) {
            engine->FlushFrames();
            engine->SetTerrain(request.map, request.terrain);
        }
        {
            std::lock_guard<std::mutex> lock(s_requestLock);
            if (s_posted == request.number) {
                s_requested = false;
                s_map = s_terrain = nullptr;
            }
        }
        s_done = request.number;
    }
    if (IsNewRealmRequested() && g_pGameSession && g_pGameSession->GetRealm())
        CreateNewRealm(*g_pGameSession->GetRealm());
    return false;
}

bool ThrottleRender()
{
    KR::IRenderEngine* engine = RenderEngine();
    const bool unusable = !KSL::Terminal::IsActive() || !engine || !engine->CanRender();
    if (AppVars::RunUnfocused == 0 && unusable) {
        plat::SleepMs(100);
        return true;
    }
    if (g_bDeveloper && unusable)
        plat::SleepMs(50);
    plat::SleepMs(1);
    return false;
}

void RenderByMode(GameFrame& frame)
{
    if (KR::IRenderEngine* engine = RenderEngine())
        engine->ClearFrameFinished();
    switch (g_RenderMode.load()) {
    case kModeInterface:
        Renderer().UpdateUILPerFrame();
        DrawUIFrame();
        break;
    case kModeUI:
        DrawUIFrame();
        if (RenderEngine())
            RenderEngine()->FrameEvent().Set();
        Renderer().ProcessMemoryYield();
        break;
    case kModeScene:
        // A scene needs a running world: when a script released it (a change to no world) the
        // interface is drawn instead, so that the frames and the scripts' frame handlers go on.
        if (!g_pGameState || g_pGameState->GetState() != GameState::kRunning) {
            Renderer().UpdateUILPerFrame();
            DrawUIFrame();
            break;
        }
        g_FrameBuiltEvent.Wait(50);
        g_FrameBuiltEvent.Reset();
        DrawFrame();
        break;
    case kModeMovie: DrawFrame(); break;
    default: break;
    }
    frame.lastRenderTick = plat::TickCount();
}

void RenderLoop(GameFrame& frame)
{
    KSL::SetThreadName("Render (main)");
    if (KR::IRenderEngine* engine = RenderEngine())
        KSL::SetServingWork(engine->FrameLock(), &TakeRenderRequestWhileFrameLockWaits);
    while (!g_bQuit) {
        if (!KSL::Terminal::PumpMessages()) {
            g_bQuit = true;
            break;
        }
        const bool requestPending = HandleRenderRequests();
        if (g_bQuit)
            break;
        if (requestPending) {
            plat::SleepMs(1);
            continue;
        }
        if (ThrottleRender())
            continue;
        if (Renderer().IsResetSlotsRequested())
            Renderer().ResetSlots();
        DropQueuedStateRenderData();
        RenderByMode(frame);
    }
}

void DrawUIFrame()
{
    KR::IRenderEngine* engine = RenderEngine();
    if (!engine)
        return;
    engine->ChangeVideoMode();
    if (!RenderUnfocused() && !KSL::Terminal::IsActive())
        return;
    if (!engine->CanRender())
        return;
    engine->UpdateSky();
    engine->UpdateTextures();
    CaptureComingFrame(false);
    engine->DrawUIFrame();
}

void DrawFrame()
{
    KR::IRenderEngine* engine = RenderEngine();
    if (!engine)
        return;
    engine->UpdateSky();
    engine->UpdateTextures();
    engine->ChangeVideoMode();
    if (!RenderUnfocused() && !KSL::Terminal::IsActive())
        return;
    if (KSL::Terminal::IsMinimized() || !engine->CanRender())
        return;
    if (engine->TakeShaderPrecompileRequest())
        engine->PrecompileShaders();
    engine->GenerateBillboards();
    CaptureComingFrame(true);
    engine->DrawFrame();
}

void RenderMovieFrame()
{
    KR::IRenderEngine* engine = RenderEngine();
    if (!engine)
        return;
    {
        // Called by scripts, which hold the game lock: the render thread may need it to get to the
        // frame (a billboard pass, a device reset).
        const GameLocksLetGo letGo;
        while (!engine->FrameEvent().Wait(100))
            if (g_bQuit)
                return;
    }
    // The frame lock comes first in the locks' order.
    FrameLockInOrder frameLock;
    if (g_RenderMode != kModeMovie)
        return;
    BuildSceneFrame(*engine, engine->FrameTimeStep(), false);
}

void SetFrameController(KR::FrameController* controller)
{
    GameFrame* frame = g_pGameFrame;
    if (!frame || !controller)
        return;
    FrameLockInOrder frameLock;
    KR::FrameController* current = frame->controller;
    if (current && current->GetFrame())
        current->AttachFrame(nullptr);
    if (controller != current) {
        const bool wasLocked = current && current->IsLocked();
        delete current;
        frame->controller = controller;
        if (wasLocked)
            controller->Lock();
        else
            controller->Unlock();
    }
    controller->AttachFrame(&frame->cameraFrame);
}

void LockFrameController()
{
    if (g_pGameFrame && g_pGameFrame->controller)
        g_pGameFrame->controller->Lock();
}

void UnlockFrameController()
{
    if (g_pGameFrame && g_pGameFrame->controller)
        g_pGameFrame->controller->Unlock();
}

} // namespace KGE::Game
