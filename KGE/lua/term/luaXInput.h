#pragma once

struct lua_State;

namespace KGE {

// Registers the table "XInput": the game controllers as scripts read them.
void LuaOpenXInput(lua_State* L);

} // namespace KGE
