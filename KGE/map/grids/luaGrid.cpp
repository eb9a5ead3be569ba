/*
 * Gives Lua scripts a square float grid as a userdata whose single slot points at a FloatGrid,
 * with the methods and global functions that make, read, change and copy it. A function takes its
 * grid through LuaCheckGrid and hands a new one back through LuaReturnGrid; from then on the
 * userdata owns the grid and Collect deletes it. Single cell values cross as integers in steps of
 * 1/1024. LuaPushGrid and LuaNewGrid share one push counter and force collections, since Lua sees
 * only a pointer's weight per grid. RegisterGridLua has to run before a script can use any of
 * this.
 */
#include "KGE/map/grids/luaGrid.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaGridArgs.h"
#include "KSL/core/crText.h"
#include "KSL/math/crRandom.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KGE {

namespace {

constexpr char kMetaName[] = "KGE.grid";

// LuaPushGrid starts a full collection when the pushes since the last one exceed the counter and
// the grids hold more bytes than the limit. With a counter of 64, the 65th push is the first that
// can start one.
LuaInt g_collectCounter("GridStats.CollectCounter", nullptr, 64, Within(0, 1 << 20));
LuaInt g_memoryLimit("GridStats.MemoryLimit", nullptr, 0, Within(0, 2147483647));

// One count for the whole process, not one per lua_State. It goes back to 0 only after a forced
// collection.
int32_t g_pushesSinceCollect = 0;

// Returns the address of the pointer inside the userdata. It is not null, because luaL_argerror
// does not return, but the grid pointer stored there may be.
FloatGrid** Slot(lua_State* L, int index)
{
    auto** slot = static_cast<FloatGrid**>(LuaToUserdataByName(L, index, kMetaName));
    if (!slot)
        luaL_argerror(L, index, "'grid' expected");
    return slot;
}

int IsGrid(lua_State* L)
{
    lua_pushboolean(L, LuaIsGrid(L, 1));
    return 1;
}

// grid(side), grid(side, rows) or grid(side, seed). A wrong number of arguments gives an empty
// grid value instead of an error.
int NewGrid(lua_State* L)
{
    const int args = lua_gettop(L);
    if (args < 1 || args > 2)
        return LuaReturnGrid(L, nullptr);
    if (lua_type(L, 1) != LUA_TNUMBER)
        luaL_argerror(L, 1, "'number' expected");
    const int32_t side = static_cast<int32_t>(lua_tointeger(L, 1));
    FloatGrid* grid = LuaNewGrid(L, side);
    if (grid && args == 2 && lua_istable(L, 2)) {
        for (int32_t i = 1; i <= side; ++i) {
            // Rows are the outer table: t[2][1] lands in x = 0, y = 1. Missing rows and entries
            // that are not numbers leave their cells at 0. Raw access runs no metamethod that
            // could raise an error while no userdata owns the grid yet.
            lua_rawgeti(L, 2, i);
            if (lua_istable(L, -1))
                for (int32_t j = 1; j <= side; ++j) {
                    lua_rawgeti(L, -1, j);
                    if (lua_type(L, -1) == LUA_TNUMBER)
                        grid->Set(j - 1, i - 1, static_cast<float>(lua_tointeger(L, -1)) * kFromFixed);
                    lua_pop(L, 1);
                }
            lua_pop(L, 1);
        }
    } else if (grid && args == 2 && lua_isnumber(L, 2)) {
        // A number as second argument is a seed, so the same seed repeats the same grid. The cells
        // are multiples of 1/1024. Without a generator the grid stays zero.
        std::unique_ptr<KSL::RandomGenMercenneTwister> random(KSL::CreateMersenneTwister());
        if (random) {
            random->Seed(static_cast<uint32_t>(lua_tointeger(L, 2)));
            for (int64_t i = 0; i < grid->count; ++i)
                grid->data[i] = static_cast<float>(random->Below(kGridScale)) * kFromFixed;
        }
    }
    return LuaReturnGrid(L, grid);
}

int GridScale(lua_State* L)
{
    lua_pushinteger(L, kGridScale);
    return 1;
}

int Size(lua_State* L)
{
    // Uses Slot and not LuaCheckGrid, so a grid whose cells were released by free is not refused
    // here.
    FloatGrid* grid = *Slot(L, 1);
    if (!grid)
        luaL_argerror(L, 1, "'grid' data is empty");
    lua_pushinteger(L, grid->side);
    return 1;
}

int Get(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    LuaPushGridValue(
        L, g->Get(static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3))));
    return 1;
}

