#pragma once

struct lua_State;

namespace KGE {

// The directory library (lfs) works on operating-system paths, relative to the current folder. Its
// functions that take a path are wrapped so that the path must lie below the current folder,
// reached without ".." and without links (the rules of a confined native file system); the
// function then works on exactly the file or folder found. Making links and changing the current
// folder are refused, and outside developer mode so are the functions that make, remove or touch
// files and folders. A refused call gives nil and an error text, as lfs reports its own failures.
void LuaGuardDirectoryLibrary(lua_State* L);

} // namespace KGE
