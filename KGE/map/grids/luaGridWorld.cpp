// Rows follow the map's height and columns its width, so that non-square maps come out whole.
// Without a current realm and terrain the readers return nil and the writers do nothing.
#include "KGE/map/grids/luaGridWorld.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crHierarchicalBitGrid.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace KGE {

namespace {

constexpr int32_t kCell = Terrain::kHeightCell;

// Null until SetGridPassFlagsSource is called; in that state GetPassGrid reports an error and
// returns nil.
GridPassFlagsSource g_passFlagsSource = nullptr;

// Null stands for both a missing realm and a realm without terrain, so callers need one test
// before they touch the map.
Terrain* CurrentTerrain()
{
    IRealm* realm = GameObject::GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

int NoGrid(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

// Grids are square and stored row by row: with side 4, column 1 of row 2 is element 1 + 4 * 2 = 9.
// The side is widened to 64 bits before the product, which could overflow 32 bits on a large grid.
// There is no range check, so callers keep both indexes below the side.
float& CellAt(FloatGrid& g, int32_t column, int32_t row)
{
    return g.data[column + int64_t{g.side} * row];
}

// A grid over the 200-unit cells of the map, filled from `value`(column, row).
template <class F>
int ReadCells(lua_State* L, const Terrain& terrain, F value)
{
    // The longer dimension becomes the side. A map of 1000 by 600 units has 5 columns and 3 rows,
    // so the side is 5 and rows 3 and 4 keep what LuaNewGrid put there.
    const int32_t columns = terrain.Width() / kCell, rows = terrain.Height() / kCell;
    FloatGrid* g = LuaNewGrid(L, std::max(columns, rows));
    if (g)
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < columns; ++j)
                CellAt(*g, j, i) = value(j, i);
    return LuaReturnGrid(L, g);
}

int GetHeightGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoGrid(L);
    const uint16_t* heights = terrain->Heights();
    // The stride is the height array's own row length, not the column count ReadCells loops over.
    const int64_t across = terrain->PointsAcross();
    return ReadCells(L, *terrain,
                     [&](int32_t j, int32_t i) { return static_cast<float>(heights[j + across * i]) * 100.0f; });
}

int GetTerrainGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoGrid(L);
    const uint8_t* types = terrain->Types();
    const int64_t across = terrain->TypeCellsAcross();
    // The byte is scaled by kFromFixed on the way out; SetTerrainType applies kGridScale to type
    // grids on the way in.
    return ReadCells(L, *terrain,
                     [&](int32_t j, int32_t i) { return static_cast<float>(types[j + across * i]) * kFromFixed; });
}

// A grid sampling the map every `spacing` units: 200 for a missing, non-number or 0 side.
template <class F>
int SampleMap(lua_State* L, const Terrain& terrain, F value)
{
    // Samples stay within a square of the shorter dimension. If that is 1000 units, side 0 gives 5
    // samples a row at 200 units, and side 3 gives a spacing of 333, with samples at 0, 333 and
    // 666.
    const int32_t m = std::min(terrain.Width(), terrain.Height());
    const int32_t s = lua_type(L, 1) == LUA_TNUMBER ? static_cast<int32_t>(lua_tointeger(L, 1)) : 0;
    const int32_t side = s == 0 ? m / kCell : s;
    const int32_t spacing = s == 0 ? kCell : (s > 0 ? m / s : 0);
    FloatGrid* g = LuaNewGrid(L, side);
    if (g)
        for (int32_t r = 0; r < side; ++r)
            for (int32_t c = 0; c < side; ++c)
                CellAt(*g, c, r) = value(KSL::Point(c * spacing, r * spacing));
    return LuaReturnGrid(L, g);
}

int GetWaterMaskGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoGrid(L);
    return SampleMap(L, *terrain, [&](const KSL::Point& p) {
        // Ground and water lie on lattices of different cell sizes, so both are interpolated at
        // the sample point before they are compared. Equal heights count as dry.
        const uint32_t ground = terrain->InterpolateGrid(p, kCell, terrain->VisibleHeights(), terrain->PointsAcross(),
                                                         terrain->PointsDown());
        const uint32_t water = terrain->InterpolateGrid(p, Terrain::kWaterCell, terrain->Water(),
                                                        terrain->WaterPointsAcross(), terrain->WaterPointsDown());
        return ground < water ? 1024.0f : 0.0f;
    });
}

