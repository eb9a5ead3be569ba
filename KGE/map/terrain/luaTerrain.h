#pragma once
// The scripts' table "terrain" over the current realm's terrain: queries, editing, and grid files
// and textures.
#include "KGE/lua/luaHeaders.h"
#include "KSL/math/crPoint.h"

#include <span>
#include <string>

namespace KGE {

class Realm;
class Terrain;

void RegisterTerrainLua(lua_State* L);

// A new empty realm the scripts ask for (SetNewRealmTerrain): the application builds it on the render
// thread. The size is in meters; width and height are the terrain's points each way.
struct NewRealmTerrain {
    std::string texts[4];
    KSL::Point size;
    int32_t first = 0, second = 0;
    int32_t width = 0, height = 0;
};
using NewRealmRequester = void (*)(const NewRealmTerrain& request);
void SetNewRealmRequester(NewRealmRequester requester);
// Terrain points for a size in meters: its 200-unit cells rounded up to a multiple of 16, plus one.
int32_t NewRealmPoints(int32_t meters);

// The functions of each family (luaTerrainQueries.cpp, luaTerrainEditing.cpp, luaTerrainFiles.cpp).
std::span<const luaL_Reg> TerrainQueryFunctions();
std::span<const luaL_Reg> TerrainEditingFunctions();
std::span<const luaL_Reg> TerrainFileFunctions();

// What the families share: the game session's realm and its terrain (null when there is none), and
// the error a function reports without them.
Realm* TerrainRealm();
Terrain* CurrentTerrain();
inline constexpr char kNoTerrain[] = "no realm with a terrain is loaded";

} // namespace KGE
