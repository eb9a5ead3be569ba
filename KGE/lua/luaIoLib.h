#pragma once

struct lua_State;

namespace KGE {

// Opens the engine's "os" and "io" tables, which take the place of the script library's own: every
// path is a path of the engine's root file system (see luaScriptPaths.h for what scripts may name).
int LuaOpenIoOs(lua_State* L);

// Creates the metatable of file objects (registry "TFileHandle") and leaves it on the stack.
void LuaCreateFileHandleMeta(lua_State* L);

} // namespace KGE