int Set(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    g->Set(static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)),
           LuaCheckGridValue(L, 4));
    return 0;
}

// g(x, y, scale) gives the cell times scale as an integer: the division by 1024 here cancels the
// multiplication in LuaPushGridValue. A cell of 0.5 with scale 100 gives 50; without a scale, 1024
// gives the usual fixed-point 512.
int Call(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const float scale = lua_type(L, 4) == LUA_TNUMBER ? static_cast<float>(lua_tointeger(L, 4)) : 1024.0f;
    const float v =
        g->GetClamped(static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)));
    LuaPushGridValue(L, v * scale * kFromFixed);
    return 1;
}

// Overwrites cells in place from a table of tables. The outer index is the first coordinate here,
// t[2][1] being x = 1, y = 0, while NewGrid takes it as the second. Entries that are not numbers
// keep the old cell.
int SetT(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    if (!lua_istable(L, 2))
        luaL_argerror(L, 2, "'table' expected");
    for (int32_t i = 1; i <= g->side; ++i) {
        lua_rawgeti(L, 2, i);
        if (lua_istable(L, -1))
            for (int32_t j = 1; j <= g->side; ++j) {
                lua_rawgeti(L, -1, j);
                if (lua_type(L, -1) == LUA_TNUMBER)
                    g->Set(i - 1, j - 1, static_cast<float>(lua_tointeger(L, -1)) * kFromFixed);
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
    }
    return 0;
}

// Copies a square window of the given side whose corner is the point, wrapping round the edges of
// the source. With a source side of 4 and a corner at x = 3, the window's second column comes from
// column 0. The sums are 64-bit, so a large corner cannot overflow.
int Clone(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const KSL::Point* p = LuaCheckPoint(L, 2);
    FloatGrid* result = LuaNewGrid(L, static_cast<int32_t>(luaL_checkinteger(L, 3)));
    if (result)
        for (int32_t y = 0; y < result->side; ++y)
            for (int32_t x = 0; x < result->side; ++x)
                result->data[x + int64_t{result->side} * y] =
                    g->data[WrapIndex(int64_t{p->x} + x, g->side) +
                            int64_t{g->side} * WrapIndex(int64_t{p->y} + y, g->side)];
    return LuaReturnGrid(L, result);
}

// Shifts the content with wrap-around: the source cell at x goes to x + dx. With side 4 and dx =
// 1, column 3 moves to column 0.
int Offset(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const int64_t dx = luaL_checkinteger(L, 2), dy = luaL_checkinteger(L, 3);
    FloatGrid* result = LuaNewGrid(L, g->side);
    if (result)
        for (int32_t y = 0; y < g->side; ++y)
            for (int32_t x = 0; x < g->side; ++x)
                result->data[WrapIndex(x + dx, g->side) + int64_t{g->side} * WrapIndex(y + dy, g->side)] =
                    g->data[x + int64_t{g->side} * y];
    return LuaReturnGrid(L, result);
}

// Keeps the corner at (0, 0) and fills the rest with the value. Going from side 2 to 4 copies 4
// cells and fills 12; a smaller side crops and leaves the value unused.
int Extend(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t n = static_cast<int32_t>(luaL_checkinteger(L, 2));
    const float value = LuaCheckGridValue(L, 3);
    FloatGrid* result = LuaNewGrid(L, n);
    if (result) {
        const int32_t kept = std::min(g->side, n);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                result->data[x + int64_t{n} * y] = x < kept && y < kept ? g->data[x + int64_t{g->side} * y] : value;
    }
    return LuaReturnGrid(L, result);
}

int FrameI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const float value = LuaCheckGridValue(L, 2);
    const int32_t w = std::clamp(static_cast<int32_t>(luaL_checkinteger(L, 3)), 0, g->side);
    for (int32_t y = 0; y < g->side; ++y)
        for (int32_t x = 0; x < g->side; ++x)
            if (y < w || y >= g->side - w || x < w || x >= g->side - w)
                g->data[x + int64_t{g->side} * y] = value;
    // Drops the other arguments so that the grid itself is the return value and calls can be
    // chained.
    lua_settop(L, 1);
    return 1;
}

