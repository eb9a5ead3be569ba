#pragma once

struct lua_State;

namespace KGE {

// The 2D and 3D geometry globals for scripts: distances and closest points, line, segment, ray,
// circle, polygon, box and cylinder intersections, hulls and offsets, rotation composition, xor
// and BraidRandom.
void LuaRegisterGeometryFunctions(lua_State* L);

} // namespace KGE