int GetOceanWaterMaskGrid(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoGrid(L);
    const KSL::HierarchicalBitGrid64* ocean = terrain->GetGrid(Terrain::kOcean);
    return SampleMap(L, *terrain, [&](const KSL::Point& p) {
        // Sample points are finer than the ocean cells: with 800-unit cells, x = 1000 falls in
        // column 1. The bounds test covers the strip left over when the map isn't a multiple of
        // the cell, and a terrain without an ocean grid reads as 0 throughout. Get takes the row
        // first.
        const uint32_t x = static_cast<uint32_t>(p.x / Terrain::kWaterCell);
        const uint32_t y = static_cast<uint32_t>(p.y / Terrain::kWaterCell);
        return ocean && x < ocean->Width() && y < ocean->Height() && ocean->Get(y, x) ? 1.0f : 0.0f;
    });
}

int GetPassGrid(lua_State* L)
{
    KSL::Point p;
    int32_t size = 0, pfClass = 0;
    // The checks form a chain in which the first error wins: each later test runs only while error
    // is null, so one message is reported and terrain is known to be non-null past the error
    // block.
    const char* error = LuaArgs::Read_PointVal_Int_Int(L, p, size, pfClass).error;
    uint32_t flags = 0;
    if (!error && size < 0)
        error = "GetPassGrid: the size must not be negative";
    if (!error && !(g_passFlagsSource && g_passFlagsSource(pfClass, flags)))
        error = "GetPassGrid: no such pathfinding class in the realm";
    Terrain* terrain = CurrentTerrain();
    if (!error && !terrain)
        error = "GetPassGrid: there is no terrain";
    if (error) {
        LuaReportError(L, error, 1);
        return NoGrid(L);
    }
    const int32_t cell = Terrain::kPassCell;
    // The size is in map units and the grid always has at least one cell. With n = 5 and the point
    // in cell 10, x0 is 10 - 2 = 8 and the columns run from 8 to 12, less those beyond the map.
    const int32_t n = size / cell + 1;
    FloatGrid* g = LuaNewGrid(L, n);
    if (g) {
        const int32_t x0 = p.x / cell - n / 2, y0 = p.y / cell - n / 2;
        const int32_t rowEnd = std::min(y0 + n, terrain->Height() / cell);
        const int32_t columnEnd = std::min(x0 + n, terrain->Width() / cell);
        int64_t k = 0;
        for (int32_t row = std::max(y0, 0); row < rowEnd; ++row)
            for (int32_t column = std::max(x0, 0); column < columnEnd; ++column)
                g->data[k++] = terrain->IsPassableCell(row, column, flags) ? 1.0f : 0.0f;
    }
    return LuaReturnGrid(L, g);
}

int SetHeight(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    int32_t maximum = 65535;
    // The second argument counts only when it is the last one and a number; a value outside
    // 1..65535 is ignored, not clamped, and the maximum stays 65535.
    if (lua_gettop(L) == 2 && lua_type(L, 2) == LUA_TNUMBER) {
        const int32_t given = static_cast<int32_t>(lua_tointeger(L, 2));
        if (given >= 1 && given <= 65535)
            maximum = given;
    }
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return 0;
    // The smallest of map, grid and point array bounds the loops, so a grid of another size
    // changes only the part that overlaps.
    const int32_t columns = std::min({terrain->Width() / kCell, g->side, terrain->PointsAcross()});
    const int32_t rows = std::min({terrain->Height() / kCell, g->side, terrain->PointsDown()});
    uint16_t* base = terrain->Heights();
    uint16_t* visible = terrain->VisibleHeights();
    const int64_t across = terrain->PointsAcross();
    // Held until the function returns, so the base heights, the visible heights and the
    // invalidation change as one step for readers that take these locks.
    HeightWriteLocks locks;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            // Cell values are fractions of the maximum: with 1000, 0.5 gives 500, 1.5 is clamped
            // to 1000 and -0.2 to 0. Clamping comes before the cast because converting an
            // out-of-range double to uint16_t is undefined, and NaN, which clamp would let
            // through, becomes 0.
            const double scaled = std::trunc(static_cast<double>(g->data[j + int64_t{g->side} * i]) * maximum);
            const uint16_t h = std::isnan(scaled) ? 0 : static_cast<uint16_t>(std::clamp(scaled, 0.0, double(maximum)));
            base[j + across * i] = h;
            visible[j + across * i] = h;
        }
    // The far corner is inclusive: 5 columns of 200 units end at 999.
    terrain->InvalidateHeightRect(KSL::Box(KSL::Point(0, 0), KSL::Point(columns * kCell - 1, rows * kCell - 1)));
    return 0;
}

