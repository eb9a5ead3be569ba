#pragma once
// Finalizers of engine values are plain functions of their metatables, which scripts can reach and
// call with anything. Guarded, a finalizer acts only on a value of its own type, and only once.
struct lua_State;

namespace KGE {

// Wraps the "__gc" of every metatable the registry holds; run once every type is registered.
void LuaGuardFinalizers(lua_State* L);

} // namespace KGE
