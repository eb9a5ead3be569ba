// The terrain table's queries: sizes, heights, normals, water, area statistics, passability, hashes.
#include "KGE/lua/luaArgs.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <cmath>

namespace KGE {

namespace {

using LuaArgs::Token::Int;
using LuaArgs::Token::Point;

// Registered with the editor's constants, whose terrain type brush paints by the same steepness.
LuaVarByName<LuaFloat> s_verticalTextureZThreshold("const.VerticalTextureZThreshold", 0.0f);

// Answers for points outside the map, after an argument error and without a terrain, so a script
// always gets a direction to work with. Its length is 4096, while NormalQuery scales the terrain's
// own normals by 100, so the two are comparable in direction and not in length.
const KSL::Point kUpNormal(0, 0, 4096);

// The value is a template argument because a luaL_Reg entry holds only a name and a plain function
// pointer: each value thus gets a function of its own, with no state to look up.
template <int32_t Value>
int Constant(lua_State* L)
{
    return LuaReturnInt(L, Value);
}

// Reads one point and hands the terrain and the point to `query`; the fallback after an error or
// without a terrain.
template <class Query, class Fallback>
int PointQuery(lua_State* L, Query query, Fallback fallback)
{
    // The reader points this at the script's point and does not fill a copy here, so it may be
    // used only once read.error is known to be empty.
    KSL::Point* point = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<false, Point>(L, point);
    // Both failures report first and then let the fallback push the result, so a script that
    // carries on still receives a value of the kind it expects. The arguments come before the
    // terrain, so a wrong argument is reported even when no map is loaded.
    if (read.error) {
        LuaReportError(L, read.error, 1);
        return fallback();
    }
    Terrain* terrain = CurrentTerrain();
    if (!terrain) {
        LuaReportError(L, kNoTerrain, 1);
        return fallback();
    }
    // Nothing has compared the point with the map's bounds yet. A query passed in here has to do
    // that itself, as the lambdas of InMapQuery, InMapTest and NormalQuery do.
    return query(*terrain, *point);
}

// The common exit of the size, intersection, hash and memory functions, which have no fallback
// value to give when there is no terrain.
int NoTerrain(lua_State* L)
{
    return ReportNothing(L, kNoTerrain);
}

int GetMapWidth(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    return terrain ? LuaReturnInt(L, terrain->Width()) : NoTerrain(L);
}

int GetMapHeight(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    return terrain ? LuaReturnInt(L, terrain->Height()) : NoTerrain(L);
}

// Pushes two results, width and then height. Without a terrain it returns no values and takes no
// error path, unlike GetMapWidth and GetMapHeight, so a script can call it to find out whether
// there is a map.
int GetMapSize(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return 0;
    lua_pushinteger(L, terrain->Width());
    lua_pushinteger(L, terrain->Height());
    return 2;
}

int GetGrassMapWidth(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    return terrain ? LuaReturnInt(L, terrain->GrassTilesAcross()) : NoTerrain(L);
}

int GetGrassMapHeight(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    return terrain ? LuaReturnInt(L, terrain->GrassTilesDown()) : NoTerrain(L);
}

int GetGrassMapSize(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoTerrain(L);
    lua_pushinteger(L, terrain->GrassTilesAcross());
    lua_pushinteger(L, terrain->GrassTilesDown());
    return 2;
}

int IsPointInBounds(lua_State* L)
{
    KSL::Point* point = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<false, Point>(L, point);
    if (read.error)
        return ReportBool(L, read.error, false);
    Terrain* terrain = CurrentTerrain();
    // No terrain counts as out of bounds and is not reported; only a bad argument is.
    return LuaReturnBool(L, terrain && terrain->IsPointInBounds(*point));
}

// A query of points inside the map, with `outside` for the others, after errors and without a terrain.
template <class Value>
int InMapQuery(lua_State* L, Value value, int32_t outside)
{
    // `value` runs only for points in bounds, so the getters passed in need no check of their own.
    // Its result is cut to a whole number: a height of 812.7 would reach the script as 812. The
    // same `outside` serves all three failures, so a script cannot tell them apart by the number.
    return PointQuery(
        L,
        [&](const Terrain& terrain, const KSL::Point& p) {
            return LuaReturnInt(L, terrain.IsPointInBounds(p) ? static_cast<int32_t>(value(terrain, p)) : outside);
        },
        [&] { return LuaReturnInt(L, outside); });
}

template <class Test>
int InMapTest(lua_State* L, Test test)
{
    // The bounds test stands first in the && so that `test` never sees a point outside the map;
    // IsForcedImpassable relies on this when it turns the point into grid indices.
    return PointQuery(
        L,
        [&](const Terrain& terrain, const KSL::Point& p) {
            return LuaReturnBool(L, terrain.IsPointInBounds(p) && test(terrain, p));
        },
        [&] { return LuaReturnBool(L, false); });
}

int GetHeight(lua_State* L)
{
    return InMapQuery(
        L, [](const Terrain& t, const KSL::Point& p) { return t.GetHeight(p); }, 0);
}

int GetWaterHeight(lua_State* L)
{
    return InMapQuery(
        L, [](const Terrain& t, const KSL::Point& p) { return t.GetWaterHeight(p); }, 0);
}

int GetSurfaceHeight(lua_State* L)
{
    return InMapQuery(
        L, [](const Terrain& t, const KSL::Point& p) { return t.GetSurfaceHeight(p); }, 0);
}

// The member function is a template argument, so the land's normal and the surface's share the
// bounds check, the scaling and the fallback.
template <void (Terrain::*Normal)(const KSL::Point&, float[3]) const>
int NormalQuery(lua_State* L)
{
    return PointQuery(
        L,
        [&](const Terrain& terrain, const KSL::Point& p) {
            if (!terrain.IsPointInBounds(p))
                return LuaReturnPoint(L, kUpNormal);
            float n[3];
            (terrain.*Normal)(p, n);
            // Scripts get whole numbers, so each part is scaled by 100 and cut towards zero. The
            // 0.1 lifts products that rounding left just under a whole number: 0.99999 gives
            // 100.099 and so 100, where it would otherwise be 99. For negative parts it works
            // towards zero: -0.5 gives -49.9 and so -49.
            return LuaReturnPoint(L, KSL::Point(static_cast<int32_t>(n[0] * 100.0f + 0.1f),
                                                static_cast<int32_t>(n[1] * 100.0f + 0.1f),
                                                static_cast<int32_t>(n[2] * 100.0f + 0.1f)));
        },
        [&] { return LuaReturnPoint(L, kUpNormal); });
}

int IsVerticalTerrain(lua_State* L)
{
    return InMapTest(L, [](const Terrain& t, const KSL::Point& p) {
        float n[3];
        t.GetNormal(p, n);
        // The steeper the ground, the smaller the upward part of its normal. With a threshold of
        // 0.5, a part of 0.3 counts as vertical and 0.8 does not; with the default of 0 only a
        // normal with no upward part passes. The variable is read on each call, so a changed
        // setting takes effect at once.
        return std::fabs(n[2]) <= s_verticalTextureZThreshold;
    });
}

int IsPointUnderWater(lua_State* L)
{
    return InMapTest(L, [](const Terrain& t, const KSL::Point& p) { return t.IsUnderWater(p); });
}

int IsOceanWater(lua_State* L)
{
    return InMapTest(L, [](const Terrain& t, const KSL::Point& p) { return t.IsOceanWater(p); });
}

int IsRoad(lua_State* L)
{
    // The road test takes only the point and not the terrain, but it still goes through InMapTest
    // for the bounds check and the false answer without a map.
    return InMapTest(L, [](const Terrain&, const KSL::Point& p) { return IsRoadAtPoint(p); });
}

int IsForcedImpassable(lua_State* L)
{
    return InMapTest(L, [](const Terrain& t, const KSL::Point& p) {
        // The grid is addressed by row and then column, so y comes before x. With a cell side of
        // 100, the point (250, 1030) would read row 10, column 2.
        return t.GetGrid(Terrain::kForcedImpassable)
            ->Get(uint32_t(p.y / Terrain::kPassCell), uint32_t(p.x / Terrain::kPassCell));
    });
}

int IsWaterInRange(lua_State* L)
{
    KSL::Point* point = nullptr;
    int32_t radius = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Point, Int>(L, point, radius);
    if (read.error)
        return ReportBool(L, read.error, false);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, kNoTerrain, false);
    // The centre is passed on without a bounds check, unlike in the InMapTest functions.
    return LuaReturnBool(L, terrain->IsWaterInRange(*point, radius));
}

int GetTerrainType(lua_State* L)
{
    KSL::Point* point = nullptr;
    bool visible = false;
    // The flag is optional: with one argument `visible` keeps its false.
    const LuaArgs::Result read = lua_gettop(L) >= 2
                                     ? LuaArgs::Read<false, Point, LuaArgs::Token::Bool>(L, point, visible)
                                     : LuaArgs::Read<false, Point>(L, point);
    if (read.error)
        return ReportInt(L, read.error, 0);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportInt(L, kNoTerrain, 0);
    return LuaReturnInt(L, terrain->IsPointInBounds(*point) ? terrain->GetTerrainTypeAtPoint(*point, visible) : 0);
}

// Finds where the segment from a to b meets the ground. If the ends lie on opposite sides of it, a
// ray is cast between them; in all other cases, and when the ray misses, the answer is the ground
// point at the end that is nearer to the ground.
int GetIntersection(lua_State* L)
{
    KSL::Point *a = nullptr, *b = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<false, Point, Point>(L, a, b);
    if (read.error)
        return ReportNothing(L, read.error);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoTerrain(L);
    const int32_t ha = static_cast<int32_t>(terrain->GetHeight(*a));
    const int32_t hb = static_cast<int32_t>(terrain->GetHeight(*b));
    // How far each end lies above the ground, negative when below. The subtraction is done in 64
    // bits because two far apart 32-bit values could overflow.
    const int64_t da = int64_t(a->z) - ha, db = int64_t(b->z) - hb;
    // The product is negative only with one end above and one below: 500 over ground at 300 and
    // 100 over ground at 250 give 200 * -150. An end exactly on the ground gives 0 and goes to the
    // fallback. So does a vertical segment, whose crossing is simply the ground height at its x
    // and y.
    if (da * db < 0 && (a->x != b->x || a->y != b->y)) {
        // The ray starts at the end above the ground. Neither difference can be 0 here, so da < 1
        // means that a is the lower end.
        const KSL::Point& from = da < 1 ? *b : *a;
        const KSL::Point& to = da < 1 ? *a : *b;
        const float origin[3] = {float(from.x), float(from.y), float(from.z)};
        // The whole step between the ends, not normalised, and widened before subtracting for the
        // same reason as the differences above.
        const float direction[3] = {float(int64_t(to.x) - from.x), float(int64_t(to.y) - from.y),
                                    float(int64_t(to.z) - from.z)};
        const RayHit hit = terrain->IntersectRay(origin, direction);
        if (hit.hit)
            return LuaReturnPoint(L, KSL::Point(static_cast<int32_t>(hit.point[0]), static_cast<int32_t>(hit.point[1]),
                                                static_cast<int32_t>(hit.point[2])));
    }
    // Compares the distances by size, not sign: 200 and -150 choose b. A tie goes to b as well.
    // The z is replaced by the ground's height there.
    const bool nearerA = std::llabs(da) < std::llabs(db);
    return LuaReturnPoint(L, nearerA ? KSL::Point(a->x, a->y, ha) : KSL::Point(b->x, b->y, hb));
}

// The area statistics of the square of half side `half` around a point; 0 after an error.
template <class Pick>
int AreaQuery(lua_State* L, bool withWater, Pick pick)
{
    KSL::Point* point = nullptr;
    int32_t half = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Point, Int>(L, point, half);
    if (read.error)
        return ReportInt(L, read.error, 0);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportInt(L, kNoTerrain, 0);
    // The statistics are computed together and `pick` takes one of them, so a script that asks for
    // lowest, highest and average pays for three passes.
    return LuaReturnInt(L, pick(terrain->GetAreaHeights(*point, half, withWater)));
}

int GetAreaHeight(lua_State* L)
{
    return AreaQuery(L, false, [](const Terrain::AreaHeights& a) { return int32_t(a.average); });
}

int GetAreaHeightMin(lua_State* L)
{
    return AreaQuery(L, false, [](const Terrain::AreaHeights& a) { return int32_t(a.lowest); });
}

int GetAreaHeightMax(lua_State* L)
{
    return AreaQuery(L, false, [](const Terrain::AreaHeights& a) { return int32_t(a.highest); });
}

int GetAreaSurfaceMax(lua_State* L)
{
    // The only one of the area functions that counts water, so over a lake it can exceed
    // GetAreaHeightMax for the same square.
    return AreaQuery(L, true, [](const Terrain::AreaHeights& a) { return int32_t(a.highest); });
}

int GetAreaHeightRange(lua_State* L)
{
    // Both ends are cut to whole numbers before the subtraction, so the range equals
    // GetAreaHeightMax less GetAreaHeightMin for the same square.
    return AreaQuery(L, false, [](const Terrain::AreaHeights& a) { return int32_t(a.highest) - int32_t(a.lowest); });
}

int IsPassable(lua_State* L)
{
    KSL::Point* point = nullptr;
    int32_t pfClass = 0;
    // Without a second argument the pathfinding class is 0.
    const LuaArgs::Result read = lua_gettop(L) >= 2 ? LuaArgs::Read<false, Point, Int>(L, point, pfClass)
                                                    : LuaArgs::Read<false, Point>(L, point);
    if (read.error)
        return ReportBool(L, read.error, false);
    Realm* realm = TerrainRealm();
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, kNoTerrain, false);
    uint32_t flags = 0;
    // The class is turned into the flags that the terrain tests cells against. This comes before
    // the bounds check, so an unknown class is reported even for a point outside the map.
    if (!realm->GetPathfinders() || !realm->GetPathfinders()->GetPassFlags(pfClass, flags))
        return ReportBool(L, "the realm's pathfinding settings have no such class", false);
    return LuaReturnBool(L, terrain->IsPointInBounds(*point) && terrain->IsPassable(*point, flags));
}

