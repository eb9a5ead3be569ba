/*
 * Fills g_TerrainTypes from the script tables and answers lookups on it, and keeps the named remap
 * tables of object surfaces. Reading goes in a fixed sequence: the records, then the order, then
 * the transitions, whose names resolve through both. Later remaps change only the order and raise
 * flags that TakeChanged clears. The surface tables are separate state, and RemapTerrainType
 * consults the selected one.
 */
#include "KGE/map/terrain/geTerrainTypes.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/settings/crConfigVar.h"

#include <strings.h>

#include <utility>

namespace KGE {

TerrainTypeTable g_TerrainTypes;

namespace {

// Keeps only the types up to the first named one.
LuaInt s_noTerrainTypes("config.NoTerrainTypes", nullptr, 0, kOnOff);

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
    // Read as a signed number and kept bit for bit, so -1 becomes 0xFFFFFFFF.
    type.specularColor = static_cast<uint32_t>(number("specular_color", 0));
    type.editorIcon = "UI/editor/" + type.diffuse;
    type.blurRadius = number("blur_radius", 2);
}

// The selected pointer leads into a node of tables. Nodes of a std::map stay put when others are
// added, but erasing the selected one would leave the pointer dangling.
struct SurfaceRemaps {
    std::map<std::string, TerrainTypeRemap> tables;
    const TerrainTypeRemap* selected = nullptr;
};

SurfaceRemaps& Remaps()
{
    static SurfaceRemaps remaps;
    return remaps;
}

// The pairs "first:second" of TransitionTerrains with the name of their transition type. The
// values are read from the table itself: a key holds a ':', which script text cannot name after a dot.
std::vector<std::pair<std::string, std::string>> ReadTransitionPairs()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    KSL::ScopedLock lock(g_GameLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return pairs;
    const int top = lua_gettop(L);
    lua_getglobal(L, "TransitionTerrains");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // lua_tostring would turn a number key into a string in place and confuse lua_next, so
            // other keys are skipped before any conversion.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const char* value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
                pairs.emplace_back(lua_tostring(L, -2), value);
            }
            // Takes off the value and leaves the key, from which lua_next goes on.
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
    // Finds the highest key, not the number of entries: keys 1, 2 and 5 give six records, 0 to 5,
    // so a record's index is its script number.
    const int last = LuaEvalInt(
        0, "local t,n = TerrainTextures.terrains,0; for k,v in pairs(t) do if n<k then n=k end end return n");
    if (last < 0)
        return;
    table.types.resize(static_cast<size_t>(last) + 1);
    for (int i = 0; i <= last; ++i) {
        std::string name = LuaEvalString(
            "",
            "if TerrainTextures.terrains[%d] then return TerrainTextures.terrains[%d].name else return [==[]==] end", i,
            i);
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
    if (table.transitions.size() != count * count)
        table.transitions.assign(count * count, -1);
    // The names of the transitions resolve through the order, so it must stand before them.
    table.ResetOrder();
    for (const auto& [key, value] : ReadTransitionPairs()) {
        const size_t colon = key.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t a = GetTerrainTypeIndex(key.substr(0, colon));
        const size_t b = GetTerrainTypeIndex(key.substr(colon + 1));
        const int32_t t = static_cast<int32_t>(GetTerrainTypeIndex(value));
        // Filled both ways, so the order within a pair does not matter: with 6 types, a = 1 and b
        // = 3 fill entries 19 and 9. Transition looks up by record; positions serve here because
        // the order was just reset.
        table.transitions[a + b * count] = table.transitions[b + a * count] = t;
    }
}

bool TerrainTypesDisabled()
{
    return s_noTerrainTypes != 0;
}

// Has to follow a change in the size of types, since order and changed are indexed up to that
// size.
void TerrainTypeTable::ResetOrder()
{
    order.resize(types.size());
    for (size_t p = 0; p < order.size(); ++p)
        order[p] = static_cast<int32_t>(p);
    changed.assign(types.size(), 1);
}

// This does not swap: after Remap(2, 5) on a fresh order, positions 2 and 5 both show record 5,
// and record 2 shows nowhere.
void TerrainTypeTable::Remap(int32_t position, int32_t record)
{
    const auto count = static_cast<int32_t>(types.size());
    if (position < 0 || position >= count || record < 0 || record >= count)
        return;
    order[static_cast<size_t>(position)] = record;
    changed[static_cast<size_t>(position)] = 1;
}

// Clears the flag as it reads it, so a change is reported once. The position is not checked and
// must be below Count().
bool TerrainTypeTable::TakeChanged(size_t position)
{
    const bool was = changed[position] != 0;
    changed[position] = 0;
    return was;
}

// Compares records, not positions, so two positions remapped to one record have no transition. The
// output stays untouched in that case and becomes -1 when the pair has none.
bool TerrainTypeTable::Transition(size_t a, size_t b, int32_t& position) const
{
    const auto ra = static_cast<size_t>(order[a]), rb = static_cast<size_t>(order[b]);
    if (ra == rb)
        return false;
    position = transitions[ra + rb * types.size()];
    return position != -1;
}

// Searches by position, so the answer follows Remap. A result of 0 can mean the first position or
// an unknown name.
size_t GetTerrainTypeIndex(const std::string& name, const char* entity)
{
    const TerrainTypeTable& table = g_TerrainTypes;
    for (size_t p = 0; p < table.order.size(); ++p) {
        const std::string& candidate = table.RecordAt(p).name;
        if (candidate.size() == name.size() && strcasecmp(candidate.c_str(), name.c_str()) == 0)
            return p;
    }
    if (entity)
        KSL_PRINTF(KSL::g_catDebug, "Invalid terrain name \"%s\" in entity \"%s\"", name.c_str(), entity);
    return 0;
}

void AddSurfacesTerrainRemap(const TerrainTypeRemap& table, const std::string& name)
{
    // Assigning keeps the map's node, so a selected table stays selected with its new entries.
    Remaps().tables[name] = table;
}

// A table added later under a missing name is not picked up until this is called again.
void SetSurfacesTerrainRemap(const std::string& name)
{
    SurfaceRemaps& remaps = Remaps();
    const auto found = remaps.tables.find(name);
    remaps.selected = found == remaps.tables.end() ? nullptr : &found->second;
}

// Applied once, not chained: with 1 to 2 and 2 to 3, type 1 becomes 2.
uint8_t RemapTerrainType(uint8_t type)
{
    const TerrainTypeRemap* selected = Remaps().selected;
    if (!selected)
        return type;
    const auto entry = selected->find(type);
    return entry == selected->end() ? type : entry->second;
}

} // namespace KGE
