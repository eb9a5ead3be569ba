/*
 * Joins the three function families into the scripts' "terrain" table, and finds the session's
 * realm and terrain for them, giving null when a step on the way is absent.
 */
#include "KGE/map/terrain/luaTerrain.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"

#include <vector>

namespace KGE {

Realm* TerrainRealm()
{
    return g_pGameSession ? dynamic_cast<Realm*>(g_pGameSession->GetRealm()) : nullptr;
}

Terrain* CurrentTerrain()
{
    Realm* realm = TerrainRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

void RegisterTerrainLua(lua_State* L)
{
    std::vector<luaL_Reg> functions;
    for (auto family : {TerrainQueryFunctions(), TerrainEditingFunctions(), TerrainFileFunctions()})
        functions.insert(functions.end(), family.begin(), family.end());
    // luaL_register reads up to this null entry.
    functions.push_back({nullptr, nullptr});
    luaL_register(L, "terrain", functions.data());
    lua_pop(L, 1);
}

} // namespace KGE
