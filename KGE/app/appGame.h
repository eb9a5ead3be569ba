#pragma once
#include "KGE/app/appObjectPools.h"
#include "KR/scene/krCamera.h"
#include "KR/world/krCursorState.h"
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

namespace KGE {

class GameSession;
class IRenderEngine;
class Realm;

// The worker loops and the render loop end when it is set.
extern std::atomic<bool> g_bQuit;
// Guards the map's object grid; after the frame lock and the game lock.
extern KSL::CriticalSection g_MapLock;

namespace Game {

// The render mode scripts choose.
enum RenderMode : int { kModeInterface = 0, kModeUI = 1, kModeScene = 2, kModeMovie = 3 };
extern std::atomic<int> g_RenderMode;
// "scene", "ui" or "movie" in any case; false (mode unchanged) for any other text.
bool SetRenderMode(const char* name);

// The built frame and the camera (the renderer's frame lock); before the game lock.
extern KSL::CriticalSection& g_FrameLock;
// Set by the script thread once per presented frame when it starts that frame's script work.
extern plat::Event g_ScriptFrameEvent;
// Set by the frame builder after a built frame; the render loop waits for it in scene mode.
extern plat::Event g_FrameBuiltEvent;

// The camera's frame: a 3x3 rotation, a position and a scale. An unset position has x NaN.
struct Transform {
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3];
    float scale = 1;
    Transform();
    bool HasPosition() const;
    void ClearPosition();
    // The camera's frame holds the same 13 floats: the rotation's rows, the eye and the scale.
    void CopyTo(KR::CameraFrame& frame) const;
};

// A camera controller moves the camera frame (world visuals subsystem). Controllers that persist
// themselves into the camera file answer a class tag; tag 0 is not stored.
class FrameController : public KSL::IPersistent {
public:
    ~FrameController() override = default;
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    virtual void OnAttach() {}
    virtual void OnDetach() {}
    virtual void Update(float seconds) { (void)seconds; }
    virtual bool IsActive() { return m_active; }
    virtual void Activate() { m_active = true; }
    virtual void Deactivate() { m_active = false; }
    Transform* attachedFrame = nullptr;

private:
    bool m_active = false;
};

class GameRenderHook;

// Forgets the realm of the frame's cursor state before that realm is freed.
void ClearCursorRealm();

// The game's view and thread context.
struct GameFrame {
    Transform cameraFrame;
    // The game camera the renderer draws from; the camera frame is copied into it before each
    // built frame.
    KR::Camera camera;
    FrameController* controller = nullptr;
    KSL::Terminal::Target* gameKeyboard = nullptr;
    KSL::Terminal::Target* luaTerminalTarget = nullptr;
    EDIT::IEditor* editor = nullptr;
    GameRenderHook* renderHook = nullptr;
    // The realm and terrain the cursor points into (installed by the game state's Run) and the
    // cursor's points, which the renderer refreshes.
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
void BuildSceneFrame(IRenderEngine& engine, float controllerSeconds, bool refreshDistanceModifiers);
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
bool ThrottleRender();
void RenderByMode(GameFrame& frame);
void DrawFrame();
void DrawUIFrame();
// The script function RenderFrame in movie mode: builds one frame on the caller's demand.
void RenderMovieFrame();

// Camera controllers (the frame owns the installed one).
void SetFrameController(FrameController* controller);
void ActivateFrameController();
void DeactivateFrameController();

// World-change request of the script thread to the render thread: switch to the map and terrain
// (both null release the terrain) and wait until the render thread has taken it.
void RequestTerrainRelease();
// The same request without waiting (for callers that hold the frame lock).
void PostTerrainRelease();
// Installs the session's realm in the renderer; waits for the render thread's acknowledgement with
// the game lock and the map lock let go (the frame lock stays held).
void RequestRealmInstall(void* map, void* terrain);
// Whether the script thread's first-realm handshake is acknowledged.
bool IsWorldChangeAcknowledged();

} // namespace Game
} // namespace KGE
