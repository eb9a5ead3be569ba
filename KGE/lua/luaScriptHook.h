#pragma once
// A script's own debug hook (debug.sethook) runs behind the watchdog's instead of in its place: the
// thread keeps the watchdog's count events, and the script's hook gets the events it asked for,
// watched like any other script code.
struct lua_State;

namespace KGE {

// Takes over the hook the debug library has just set on the thread at `threadIndex` of L's stack (0:
// L itself): chained behind the watchdog when there is one, the watchdog alone when it was taken off.
void LuaChainScriptHook(lua_State* L, int threadIndex);

} // namespace KGE
