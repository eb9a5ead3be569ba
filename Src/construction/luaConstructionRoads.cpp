// Reshaping the terrain under roads and crossroads, and claiming it for them in the terrain block
// grid.
#include "KGE/lua/luaArgs.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/RoadSmoothing.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "Src/construction/luaConstruction.h"

#include <cstring>

namespace {

// The realm's terrain with its block grid ready; null after reporting what is missing.
KGE::Terrain* TerrainForSmoothing(lua_State* L)
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (!realm) {
        KGE::LuaReportError(L, "pRealm", 1);
        return nullptr;
    }
    KGE::Terrain* terrain = realm->GetTerrain();
    if (!terrain) {
        KGE::LuaReportError(L, "pTerrain", 1);
        return nullptr;
    }
    // The grid is made ready here for every mode; a caller that needs the grid itself asks for it
    // again.
    EnsureBlockGrid(*terrain);
    return terrain;
}

// The mode string chooses between claiming or releasing blocks, which answers true, and smoothing.
// Smoothing gives no results unless it ends in one of the three refusal codes; then the script
// gets the reason and the flag.
int RoadSmoothTerrain(lua_State* L)
{
    KGE::GameObject* road = nullptr;
    const char* mode = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Obj_Str(L, road, mode).error)
        return KGE::LuaReportAndReturn(L, error);
    KGE::Terrain* terrain = TerrainForSmoothing(L);
    if (!terrain)
        return KGE::LuaReturnBool(L, false);
    const bool set = std::strcmp(mode, "setblocked") == 0;
    if (set || std::strcmp(mode, "clearblocked") == 0) {
        RoadSetBlocked(road, EnsureBlockGrid(*terrain), set);
        return KGE::LuaReturnBool(L, true);
    }
    const bool test = std::strcmp(mode, "test") == 0;
    // "stitch" and "dull" are treated alike from here on. Any mode not recognised goes through as
    // an ordinary smoothing run.
    const bool whole = std::strcmp(mode, "stitch") == 0 || std::strcmp(mode, "dull") == 0;
    // One flag is the whole-road input and the test's answer.
    bool changed = whole;
    const int code = SmoothRoadChecked(*terrain, road, test, whole, changed);
    // The codes index this table directly, so its order must follow the constants. The range check
    // below keeps the null entry from reaching the script.
    static const char* const kReasons[] = {nullptr, "underWater", "outsideMap", "tooSteep"};
    if (code < kRoadUnderWater || code > kRoadTooSteep)
        return 0;
    lua_pushstring(L, kReasons[code]);
    lua_pushboolean(L, changed);
    return 2;
}

int CrossroadSmoothTerrain(lua_State* L)
{
    KGE::GameObject* crossroad = nullptr;
    const char* mode = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Obj_Str(L, crossroad, mode).error)
        return KGE::LuaReportAndReturn(L, error);
    // A missing realm is reported and answered with false, whereas a missing road system quietly
    // gives no results.
    if (!KGE::GameObject::GetRealm()) {
        KGE::LuaReportError(L, "pRealm", 1);
        return KGE::LuaReturnBool(L, false);
    }
    if (!KGE::GetCurrentRoadSystem())
        return 0;
    KGE::Terrain* terrain = TerrainForSmoothing(L);
    if (!terrain)
        return KGE::LuaReturnBool(L, false);
    // For a crossroad both modes only answer true, without setting or clearing any blocks.
    if (std::strcmp(mode, "clearblocked") == 0 || std::strcmp(mode, "setblocked") == 0)
        return KGE::LuaReturnBool(L, true);
    // This runs before the mode is tested, so that "test" and the real run both start from the
    // same plane; only the real run goes on to Feather.
    CrossroadPlane(*terrain, crossroad);
    if (std::strcmp(mode, "test") == 0)
        return KGE::LuaReturnBool(L, FeatherUnchanged(*terrain, g_RoadBlurRadius));
    // Decorations are refreshed only inside the rectangle that Feather returns, and not at all
    // when it is empty.
    const KSL::Box dirty = Feather(*terrain, g_RoadBlurRadius);
    if (!dirty.IsEmpty())
        KGE::GameObject::GetRealm()->RefreshDecorationsInRect(dirty);
    return 0;
}

const luaL_Reg kGlobals[] = {
    {"RoadSmoothTerrain", RoadSmoothTerrain},
    {"CrossroadSmoothTerrain", CrossroadSmoothTerrain},
};

} // namespace

// The span points at a static table, so it stays valid for as long as the program runs.
std::span<const luaL_Reg> ConstructionRoadGlobals()
{
    return kGlobals;
}
