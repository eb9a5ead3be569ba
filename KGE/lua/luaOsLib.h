#pragma once

struct lua_State;

namespace KGE {

// Registers the engine's "os" table and leaves it on the stack. Removing and renaming go through
// the root file system; starting programs (os.execute, os.exec) is for developer mode only.
int LuaOpenOsLibrary(lua_State* L);

} // namespace KGE
