#include "Src/app/appGame.h"

#include "Src/app/appBoot.h"
#include "Src/app/appConfigVars.h"
#include "Src/app/appDistanceModifiers.h"
#include "Src/app/appGameApp.h"
#include "Src/app/appGameRenderHook.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appGameState.h"
#include "Src/app/appKeybindings.h"
#include "Src/app/appLuaClock.h"
#include "Src/app/appRenderEngine.h"
#include "Src/app/appWorldChange.h"
#include "EDIT/core/edEditor.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/reload/luaFolderWatch.h"
#include "KGE/lua/web/luaWebExports.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KGE/sound/geWorldSound.h"
#include "KR/world/cameras/krFrameController.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crText.h"
#include "KSL/crash/crCrash.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/math/crRandom.h"
#include "KSL/settings/crConfigVar.h"
#include "KSL/snd/crSoundSystem.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/xInput.h"
#include "platform/sys/sysClock.h"

#include <strings.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KGE {

std::atomic<bool> g_bQuit{false};

namespace Game {

std::atomic<int> g_RenderMode{kModeInterface};
KSL::CriticalSection& g_FrameLock = KR::GetRenderEngine().FrameLock();
plat::Event g_ScriptFrameEvent(false, false);
plat::Event g_FrameBuiltEvent(true, false);
GameFrame* g_pGameFrame = nullptr;

namespace {
// Registered for the configuration to switch; nothing is logged through it.
KSL::DebugCategory g_catConsoleInput(5, "ConsoleInput");
} // namespace

namespace {

// The camera frame as the frame builder last moved it, handed to the script thread's listener: the
// builder writes the game frame's camera under the frame lock, which the script thread does not hold.
std::mutex s_listenerLock;
KR::CameraFrame s_listenerFrame;

// Never destroyed: an exit on any thread (the script core's last resort) must not wait at the exit
// handlers for workers that only StopThreads ends.
std::vector<std::unique_ptr<plat::Thread>>& s_threads = *new std::vector<std::unique_ptr<plat::Thread>>;
std::atomic<uint32_t> s_scriptThreadId{0};
std::atomic<bool> s_exitRequested{false};
std::atomic<bool> s_gameStarted{false};
std::vector<const char*> s_threadNames;
thread_local void (*t_body)() = nullptr;

int RunThreadBody()
{
    t_body();
    return 0;
}

// Every worker runs through the crash guard, so a fault on any of them writes the report and ends
// the process; with a debugger attached the fault reaches the debugger instead.
void ThreadTrampoline(void (*body)())
{
    if (KSL::IsDebuggerPresent()) {
        body();
        return;
    }
    t_body = body;
    KSL::Debug::GuardedCall(&RunThreadBody);
}

// The script thread's sleeps release the game lock completely and take it back at the same depth.
class GameLockClock final : public ILuaClock {
public:
    uint32_t Now() override { return plat::TickCount(); }
    void Sleep(uint32_t milliseconds) override
    {
        const int depth = g_GameLock.LeaveFully();
        plat::SleepMs(milliseconds);
        g_GameLock.Reenter(depth);
    }
};

void RaiseRenderSignal()
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int top = lua_gettop(L);
    // Between the frame's steps: no engine work is under way, so what the handlers ask is done at once.
    LuaPushFunction(L, nullptr, "RaiseSignal");
    lua_pushstring(L, "OnRender");
    LuaProtectedCall(L, 1, 0, "RaiseSignal");
    lua_settop(L, top);
}

// The script thread idles while the window is inactive and while the render-queue pause holds a
// built frame.
bool ScriptThreadIdle()
{
    KR::IRenderEngine* engine = RenderEngine();
    return (AppVars::RunUnfocused == 0 && !KSL::Terminal::IsActive()) || (engine && engine->IsPausedFrameBuilt());
}

void EndGameState()
{
    KSL::ScopedLock lock(g_MapLock);
    GameState* state = g_pGameState;
    if (!state)
        return;
    if (state->Stop() || state->DoneRealm() || state->ClearRealms() || state->Done())
        KSL_ERROR(KSL::g_catDebug, "error while ending game\n");
}

void DeleteGameSession()
{
    ClearCursorRealm();
    delete g_pGameSession;
    g_pGameSession = nullptr;
}

// The single-threaded loop after the workers stopped: the scripts' ending splash runs here until the
// player quits again.
void EndingLoop(GameFrame& frame)
{
    double start = -1;
    double last = 0;
    while (!g_bQuit && !s_exitRequested) {
        DrawFrame();
        if (!KSL::Terminal::PumpMessages())
            break;
        {
            KSL::ScopedLock lock(g_GameLock);
            KSL::Terminal::ProcessInput();
            if (g_pGameSession)
                g_pGameSession->Advance(plat::TickCount());
        }
        const double now = plat::TickCount() * 0.001;
        if (start < 0)
            start = last = now;
        if (frame.controller)
            frame.controller->Update(static_cast<float>(now - last));
        last = now;
        plat::SleepMs(1);
    }
}

} // namespace

