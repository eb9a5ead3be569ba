#pragma once
// The object methods that mark the terrain under an object's surfaces: ApplySurfaces (its grids),
// SetSurfacesTerrainType and RestoreTerrainTexture (its terrain types); added to g_CObjectFuncs,
// registered before.
struct lua_State;

namespace KGE {

void RegisterObjectTerrainMarksLua(lua_State* L);

} // namespace KGE
