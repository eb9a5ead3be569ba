#pragma once
// The object method ApplySurfaces, which writes an object's surfaces into the terrain's grids
// (added to g_CObjectFuncs, registered before).
struct lua_State;

namespace KGE {

void RegisterObjectTerrainMarksLua(lua_State* L);

} // namespace KGE
