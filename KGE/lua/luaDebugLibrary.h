#pragma once

struct lua_State;

namespace KGE {

// Opens the script core's debug library for scripts. In developer mode it is whole. Otherwise it
// offers what a debugger script reads (getinfo, traceback, the hooks, metatables, environments, the
// locals of script functions and upvalues, which the core shows of script functions only) and the registry entries the scripts keep
// themselves; a function that changes values behind the engine's back (setmetatable, setfenv,
// setlocal, setupvalue), reads what native functions hold, or waits for console input raises an
// error naming developer mode.
int LuaOpenDebugLibrary(lua_State* L);

} // namespace KGE
