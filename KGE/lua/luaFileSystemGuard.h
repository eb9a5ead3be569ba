#pragma once

struct lua_State;

namespace KGE {

// The directory library (lfs) works on operating-system paths. Its functions that create, remove,
// link or enter folders and files are wrapped so that a script can name only relative paths
// without ".." components; others get nil and an error text, as lfs reports its own failures.
void LuaGuardDirectoryLibrary(lua_State* L);

// True for a path a script may hand to the directory library.
bool LuaIsConfinedPath(const char* path);

} // namespace KGE
