#pragma once
#include "Src/app/appObjectPools.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/world/cameras/krCamera.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crSync.h"
#include "KSL/data/crPersist.h"
#include "KSL/fs/fsChangeNotifications.h"
#include "KSL/term/crTerminalInput.h"
#include "platform/sys/sysSync.h"
#include "platform/sys/sysThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace EDIT {
class IEditor;
}

namespace KR {
class IRenderEngine;
class FrameController;
struct Camera;
struct CursorState;
} // namespace KR

namespace KGE {

class GameSession;
class Realm;

// The worker loops and the render loop end when it is set.
extern std::atomic<bool> g_bQuit;

namespace Game {

// The render mode scripts choose.
enum RenderMode : int { kModeInterface = 0, kModeUI = 1, kModeScene = 2, kModeMovie = 3 };
extern std::atomic<int> g_RenderMode;
// "scene", "ui" or "movie" in any case; false (mode unchanged) for any other text.
bool SetRenderMode(const char* name);

// The built frame and the camera (the renderer's frame lock); before the game lock.
extern KSL::CriticalSection& g_FrameLock;

// Lets go of the game and map locks for its scope and takes them back at their depths, in their
// order: a thread that waits for another thread (for a frame, for a request to be taken, for a lock
// first in the order) must not hold what the other needs to get there.
class GameLocksLetGo {
public:
    GameLocksLetGo() : m_mapDepth(g_MapLock.LeaveFully()), m_gameDepth(g_GameLock.LeaveFully()) {}
    ~GameLocksLetGo()
    {
        g_GameLock.Reenter(m_gameDepth);
        g_MapLock.Reenter(m_mapDepth);
    }
    GameLocksLetGo(const GameLocksLetGo&) = delete;
    GameLocksLetGo& operator=(const GameLocksLetGo&) = delete;

private:
    int m_mapDepth;
    int m_gameDepth;
};

// Holds the frame lock for its scope from a thread that may hold the game and map locks, which come
// after it: they are let go while it waits and taken back at their depths. A thread that already
// holds the frame lock keeps its locks as they are.
class FrameLockInOrder {
public:
    FrameLockInOrder()
    {
        if (g_FrameLock.IsHeldByCaller()) {
            g_FrameLock.Enter();
            return;
        }
        const GameLocksLetGo letGo;
        g_FrameLock.Enter();
    }
    ~FrameLockInOrder() { g_FrameLock.Leave(); }
    FrameLockInOrder(const FrameLockInOrder&) = delete;
    FrameLockInOrder& operator=(const FrameLockInOrder&) = delete;
};
// Set by the script thread once per presented frame when it starts that frame's script work.
extern plat::Event g_ScriptFrameEvent;
// Set by the frame builder after a built frame; the render loop waits for it in scene mode.
extern plat::Event g_FrameBuiltEvent;

class GameRenderHook;

// Forgets the realm of the frame's cursor state before that realm is freed.
void ClearCursorRealm();

// The game's view and thread context.
struct GameFrame {
    KR::CameraFrame cameraFrame;
    // The game camera the renderer draws from (made by InitPreload); the camera frame is copied
    // into it before each built frame.
    KR::Camera* camera = nullptr;
    KR::FrameController* controller = nullptr;
    KSL::Terminal::Target* gameKeyboard = nullptr;
    KSL::Terminal::Target* luaTerminalTarget = nullptr;
    EDIT::IEditor* editor = nullptr;
    GameRenderHook* renderHook = nullptr;
    // The realm and terrain the cursor points into (installed by the game state's Run) and the
    // cursor's points, which the game render hook refreshes.
    KR::CursorState* cursorState = nullptr;
    KSL::IChangeNotificationsMonitor* fileMonitor = nullptr;
    // Game objects, their extensions and the game render objects.
    PoolMemory objectPool, objectExPool, renderObjPool;
    bool threadsRunning = false;
    uint32_t lastRenderTick = 0;
};
extern GameFrame* g_pGameFrame;

// One worker thread of the main loop.
struct WorkerSpec {
    const char* name;
    size_t stackBytes;
    plat::ThreadPriority priority;
    void (*body)();
};
// The five workers in start order.
const std::vector<WorkerSpec>& Workers();

// Starts the workers in order; each body runs through the crash guard unless a debugger is there.
void StartThreads(GameFrame& frame, const std::vector<WorkerSpec>& workers = Workers());
// Sets the quit flag, joins the workers in start order (reporting each join), clears the flag.
void StopThreads(GameFrame& frame, const std::function<void(const char* name)>& onJoined = {});

void LuaThread();
class ILuaClock;
// One pass of the "Lua" thread: the clock work and, when the pass advanced the session and a frame
// was presented since `seenFrame`, that frame's script work.
void LuaThreadPass(GameSession& session, ILuaClock& clock, bool inactive,
                   const std::function<uint32_t()>& presentedFrames, uint32_t& seenFrame);
// Whether the caller is the "Lua" worker thread (while it runs).
bool IsScriptThread();
void BuildFramesThread();
// Under the frame lock: moves the camera by the controller's step, copies it into the frame,
// refreshes the distance modifiers when asked and builds the scene frame when a realm is shown.
void BuildSceneFrame(KR::IRenderEngine& engine, float controllerSeconds, bool refreshDistanceModifiers);
void ParticlesThread();
void GrannySkinningThread();
void SoundThread();


// The script work of each presented frame on the "Lua" thread, under the game lock.
void PerFrameScriptWork();

// Exit status of a game that could not start: a fatal error before the main loop runs (a damaged
// boot pack, start-up scripts that cannot run) or a game state that cannot be initialised or run.
// Crashes end with 255, the script-error box's "Abort" with 3.
constexpr int kStartupFailedExitCode = 2;
// Whether the main loop has started the game; until then a fatal error is a start-up failure.
bool IsGameStarted();

// The game from boot to shutdown; returns the process's exit status.
int Run();
// False, with an error line per name, when a setting name is registered more than once or a
// setting's default lies outside its own range: the game does not start then.
bool SettingsRegisteredSoundly();
// A quit from outside the game (a signal): sets the quit flag, and the ending loop does not wait
// for a second quit.
void RequestExit();
// False when the game could not be started.
bool MainLoop();
void Shutdown();

// The thread that owns the render device (recorded by InitRenderEngine).
void SetRenderThread(uint32_t threadId);
bool IsRenderThread();

// Render thread.
void RenderLoop(GameFrame& frame);
// Carries out the world-change and new-realm requests; true while a request waits for work of
// other threads (the render thread then draws nothing).
bool HandleRenderRequests();
// The render thread's work while another thread holds the frame lock: a world change that holds it
// waits for its request to be taken, which the render loop would do only after the frame that waits.
void TakeRenderRequestWhileFrameLockWaits();
bool ThrottleRender();
void RenderByMode(GameFrame& frame);
void DrawFrame();
void DrawUIFrame();
// The script function RenderFrame in movie mode: builds one frame on the caller's demand.
void RenderMovieFrame();

// Makes `controller` current (deleting the previous one, whose lock it inherits) and attaches the
// camera frame to it; making the current one current again only detaches and re-attaches it.
void SetFrameController(KR::FrameController* controller);
// The editor locks and unlocks the current controller.
void LockFrameController();
void UnlockFrameController();

// World-change request of the script thread to the render thread: switch to the map and terrain
// (both null release the terrain) and wait until the render thread has taken it. False when a quit
// ended the wait first: the render thread may still draw the realm.
bool RequestTerrainRelease();
// The same request without waiting (for callers that hold the frame lock).
void PostTerrainRelease();
// Installs the session's realm in the renderer; waits for the render thread's acknowledgement with
// the game lock and the map lock let go (the frame lock stays held).
void RequestRealmInstall(void* map, void* terrain);
// Waits until the render thread has installed the realm last requested (its terrain is made from the
// realm's grids), the render thread itself installing it here; called without the game lock.
void AwaitRealmInstall();
// Whether the script thread's first-realm handshake is acknowledged.
bool IsWorldChangeAcknowledged();

} // namespace Game
} // namespace KGE