void ClearCursorRealm()
{
    if (g_pGameFrame && g_pGameFrame->cursorState)
        Renderer().SetCursorRealm(*g_pGameFrame->cursorState, nullptr, nullptr);
}

bool SetRenderMode(const char* name)
{
    static const struct {
        const char* name;
        RenderMode mode;
    } kModes[] = {{"scene", kModeScene}, {"ui", kModeUI}, {"movie", kModeMovie}};
    for (const auto& entry : kModes)
        if (name && strcasecmp(name, entry.name) == 0) {
            g_RenderMode = entry.mode;
            return true;
        }
    return false;
}

// The world's listener follows the game camera.
void UpdateWorldSound()
{
    if (!g_pWorldSound || !g_pGameFrame)
        return;
    KR::CameraFrame camera;
    {
        std::lock_guard<std::mutex> lock(s_listenerLock);
        camera = s_listenerFrame;
    }
    const float first[3] = {camera.rows[0].x, camera.rows[0].y, camera.rows[0].z};
    const float third[3] = {camera.rows[2].x, camera.rows[2].y, camera.rows[2].z};
    const float position[3] = {camera.position.x, camera.position.y, camera.position.z};
    g_pWorldSound->Update(first, third, position);
}

void PerFrameScriptWork()
{
    KR::IRenderEngine& renderer = Renderer();
    renderer.UpdateUILPerFrame();
    WalkableSurfaces::Update();
    RaiseRenderSignal();
    UpdateWorldSound();
    if (IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr)
        if (IMap* map = realm->GetMap())
            map->ProcessQueue();
    ObjSurfaceCache::Age();
    renderer.UpdateCodeRenderables();
    renderer.ApplyCameraAttachedMoves();
    renderer.UpdateParticles();
    RunPendingWorldChange();
    RunPendingSave();
    RunPendingLoad();
}

const std::vector<WorkerSpec>& Workers()
{
    // The script thread recurses deeply in saves, loads and message decoding: it gets 8 MB.
    static const std::vector<WorkerSpec> workers = {
        {"Lua", 8u << 20, plat::ThreadPriority::AboveNormal, &LuaThread},
        {"Build frames", 262144, plat::ThreadPriority::Normal, &BuildFramesThread},
        {"Particles", 65536, plat::ThreadPriority::Normal, &ParticlesThread},
        {"Granny skinning", 65536, plat::ThreadPriority::Normal, &GrannySkinningThread},
        {"Sound", 65536, plat::ThreadPriority::Normal, &SoundThread},
    };
    return workers;
}

void StartThreads(GameFrame& frame, const std::vector<WorkerSpec>& workers)
{
    frame.threadsRunning = true;
    for (const WorkerSpec& spec : workers) {
        auto thread = std::make_unique<plat::Thread>();
        void (*body)() = spec.body;
        if (!thread->Start([body] { ThreadTrampoline(body); }, spec.name, spec.stackBytes, spec.priority))
            KSL_ERROR(KSL::g_catDebug, "thread %s could not be started\n", spec.name);
        s_threads.push_back(std::move(thread));
        s_threadNames.push_back(spec.name);
    }
}

void StopThreads(GameFrame& frame, const std::function<void(const char* name)>& onJoined)
{
    if (!frame.threadsRunning)
        return;
    g_bQuit = true;
    for (size_t i = 0; i < s_threads.size(); ++i) {
        s_threads[i]->Join();
        if (onJoined)
            onJoined(s_threadNames[i]);
    }
    s_threads.clear();
    s_threadNames.clear();
    frame.threadsRunning = false;
    g_bQuit = false;
}

void RequestExit()
{
    s_exitRequested = true;
    g_bQuit = true;
}

bool IsScriptThread()
{
    return s_scriptThreadId.load() != 0 && s_scriptThreadId.load() == plat::CurrentThreadId();
}

