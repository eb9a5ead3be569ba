#pragma once
// The construction rules' script globals.
#include "KGE/lua/luaHeaders.h"

#include <span>

// Registers every construction global into the script state's global table.
void LuaRegisterConstruction(lua_State* L);

// The globals of each group of questions.
std::span<const luaL_Reg> ConstructionIntersectionGlobals();
std::span<const luaL_Reg> ConstructionBuildBoxGlobals();
std::span<const luaL_Reg> ConstructionTerrainGlobals();
std::span<const luaL_Reg> ConstructionPlacementGlobals();
std::span<const luaL_Reg> ConstructionSnapGlobals();
std::span<const luaL_Reg> ConstructionRoadGlobals();
