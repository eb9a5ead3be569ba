#pragma once
#include <string>

struct lua_State;

namespace KGE {

// Loads a script file of the engine's root file system as Lua's luaL_loadfile does: the chunk
// (named "@" + the lower-cased path) or the message on the stack, Lua's load status returned.
int LuaLoadFile(lua_State* L, const char* path);
// Registers loadfile, dofile and pc_dofile and puts the file-system module searcher at
// package.loaders[2].
void LuaRegisterFileFunctions(lua_State* L);

// Precompiled chunks are accepted from the boot packs only (and in developer mode). The pack
// layer installs the test that tells whether a path lies in a boot pack.
using LuaBootPackTest = bool (*)(const char* path);
void LuaSetBootPackTest(LuaBootPackTest test);

} // namespace KGE