int GetData(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    // The cells go out as raw floats in the machine's byte order, the form that SetData takes
    // back. The length is passed because the bytes may contain zeros.
    lua_pushlstring(L, reinterpret_cast<const char*>(g->data), static_cast<size_t>(g->count) * sizeof(float));
    return 1;
}

int SetData(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    // A string of any other length than the grid's cells is ignored without an error. All cells
    // are checked before the copy, so a refused string leaves the grid unchanged.
    if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 2, &length);
        if (length == static_cast<size_t>(g->count) * sizeof(float)) {
            for (size_t at = 0; at < length; at += sizeof(float)) {
                float cell;
                // Copied out bytewise, as a Lua string need not be aligned for floats.
                std::memcpy(&cell, bytes + at, sizeof cell);
                if (std::isnan(cell))
                    luaL_argerror(L, 2, "the data holds a cell that is not a number");
            }
            std::memcpy(g->data, bytes, length);
        }
    }
    return 0;
}

// Encodes a run of cells, given by first index and count and clipped to the grid, as Base64 of
// 32-bit integers. The scale is 1000 here, not 1024: a cell of 0.5 is stored as 500.
int GetBinData(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const int64_t first = luaL_checkinteger(L, 2);
    const int64_t end = std::min<int64_t>(first + luaL_checkinteger(L, 3), g->count);
    std::vector<int32_t> values;
    for (int64_t i = std::max<int64_t>(first, 0); i < end; ++i)
        values.push_back(KSL::SaturateToInt32(static_cast<double>(g->data[i]) * 1000.0));
    const std::string text = KSL::Base64Encode(values.data(), values.size() * sizeof(int32_t), false);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Gives up the cells at once, without waiting for the collector. The FloatGrid object stays in the
// slot until Collect deletes it.
int Free(lua_State* L)
{
    FloatGrid** slot = Slot(L, 1);
    if (*slot)
        (*slot)->ReleaseData();
    return 0;
}

// Run by the collector: a value of another type given this metatable is left alone.
int Collect(lua_State* L)
{
    auto** slot = static_cast<FloatGrid**>(LuaToUserdataByName(L, 1, kMetaName));
    if (!slot)
        return 0;
    // The slot is cleared after the deletion, so a second run on the same value cannot delete the
    // grid twice.
    Grid::Delete(*slot);
    *slot = nullptr;
    return 0;
}

int UseDtmMemory(lua_State* L)
{
    SetGridUsesYieldedMemory(lua_toboolean(L, 1) != 0);
    return 0;
}

int Nothing(lua_State*)
{
    return 0;
}

const luaL_Reg kMethods[] = {
    {"__gc", Collect},    {"__call", Call},     {"size", Size},      {"set", Set},     {"get", Get},
    {"sett", SetT},       {"offset", Offset},   {"extend", Extend},  {"clone", Clone}, {"GetBinData", GetBinData},
    {"GetData", GetData}, {"SetData", SetData}, {"frame_i", FrameI}, {"free", Free},
};

const luaL_Reg kGlobals[] = {
    {"IsGrid", IsGrid},
    {"grid", NewGrid},
    {"gridscale", GridScale},
    {"GridStatsGet", Nothing},
    {"GridStatsReset", Nothing},
    {"GridUseDtmMemory", UseDtmMemory},
    {"GridStatsDumpAlive", Nothing},
};

} // namespace

