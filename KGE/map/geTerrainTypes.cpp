/*
 * Builds the global terrain type table from script tables. ReadTerrainTypes sizes the table by the
 * largest script key, fills the named entries one field at a time and then enters the transition
 * pairs in a square matrix. The types must be read before the pairs, because the pairs name types
 * and are resolved by GetTerrainTypeIndex against the finished list.
 */
#include "KGE/map/geTerrainTypes.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crGameLock.h"
#include "KSL/settings/crConfigVar.h"

#include <strings.h>

#include <utility>

namespace KGE {

TerrainTypeTable g_TerrainTypes;

namespace {

// Keeps only the types up to the first named one.
LuaInt s_noTerrainTypes("config.NoTerrainTypes", nullptr, 0);

// Each field is a script evaluation of its own, with the struct's default as fallback. The caller
// has already got a name from entry `i`, so indexing it in the script works.
void ReadType(int i, TerrainType& type)
{
    auto text = [i](const char* field) {
        return LuaEvalString("", "return TerrainTextures.terrains[%d].%s", i, field);
    };
    auto number = [i](const char* field, int32_t fallback) {
        return LuaEvalInt(fallback, "return TerrainTextures.terrains[%d].%s", i, field);
    };
    type.diffuse = text("diffuse");
    type.normal = text("normal");
    type.specular = text("specular");
    type.envmap = text("envmap");
    type.tiles = LuaEvalFloat(4.0f, "return TerrainTextures.terrains[%d].tiles", i);
    type.angle = number("angle", 0);
    type.vertical = number("vertical", 0) != 0;
    type.selfIllum = number("selfillum", 0) != 0;
    type.preDrawn = number("PreDrawnTerrain", 0) != 0;
    type.noAO = number("noAO", 0) != 0;
    type.normalMapImportance = number("normalmap_importance", 0);
    type.specularMapImportance = number("specularmap_importance", 0);
    type.specularColor = static_cast<uint32_t>(number("specular_color", 0));
    type.blurRadius = number("blur_radius", 2);
}

// The pairs "first:second" of TransitionTerrains with the name of their transition type. The
// values are read from the table itself: a key holds a ':', which script text cannot name after a dot.
std::vector<std::pair<std::string, std::string>> ReadTransitionPairs()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Held until the return, because the loop below works on the shared Lua stack throughout.
    KSL::ScopedLock lock(g_GameLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return pairs;
    const int top = lua_gettop(L);
    lua_getglobal(L, "TransitionTerrains");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // The type is tested before lua_tostring, which would turn a number key into a string
            // in place and upset lua_next.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const char* value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
                pairs.emplace_back(lua_tostring(L, -2), value);
            }
            // Drops the value but leaves the key, from which lua_next goes on.
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return pairs;
}

} // namespace

void ReadTerrainTypes()
{
    TerrainTypeTable& table = g_TerrainTypes;
    // Takes the largest key rather than the count, so gaps are allowed: keys 1, 2 and 12 give 12
    // and a table of 13 entries, indexed directly by script number.
    const int last = LuaEvalInt(
        0, "local t,n = TerrainTextures.terrains,0; for k,v in pairs(t) do if n<k then n=k end end return n");
    if (last < 0)
        return;
    table.types.resize(static_cast<size_t>(last) + 1);
    for (int i = 0; i <= last; ++i) {
        std::string name = LuaEvalString(
            "", "if TerrainTextures.terrains[%d] then return TerrainTextures.terrains[%d].name else return [==[]==] end",
            i, i);
        // A gap in the numbering leaves its entry untouched.
        if (name.empty())
            continue;
        table.types[i].name = std::move(name);
        ReadType(i, table.types[i]);
        if (s_noTerrainTypes != 0) {
            table.types.resize(static_cast<size_t>(i) + 1);
            break;
        }
    }
    const size_t count = table.types.size();
    // A matrix that already has the right size keeps its contents; the pairs read below are
    // written over it.
    if (table.transitions.size() != count * count)
        table.transitions.assign(count * count, -1);
    for (const auto& [key, value] : ReadTransitionPairs()) {
        const size_t colon = key.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t a = GetTerrainTypeIndex(key.substr(0, colon));
        const size_t b = GetTerrainTypeIndex(key.substr(colon + 1));
        const int32_t t = static_cast<int32_t>(GetTerrainTypeIndex(value));
        // Stored both ways round so that Transition gives the same answer in either order. With 3
        // types, a 1 and b 2, the cells are 7 and 5.
        table.transitions[a + b * count] = table.transitions[b + a * count] = t;
    }
}

bool TerrainTypesDisabled()
{
    return s_noTerrainTypes != 0;
}

size_t GetTerrainTypeIndex(const std::string& name)
{
    const auto& types = g_TerrainTypes.types;
    // Unnamed entries are gaps and never match. A result of 0 can be a match at position 0 or a
    // miss; callers cannot tell them apart.
    for (size_t p = 0; p < types.size(); ++p)
        if (!types[p].name.empty() && strcasecmp(types[p].name.c_str(), name.c_str()) == 0)
            return p;
    return 0;
}

} // namespace KGE
