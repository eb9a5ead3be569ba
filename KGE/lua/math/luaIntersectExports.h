#pragma once

struct lua_State;

namespace KGE {

// Ray, segment, sphere and box tests and the spline functions for scripts (TestRaySphere,
// RayIntersectsAABB, HermiteSpline, ...). Part of the utility library's registration.
void LuaRegisterIntersectionFunctions(lua_State* L);

} // namespace KGE
