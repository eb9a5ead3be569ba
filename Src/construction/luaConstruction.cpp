/*
 * Hands the six groups of construction globals to the script state, one call per group, so a new
 * group needs its own line here.
 */
#include "Src/construction/luaConstruction.h"

#include "KGE/lua/luaRegisterGlobals.h"

void LuaRegisterConstruction(lua_State* L)
{
    KGE::LuaRegisterGlobals(L, ConstructionIntersectionGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionBuildBoxGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionTerrainGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionPlacementGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionSnapGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionRoadGlobals());
}