int GetLowestWaterLevel(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportInt(L, kNoTerrain, -1);
    // Means both "none found yet" and the final answer for a map without water. It cannot be
    // mistaken for a level: the land heights are unsigned and water counts only when above them,
    // so a level found is at least 1.
    int32_t lowest = -1;
    const uint16_t* heights = terrain->Heights();
    for (int32_t j = 0; j < terrain->PointsDown(); ++j)
        for (int32_t i = 0; i < terrain->PointsAcross(); ++i) {
            const KSL::Point p(i * Terrain::kHeightCell, j * Terrain::kHeightCell, 0);
            const int32_t water = static_cast<int32_t>(terrain->GetWaterHeight(p));
            // Water below or level with the land is not visible and is skipped. Land and water of
            // 100/120, 90/95 and 130/80 give 120, then 95, and the 80 is passed over. The heights
            // lie row by row, hence the index j * across + i.
            if (heights[size_t(j) * size_t(terrain->PointsAcross()) + size_t(i)] < water &&
                (lowest < 0 || water < lowest))
                lowest = water;
        }
    return LuaReturnInt(L, lowest);
}

int HashTerrain(lua_State* L)
{
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoTerrain(L);
    uint32_t land = 0, road = 0;
    LandAndRoadHashes(*terrain, land, road);
    // Each hash keeps its 32 bits but reaches the script signed, so 0xFFFFFFFF appears as -1. The
    // order land, road, heights is what callers unpack.
    lua_pushinteger(L, static_cast<int32_t>(land));
    lua_pushinteger(L, static_cast<int32_t>(road));
    lua_pushinteger(L, static_cast<int32_t>(terrain->HashHeights()));
    return 3;
}

