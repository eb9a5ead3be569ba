#include "Src/construction/luaConstruction.h"

#include "KGE/lua/luaRegisterGlobals.h"

void LuaRegisterConstruction(lua_State* L)
{
    KGE::LuaRegisterGlobals(L, ConstructionIntersectionGlobals());
    KGE::LuaRegisterGlobals(L, ConstructionBuildBoxGlobals());
}
