#pragma once
// The scripts' placement questions on the current realm: the best direction to a rectangle's
// edges, passable outlines, summon points, walkable heights, rays against object surfaces, surface
// triangles, turning an object, lowering the terrain and the surfaces' terrain-type tables.
#include "KGE/lua/luaHeaders.h"

namespace KGE {

void LuaRegisterPlacementExports(lua_State* L);

} // namespace KGE
