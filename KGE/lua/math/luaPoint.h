#pragma once

struct lua_State;

namespace KGE {

// Creates the point metatable (registry key kLuaPointMetaKey) with its methods and metamethods,
// registers the point globals and sets const.InvalidZ. Called once at boot, before any script
// makes a point.
void LuaRegisterPoint(lua_State* L);
// The global functions on points (point, SetLen, Rotate, MulDivTrunc, ...).
void LuaRegisterPointFunctions(lua_State* L);

} // namespace KGE