int DumpMemoryUsed(lua_State* L)
{
    if (Terrain* terrain = CurrentTerrain())
        terrain->ReportMemory();
    else
        return NoTerrain(L);
    return 0;
}

// Names that share a constant change together: pass and road tiles both use kPassCell, height and
// type tiles both kHeightCell. There is no closing null entry, since the span carries the count.
const luaL_Reg kQueries[] = {
    {"GameUnitsInMeter", Constant<100>},
    {"PassTileSize", Constant<Terrain::kPassCell>},
    {"RoadTileSize", Constant<Terrain::kPassCell>},
    {"HeightTileSize", Constant<Terrain::kHeightCell>},
    {"TypeTileSize", Constant<Terrain::kHeightCell>},
    {"WaterTileSize", Constant<Terrain::kWaterCell>},
    {"GetMapWidth", GetMapWidth},
    {"GetMapHeight", GetMapHeight},
    {"GetMapSize", GetMapSize},
    {"GetGrassMapWidth", GetGrassMapWidth},
    {"GetGrassMapHeight", GetGrassMapHeight},
    {"GetGrassMapSize", GetGrassMapSize},
    {"IsPointInBounds", IsPointInBounds},
    {"GetHeight", GetHeight},
    {"GetWaterHeight", GetWaterHeight},
    {"GetSurfaceHeight", GetSurfaceHeight},
    {"GetTerrainNormal", NormalQuery<&Terrain::GetNormal>},
    {"GetSurfaceNormal", NormalQuery<&Terrain::GetSurfaceNormal>},
    {"IsVerticalTerrain", IsVerticalTerrain},
    {"IsPointUnderWater", IsPointUnderWater},
    {"IsOceanWater", IsOceanWater},
    {"IsWaterInRange", IsWaterInRange},
    {"GetTerrainType", GetTerrainType},
    {"GetIntersection", GetIntersection},
    {"GetAreaHeight", GetAreaHeight},
    {"GetAreaHeightMin", GetAreaHeightMin},
    {"GetAreaHeightMax", GetAreaHeightMax},
    {"GetAreaSurfaceMax", GetAreaSurfaceMax},
    {"GetAreaHeightRange", GetAreaHeightRange},
    {"IsPassable", IsPassable},
    {"IsRoad", IsRoad},
    {"IsForcedImpassable", IsForcedImpassable},
    {"GetLowestWaterLevel", GetLowestWaterLevel},
    {"HashTerrain", HashTerrain},
    {"DumpMemoryUsed", DumpMemoryUsed},
};

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const luaL_Reg> TerrainQueryFunctions()
{
    return kQueries;
}

} // namespace KGE