int SetTerrainType(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    // The second argument is either a grid of types or one integer for all the chosen cells.
    // Arguments are checked before the lock is taken, as a bad one raises a Lua error that leaves
    // the function.
    const FloatGrid* typeGrid = LuaIsGrid(L, 2) ? LuaCheckGrid(L, 2) : nullptr;
    const int32_t type = typeGrid ? 0 : static_cast<int32_t>(luaL_checkinteger(L, 2));
    const float threshold = LuaCheckGridValue(L, 3);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return 0;
    int32_t columns = std::min({terrain->Width() / kCell, g->side, terrain->TypeCellsAcross()});
    int32_t rows = std::min({terrain->Height() / kCell, g->side, terrain->TypeCellsDown()});
    if (typeGrid) {
        columns = std::min(columns, typeGrid->side);
        rows = std::min(rows, typeGrid->side);
    }
    uint8_t* types = terrain->Types();
    uint8_t* visible = terrain->VisibleTypes();
    const int64_t across = terrain->TypeCellsAcross();
    std::lock_guard lock(terrain->TypeLock());
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            const int64_t cell = j + int64_t{g->side} * i;
            // Only cells strictly above the threshold are painted; written this way round, the
            // test also skips NaN.
            if (!(threshold < g->data[cell]))
                continue;
            // The type is the low byte of the truncated value; a value past 32 bits truncates as the
            // processor's conversion does.
            const uint8_t value =
                typeGrid ? static_cast<uint8_t>(KSL::TruncToInt32(
                               static_cast<double>(typeGrid->data[j + int64_t{typeGrid->side} * i]) * kGridScale))
                         : static_cast<uint8_t>(type);
            types[j + across * i] = value;
            visible[j + across * i] = value;
        }
    // The grid form's box reaches one unit further.
    const int32_t edge = typeGrid ? 0 : 1;
    terrain->InvalidateTypeRect(
        KSL::Box(KSL::Point(0, 0), KSL::Point(terrain->Width() - edge, terrain->Height() - edge)));
    return 0;
}

int SetOceanWater(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return 0;
    // The ocean grid is W/800 across and H/800 down: a square grid fits only both.
    if (g->side != terrain->Height() / Terrain::kWaterCell || g->side != terrain->Width() / Terrain::kWaterCell) {
        LuaReportError(L, "Grid size doesn't match terrain size", 1);
        return 0;
    }
    std::vector<int32_t> values(static_cast<size_t>(g->count));
    // Every nonzero value counts as ocean, negative ones and NaN included.
    for (int64_t i = 0; i < g->count; ++i)
        values[static_cast<size_t>(i)] = g->data[i] != 0 ? 1 : 0;
    SetOceanGrid(*terrain, values.data(), values.size());
    return 0;
}

const luaL_Reg kMethods[] = {
    {"SetHeight", SetHeight},
    {"SetTerrainType", SetTerrainType},
    {"SetOceanWater", SetOceanWater},
};

// Neither table ends in a null entry: they are handed out as spans, which carry the length, so
// code that walks luaL_Reg up to a null name can't take them.
const luaL_Reg kGlobals[] = {
    {"GetHeightGrid", GetHeightGrid},       {"GetTerrainGrid", GetTerrainGrid},
    {"GetWaterMaskGrid", GetWaterMaskGrid}, {"GetOceanWaterMaskGrid", GetOceanWaterMaskGrid},
    {"GetPassGrid", GetPassGrid},
};

} // namespace

void SetGridPassFlagsSource(GridPassFlagsSource source)
{
    g_passFlagsSource = source;
}

std::span<const luaL_Reg> GridWorldMethods()
{
    return kMethods;
}
std::span<const luaL_Reg> GridWorldGlobals()
{
    return kGlobals;
}

} // namespace KGE
