#pragma once

struct lua_State;

namespace KGE {

// Creates the box metatable (registry key kLuaBoxMetaKey) with its methods and registers the box
// globals. Called once at boot, after LuaRegisterPoint.
void LuaRegisterBox(lua_State* L);
// The global functions on boxes (box, boxdiag, AddRects, ScaleBox, ...).
void LuaRegisterBoxFunctions(lua_State* L);

} // namespace KGE
