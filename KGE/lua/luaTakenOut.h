#pragma once
// A script function the watchdog stops several times in a row (a frame handler that loops on every
// frame) is taken out: from then on a call of it returns at once, without results, and the game no
// longer stands still for the watchdog's limit on every frame. A call of the function in an engine
// call that then returns normally breaks the row, as does a stop of another function.
struct lua_State;
struct lua_Debug;

namespace KGE {

constexpr int kStopsBeforeTakingOut = 3;

// Notes a stop of the script function at `level` of L's stack; true when this stop takes it out.
bool LuaNoteStop(lua_State* L, int level);
// Notes the end of an engine call into the scripts that returned normally (`returned`) or not.
void LuaNoteCallEnd(lua_State* L, bool returned);
// The events the watchdog's hooks need on a thread: count events, and call events while a function
// is taken out or has a row of stops.
int LuaWatchdogMask(lua_State* L);
// On a call event: a call of a taken-out function goes straight to the function's final return; a
// call of the function with a row of stops is noted.
void LuaSkipTakenOut(lua_State* L, lua_Debug* ar);

} // namespace KGE