// Tests the type only: an empty or freed grid value also counts as a grid.
bool LuaIsGrid(lua_State* L, int index)
{
    return LuaToUserdataByName(L, index, kMetaName) != nullptr;
}

FloatGrid** LuaPushGrid(lua_State* L)
{
    auto** slot = static_cast<FloatGrid**>(LuaNewUserdataByName(L, sizeof(FloatGrid*), kMetaName));
    // The count is not reset while memory is under the limit, so the first push after the limit is
    // passed collects at once. The new userdata is on the stack and survives that collection.
    if (++g_pushesSinceCollect > g_collectCounter.GetValue() && GridMemoryBytes() > g_memoryLimit.GetValue()) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        g_pushesSinceCollect = 0;
    }
    return slot;
}

FloatGrid* LuaCheckGrid(lua_State* L, int index)
{
    FloatGrid* grid = *Slot(L, index);
    if (!grid || !grid->data)
        luaL_argerror(L, index, "'grid' data is empty");
    return grid;
}

float LuaCheckGridValue(lua_State* L, int index)
{
    // 512 reads as 0.5. A float holds integers exactly up to 2^24, so larger ones lose low digits.
    return static_cast<float>(luaL_checkinteger(L, index)) * kFromFixed;
}

void LuaPushGridValue(lua_State* L, float value)
{
    // A value that is not a number has no fixed-point reading: it is refused, not read as 0.
    if (std::isnan(value))
        luaL_error(L, "the grid value is not a number");
    // Truncated toward zero; values beyond 32 bits stop at the ends.
    lua_pushinteger(L, KSL::SaturateToInt32(static_cast<double>(value) * kGridScale));
}

// Hands ownership to the new userdata. Storing one grid in two values would make Collect delete it
// twice.
int LuaReturnGrid(lua_State* L, FloatGrid* grid)
{
    FloatGrid** slot = LuaPushGrid(L);
    *slot = grid;
    return 1;
}

FloatGrid* LuaNewGrid(lua_State* L, int32_t side)
{
    FloatGrid* grid = FloatGrid::Create(side);
    // Only a side within range is worth a second try, since a collection cannot help a refused
    // side.
    if (!grid && side >= 1 && side <= FloatGrid::kMaxSide) {
        // A grid value weighs a pointer in the script heap, so the collector does not run for the
        // cells of dropped grids: they may be what stands in the way.
        lua_gc(L, LUA_GCCOLLECT, 0);
        g_pushesSinceCollect = 0;
        grid = FloatGrid::Create(side);
    }
    return grid;
}

FloatGrid* LuaPushNewGrid(lua_State* L, int32_t side)
{
    FloatGrid* grid = LuaNewGrid(L, side);
    LuaReturnGrid(L, grid);
    return grid;
}

std::span<const luaL_Reg> GridBaseMethods()
{
    return kMethods;
}
std::span<const luaL_Reg> GridBaseGlobals()
{
    return kGlobals;
}

void RegisterGridLua(lua_State* L)
{
    luaL_newmetatable(L, kMetaName);
    // The metatable is its own __index, so g:size() finds the methods in the same table that holds
    // __gc and the operators.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // All groups fill one table in this order; a name used twice keeps the later function.
    for (auto methods : {GridBaseMethods(), GridCellMethods(), GridFilterMethods(), GridRegionMethods(),
                         GridAreaCutMethods(), GridImageMethods(), GridWorldMethods()})
        for (const luaL_Reg& method : methods) {
            lua_pushcfunction(L, method.func);
            lua_setfield(L, -2, method.name);
        }
    lua_pop(L, 1);
    for (auto globals : {GridBaseGlobals(), GridCellGlobals(), GridWorldGlobals()})
        for (const luaL_Reg& global : globals)
            lua_register(L, global.name, global.func);
    LuaSetGridCheck(LuaCheckGrid);
}

} // namespace KGE
