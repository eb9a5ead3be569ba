#pragma once
#include <cstdint>

struct lua_State;

namespace KGE {

// Instructions between two count events of the engine's hooks: the watchdog looks at its flag
// (see luaWatchdogThread.h), and the debugger ticks, once per this many.
constexpr int kLuaHookInstructions = 150000;

// A script call the engine starts (a frame handler, a timer, an event, a console line) may use the
// processor for "config.LuaWatchdogSeconds" (0 turns the watchdog off); past that it is stopped with
// a script error that names the function and the line it ran, and the engine goes on. Only the
// outermost call on a thread is timed: what the engine runs for a script inside it, scripts
// included, counts as part of it. The time is the thread's own processor time, which other threads
// on a busy machine do not stretch, and the wall-clock time of the waits the call makes
// (LuaWatchdogWait): a sleep, a socket, a child program.
// Hold one of these around each such call; `what` names it in the log should it overrun (a
// protected call through LuaWatchedPcall names the function it calls).
class LuaWatchedCall {
public:
    explicit LuaWatchedCall(const char* what = nullptr);
    ~LuaWatchedCall();
    LuaWatchedCall(const LuaWatchedCall&) = delete;
    LuaWatchedCall& operator=(const LuaWatchedCall&) = delete;
};

// lua_pcall as a call the watchdog times: every engine call into the scripts goes through one
// (boot scripts and editor hooks included), so that none can hold the game for good.
// `what` names the call in the log should it overrun; without it the called function is named.
int LuaWatchedPcall(lua_State* L, int argCount, int resultCount, int handlerIndex, const char* what = nullptr);

// Gives a thread of the state the watchdog's hook: the state at its creation (its coroutines
// inherit the hook), and a thread whose other hook is taken off.
void LuaInstallWatchdog(lua_State* L);
// The watchdog's look at its flag; other engine hooks that take over a thread's count events call
// it on each. Raises the script error once the running call is over its time.
void LuaWatchdogCount(lua_State* L);
// Starts the running call's time afresh: a stop in the debugger is no work of the script.
void LuaWatchdogRestart();

} // namespace KGE
