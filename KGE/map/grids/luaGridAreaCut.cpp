// The grid functions that cut a grid into numbered areas for the scripts.
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/grids/geAreaCut.h"
#include "KGE/map/grids/luaGrid.h"

namespace KGE {

namespace {

// The number grid and the table of areas, each with "cener" and "rotation", from index 1.
int ReturnAreas(lua_State* L, const AreaCutResult& cut)
{
    LuaReturnGrid(L, cut.numbers);
    lua_createtable(L, static_cast<int>(cut.areas.size()), 0);
    int32_t index = 1;
    for (const AreaOfCut& area : cut.areas) {
        lua_createtable(L, 0, 2);
        LuaReturnPoint(L, KSL::Point(area.x, area.y));
        lua_setfield(L, -2, "cener");
        lua_pushinteger(L, area.rotation);
        lua_setfield(L, -2, "rotation");
        lua_rawseti(L, -2, index++);
    }
    return 2;
}

int AreaCutLua(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    return ReturnAreas(L, CutAreas(*g, static_cast<int32_t>(luaL_checkinteger(L, 2))));
}

int AreaCutFastLua(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t k = static_cast<int32_t>(luaL_checkinteger(L, 2));
    if (k < 1)
        luaL_argerror(L, 2, "block size must be at least 1");
    return ReturnAreas(L, CutAreasFast(*g, k));
}

const luaL_Reg kMethods[] = {
    {"AreaCut", AreaCutLua},
    {"AreaCutFast", AreaCutFastLua},
};

} // namespace

std::span<const luaL_Reg> GridAreaCutMethods()
{
    return kMethods;
}

} // namespace KGE
