#pragma once

struct lua_State;

namespace KGE {

// The entity flags scripts test objects with, in the table const (the player flags are the top
// byte, so the last one reads as a negative number).
void LuaRegisterEntityFlags(lua_State* L);

} // namespace KGE