void LuaThread()
{
    KSL::SetThreadName("Lua");
    s_scriptThreadId = plat::CurrentThreadId();
    // Key states asked for on this thread answer from the keys it dispatched.
    KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
    {
        KSL::ScopedLock lock(g_GameLock);
        FlushConsoleQueue();
    }
    GameLockClock clock;
    uint32_t seenFrame = RenderEngine() ? RenderEngine()->PresentedFrames() : 0;
    KSL::ScopedLock lock(g_GameLock);
    while (!g_bQuit) {
        GameSession* session = g_pGameSession;
        if (!session) {
            // A failed world change or load left no session: nothing steps until one exists.
            clock.Sleep(10);
            continue;
        }
        LuaThreadPass(
            *session, clock, ScriptThreadIdle(),
            [&] { return RenderEngine() ? RenderEngine()->PresentedFrames() : seenFrame; }, seenFrame);
    }
    s_scriptThreadId = 0;
}

void LuaThreadPass(GameSession& session, ILuaClock& clock, bool inactive,
                   const std::function<uint32_t()>& presentedFrames, uint32_t& seenFrame)
{
    const bool advanced = LuaClockPass(session, clock, inactive, [] {
        {
            KSL::ScopedLock terminal(KSL::Terminal::g_TerminalLock);
            KSL::Terminal::DispatchInput();
        }
        PollFolderWatch();
        // The log's echoes other threads queued.
        FlushConsoleQueue();
        RunQueuedTerminalCalls();
    });
    // An inactive pass, or one that slept a lead away, has no frame work: a frame presented
    // meanwhile is served by the next pass that advances the session.
    if (!advanced)
        return;
    const uint32_t presented = presentedFrames();
    if (presented != seenFrame) {
        g_ScriptFrameEvent.Set();
        seenFrame = presented;
        PerFrameScriptWork();
    }
}

void BuildFramesThread()
{
    KSL::SetThreadName("Build frames");
    uint32_t lastBuild = KSL::GetPreciseTime();
    while (!g_bQuit) {
        if (g_bDeveloper && !KSL::Terminal::IsActive())
            plat::SleepMs(50);
        KR::IRenderEngine* engine = RenderEngine();
        if (g_RenderMode != kModeScene || !engine) {
            plat::SleepMs(10);
            continue;
        }
        if (engine->TakeFlush()) {
            plat::SleepMs(1);
            continue;
        }
        if (!engine->FrameEvent().Wait(200)) {
            plat::SleepMs(1);
            continue;
        }
        if (AppVars::LimitFrames)
            g_ScriptFrameEvent.Wait(500);
        KSL::ScopedLock frameLock(g_FrameLock);
        if (g_RenderMode != kModeScene)
            continue;
        const uint32_t now = KSL::GetPreciseTime();
        uint32_t elapsed = now - lastBuild;
        if (elapsed > 100000)
            elapsed = 0;
        lastBuild = now;
        BuildSceneFrame(*engine, elapsed * 0.00001f, true);
        g_FrameBuiltEvent.Set();
    }
}

void BuildSceneFrame(KR::IRenderEngine& engine, float controllerSeconds, bool refreshDistanceModifiers)
{
    GameFrame* frame = g_pGameFrame;
    if (frame && frame->controller)
        frame->controller->Update(controllerSeconds);
    if (frame && frame->camera)
        engine.SetCameraFrame(*frame->camera, frame->cameraFrame);
    if (frame) {
        std::lock_guard<std::mutex> lock(s_listenerLock);
        s_listenerFrame = frame->cameraFrame;
    }
    if (refreshDistanceModifiers)
        UpdateDistanceModifiers();
    if (g_pGameSession) {
        engine.SetGameTime(g_pGameSession->GetGameTime());
        engine.SetAnimTime(g_pGameSession->GetAnimTime());
    }
    if (engine.HasTerrain())
        engine.BuildFrame();
    engine.FrameEvent().Reset();
}

void ParticlesThread()
{
    KSL::SetThreadName("Particles");
    while (!g_bQuit) {
        KR::IRenderEngine* engine = RenderEngine();
        bool session;
        {
            // The script thread replaces the session under the frame lock.
            KSL::ScopedLock frameLock(g_FrameLock);
            session = g_pGameSession != nullptr;
        }
        if (engine && session && engine->FrameEvent().Wait(50) && engine->HasParticleSystem())
            engine->TickParticles();
        plat::SleepMs(1);
    }
}

void GrannySkinningThread()
{
    KSL::SetThreadName("Granny skinning");
    while (!g_bQuit) {
        Renderer().SampleQueuedGrannyObjects();
        plat::SleepMs(1);
    }
}

void SoundThread()
{
    KSL::SetThreadName("Sound");
    while (!g_bQuit) {
        KSL::CSoundSystem::Update(plat::TickCount());
        plat::SleepMs(30);
    }
    // No update will end the running fades: their channels stop first, then all the others.
    KSL::CSoundSystem::StopFadingChannels();
    KSL::CSoundSystem::StopAll();
}

bool IsGameStarted()
{
    return s_gameStarted;
}

