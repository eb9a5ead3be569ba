#pragma once
// The line tests and free-space searches of objects over the terrain's passability cells: the
// globals HasLOS, LinePassableOnWater, IsPassableOnWater and FindPlace, and the object methods
// CalculateLOS and FindPassableSpace (added to g_CObjectFuncs, registered before).
struct lua_State;

namespace KGE {

void RegisterObjectTerrainSearchLua(lua_State* L);

} // namespace KGE