int Run()
{
    if (!SettingsRegisteredSoundly())
        return kStartupFailedExitCode;
    bootInit();
    g_pGameFrame = new GameFrame;
    ConsoleSetGameFrameExists(true);
    boot_start();
    // Quitting during the boot skips the game; what the boot made is still taken down.
    bool started = true;
    if (!g_bQuit) {
        started = MainLoop();
        DeleteGameSession();
    }
    Shutdown();
    ConsoleRemoveLogSinks();
    ConsoleSetGameFrameExists(false);
    delete g_pGameFrame;
    g_pGameFrame = nullptr;
    return started ? 0 : kStartupFailedExitCode;
}

bool SettingsRegisteredSoundly()
{
    const std::vector<std::string> duplicates = LuaVar::GetDuplicateNames();
    for (const std::string& name : duplicates)
        KSL_ERROR(KSL::g_catDebug, "the setting %s is registered more than once\n", name.c_str());
    const std::vector<std::string> outside = LuaVar::GetNamesOutOfRange();
    for (const std::string& name : outside)
        KSL_ERROR(KSL::g_catDebug, "the setting %s starts outside its own range\n", name.c_str());
    return duplicates.empty() && outside.empty();
}

bool MainLoop()
{
    GameFrame& frame = *g_pGameFrame;
    if (g_pGameState->Init()) {
        KSL_ERROR(KSL::g_catDebug, "Can not initialize the game\n");
        DeleteGameSession();
        return false;
    }
    if (g_pGameState->Run()) {
        KSL_ERROR(KSL::g_catDebug, "Can not start the game\n");
        DeleteGameSession();
        return false;
    }
    s_gameStarted = true;
    g_RenderMode = kModeUI;
    StartThreads(frame);
    KSL::Terminal::SetClipCursor(AppVars::CursorClipping != 0);
    if (KSL::Terminal::IsActive())
        KSL::Terminal::ApplyCursorClip();
    frame.lastRenderTick = plat::TickCount() - 1000;
    RenderLoop(frame);

    StopThreads(frame);
    DropPendingWorldChange();
    g_bQuit = false;
    {
        KSL::ScopedLock lock(g_GameLock);
        if (g_pLuaState)
            LuaCallFunction(g_pLuaState, "UI", "ShowSplashEnding");
    }
    EndingLoop(frame);

    if (RenderEngine()) {
        RenderEngine()->FlushFrames();
        RenderEngine()->SetTerrain(nullptr, nullptr);
    }
    Boot::ReleaseFileSystems();
    EndGameState();
    return true;
}

void Shutdown()
{
    KR::IRenderEngine& renderer = Renderer();
    KR::IRenderEngine* engine = RenderEngine();
    // A quit during a download stops its thread and deletes its temporary file.
    LuaEndWebTransfers();
    renderer.ReleaseFontFaces();
    {
        KSL::ScopedLock lock(g_GameLock);
        if (g_pLuaState)
            LuaCallFunction(g_pLuaState, "UI", "DestroyConsole");
    }
    GameFrame* frame = g_pGameFrame;
    if (frame) {
        delete frame->renderHook;
        frame->renderHook = nullptr;
        renderer.FreeCursorState(frame->cursorState);
        frame->cursorState = nullptr;
        delete frame->controller;
        frame->controller = nullptr;
        // The engine lets go of the game camera before it is freed.
        if (engine)
            engine->SetGameCamera(nullptr);
        renderer.FreeCamera(frame->camera);
        frame->camera = nullptr;
    }
    if (engine)
        engine->Shutdown();
    if (frame) {
        delete frame->gameKeyboard;
        frame->gameKeyboard = nullptr;
    }
    SetObjectSoundListener(nullptr);
    delete g_pWorldSound;
    g_pWorldSound = nullptr;
    if (frame) {
        delete frame->luaTerminalTarget;
        frame->luaTerminalTarget = nullptr;
        delete frame->fileMonitor;
        frame->fileMonitor = nullptr;
    }
    delete KSL::g_pRandom;
    KSL::g_pRandom = nullptr;
    DeleteKeybindings();
    if (frame && frame->editor) {
        frame->editor->Leave();
        delete frame->editor;
        frame->editor = nullptr;
        EDIT::SetEditorHost(nullptr);
    }
    FreeAllEntities();
    ClearClassInfos();
    HandleManager::Destroy();
    KSL::DestroyPersistFactory();
    KSL::CSoundSystem::Shutdown();
    KSL::DoneXInput();
    ReleaseGameObjectAllocators();
    renderer.DoneGameRenderObjAllocator();
}

} // namespace Game
} // namespace KGE
