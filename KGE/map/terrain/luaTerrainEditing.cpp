// The terrain table's editing: height and water circles, water levels, underwater edges, types,
// passability recomputation and the request for a new realm.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KSL/core/crWrapInt.h"

#include <algorithm>
#include <cmath>

namespace KGE {

namespace {

using LuaArgs::Token::Int;
using LuaArgs::Token::Point;

// While this is null, SetNewRealmTerrain still answers the size but requests nothing.
NewRealmRequester s_newRealmRequester = nullptr;

// In height units below the water surface, for a script that names no depth.
constexpr int32_t kDefaultEdgeDepth = 10;

KSL::Box WholeMap(const Terrain& terrain)
{
    return KSL::Box(KSL::Point(0, 0, 0), KSL::Point(terrain.Width(), terrain.Height(), 0));
}

int NoTerrainHere(lua_State* L)
{
    LuaReportError(L, kNoTerrain, 1);
    return 0;
}

// What an edit answers after an argument error or without a terrain.
enum class OnError { kNothing, kZero, kFalse };

// Reads the arguments; on an error or without a terrain reports and returns the error result. The
// edit runs under the locks of height writes.
template <class... Kinds, class Edit>
int Editing(lua_State* L, OnError onError, Edit edit, typename Kinds::Out&... outs)
{
    // The edits capture the same variables by reference that are passed as outs, so this read must
    // come before the edit runs. An argument error takes precedence over a missing terrain.
    const LuaArgs::Result read = LuaArgs::Read<false, Kinds...>(L, outs...);
    const char* error = read.error;
    Terrain* terrain = CurrentTerrain();
    if (!error && !terrain)
        error = kNoTerrain;
    if (error) {
        LuaReportError(L, error, 1);
        // These results are for failures only; after a successful read, the edit itself decides
        // how many values the script gets.
        switch (onError) {
        case OnError::kNothing: return 0;
        case OnError::kZero: return LuaReturnInt(L, 0);
        case OnError::kFalse: return LuaReturnBool(L, false);
        }
    }
    // Held until the edit has returned. Edits that also need the type lock take it inside, so the
    // order is height locks first, then the type lock.
    HeightWriteLocks locks;
    return edit(*terrain);
}

// Both height grids, the base first.
void HeightCircleOnBoth(Terrain& terrain, const KSL::Point& centre, int32_t r1, int32_t r2, int32_t height)
{
    terrain.HeightCircle(terrain.Heights(), centre, r1, r2, height);
    terrain.HeightCircle(terrain.VisibleHeights(), centre, r1, r2, height);
}

int SetHeightCircle(lua_State* L)
{
    // Read sets this pointer, and the edit that dereferences it runs only after a read without an
    // error.
    KSL::Point* centre = nullptr;
    int32_t r1 = 0, r2 = 0, h = 0;
    return Editing<Point, Int, Int, Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            HeightCircleOnBoth(terrain, *centre, r1, r2, h);
            return 0;
        },
        centre, r1, r2, h);
}

int ChangeHeightCircle(lua_State* L)
{
    KSL::Point* centre = nullptr;
    int32_t r1 = 0, r2 = 0, change = 0;
    return Editing<Point, Int, Int, Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            // The whole inner disc goes to one height, the average plus the change, rather than
            // each point moving by the change. The average is taken before either grid is written,
            // so both get the same target. An average of 100 with a change of -150 gives -50,
            // which wraps to 65486.
            const int32_t average = terrain.GetAreaHeights(*centre, r1, false).average;
            // The new height is the sum taken as a 16-bit value, as a script's height always is.
            HeightCircleOnBoth(terrain, *centre, r1, r2, static_cast<uint16_t>(KSL::WrapAdd(average, change)));
            return 0;
        },
        centre, r1, r2, change);
}

// The disc of the radius goes to the average of its inner half, blending back to the old heights at
// its edge.
int SmoothHeightCircle(lua_State* L)
{
    KSL::Point* centre = nullptr;
    int32_t r = 0;
    return Editing<Point, Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            // A radius of 1 would halve to 0, so the averaged disc is kept at 1 or more. For r =
            // 500 the average comes from a radius of 250, and the blend then runs from 0 to 500.
            const int32_t average = terrain.GetAreaHeights(*centre, std::max(1, r / 2), false).average;
            HeightCircleOnBoth(terrain, *centre, 0, r, average);
            return 0;
        },
        centre, r);
}

int SetWaterCircle(lua_State* L)
{
    KSL::Point* centre = nullptr;
    int32_t r1 = 0, r2 = 0, h = 0;
    return Editing<Point, Int, Int, Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            // Water has one grid here, so a single call does what HeightCircleOnBoth does for the
            // ground.
            terrain.HeightCircle(terrain.Water(), *centre, r1, r2, h);
            return 0;
        },
        centre, r1, r2, h);
}

int SetWaterLevel(lua_State* L)
{
    int32_t level = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Int>(L, level);
    if (read.error)
        return ReportBool(L, read.error, false);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, kNoTerrain, false);
    HeightWriteLocks locks;
    // The level wraps to 16 bits: -1 fills the grid with 65535.
    std::fill(terrain->Water(), terrain->Water() + terrain->WaterCount(), static_cast<uint16_t>(level));
    return 0;
}

int ScaleHeight(lua_State* L)
{
    int32_t numerator = 0, denominator = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Int, Int>(L, numerator, denominator);
    if (read.error)
        return ReportNothing(L, read.error);
    Terrain* terrain = CurrentTerrain();
    HeightWriteLocks locks;
    // Without a terrain the call does nothing and reports nothing. A false from ScaleHeights is
    // reported as a bad factor.
    if (terrain && !terrain->ScaleHeights(numerator, denominator))
        return ReportNothing(L, "heights scale by a factor of 0 or more over a denominator other than 0");
    return 0;
}

// Rings past the middle of the map are empty: a script's count is cut to the rings there are.
int32_t RingsOnMap(const Terrain& terrain, int32_t rings)
{
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    // Ring k exists while k is at most (w - 1) / 2 and (h - 1) / 2. A map of 9 by 5 points has
    // min(4, 2) + 1 = 3 rings, so a request for 10 gives 3 and a negative one gives 0.
    return std::clamp(rings, 0, std::max(std::min((w - 1) / 2, (h - 1) / 2) + 1, 0));
}

// Visits the height points of ring k: rows k and h-1-k over `columns`, columns k and w-1-k over `rows`.
template <class Visit>
void VisitRing(const Terrain& terrain, int32_t k, int32_t inset, Visit visit)
{
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    if (k < 0 || k > (w - 1) / 2 || k > (h - 1) / 2)
        return;
    // With inset 1 the rows stop at the ring's corners and the columns leave those out, so each
    // point is visited once: on 5 by 5 points, ring 1 has 6 points in rows and 2 in columns. With
    // inset 0 the rows run the full width and points are visited repeatedly, within a ring and
    // across rings, so the visitor must give the same result when repeated.
    for (int32_t i = inset * k; i <= w - 1 - inset * k; ++i) {
        visit(i, k);
        // In the middle ring of an odd height both rows are the same one: h = 5 and k = 2 give row
        // 2 twice. The test keeps it to one visit, as the one below does for columns.
        if (h - 1 - k != k)
            visit(i, h - 1 - k);
    }
    for (int32_t j = k + inset; j <= h - 1 - k - inset; ++j) {
        visit(k, j);
        if (w - 1 - k != k)
            visit(w - 1 - k, j);
    }
}

void SetBothHeights(Terrain& terrain, int32_t i, int32_t j, int32_t height)
{
    const size_t at = size_t(j) * size_t(terrain.PointsAcross()) + size_t(i);
    // Heights out of range are held at the ends instead of wrapping, so -20 becomes 0 and not
    // 65516. The indices are not checked and must lie on the grid.
    const auto value = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    terrain.Heights()[at] = value;
    terrain.VisibleHeights()[at] = value;
}

int32_t WaterAtPoint(const Terrain& terrain, int32_t i, int32_t j)
{
    return terrain.GetWaterHeight(KSL::Point(i * Terrain::kHeightCell, j * Terrain::kHeightCell, 0));
}

// SetBothHeights marks nothing itself, so the ring edits call this once after their last ring. It
// covers the whole map, not just the rings.
void InvalidateHeightsAndPassability(Terrain& terrain)
{
    terrain.InvalidateHeightRect(WholeMap(terrain));
    terrain.InvalidatePassRect(WholeMap(terrain));
}

int RaiseUnderwaterEdges(lua_State* L)
{
    int32_t depth = kDefaultEdgeDepth, rings = 1;
    const int given = lua_gettop(L);
    // Arguments that are not given keep the defaults above, and a call with none skips the read
    // altogether.
    const LuaArgs::Result read = given >= 2   ? LuaArgs::Read<false, Int, Int>(L, depth, rings)
                                 : given == 1 ? LuaArgs::Read<false, Int>(L, depth)
                                              : LuaArgs::Result{nullptr, L};
    if (read.error)
        return ReportNothing(L, read.error);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportNothing(L, kNoTerrain);
    // The depth is taken as a 16-bit value, so -1 means 65535 and not a height above the water.
    const int32_t d = static_cast<uint16_t>(depth);
    HeightWriteLocks locks;
    for (int32_t k = 0; k < RingsOnMap(*terrain, rings); ++k)
        VisitRing(*terrain, k, 0, [&](int32_t i, int32_t j) {
            // Ground is only ever raised: with water at 500 and depth 10 the target is 490, so
            // ground at 300 rises to 490 and ground at 495 stays. The test looks at the base grid
            // alone, but a raise writes both grids. A second visit finds the point already at its
            // target, which is why inset 0 works here.
            const int32_t raised = WaterAtPoint(*terrain, i, j) - d;
            if (raised > terrain->Heights()[size_t(j) * size_t(terrain->PointsAcross()) + size_t(i)])
                SetBothHeights(*terrain, i, j, raised);
        });
    InvalidateHeightsAndPassability(*terrain);
    return 0;
}

// With a single ring, that ring lies at the outer depth.
int ComputeUnderwaterTerrainEdgesHeight(lua_State* L)
{
    int32_t rings = 0, outer = 0, inner = 0;
    return Editing<Int, Int, Int>(
        L, OnError::kFalse,
        [&](Terrain& terrain) {
            // In 64 bits: the depths and the ring count are a script's, with any value.
            const int64_t steps = std::max<int64_t>(1, int64_t(rings) - 1);
            // The loop stops at the rings the map has, but steps comes from the count the script
            // asked for, so a small map cuts the slope short instead of squeezing it.
            for (int32_t i = 0; i < RingsOnMap(terrain, rings); ++i) {
                // The depth runs evenly from outer to inner. For 5 rings from 100 to 20, steps is
                // 4 and the rings get 100, 80, 60, 40 and 20.
                const int32_t depth = static_cast<uint16_t>(outer + i * (int64_t(inner) - outer) / steps);
                // The share of the old ground in percent. Rings 0 to 3 take none of it, and from
                // ring 4 it follows the ring number: with 11 rings, ring 4 keeps 40 and ring 10
                // keeps 100, so the last ring meets the untouched ground.
                const int32_t weight = i <= 3 ? 0 : i * 100 / steps;
                // Inset 1 matters here: the result blends in the present ground, so a second visit
                // to a point would change it again.
                VisitRing(terrain, i, 1, [&](int32_t x, int32_t y) {
                    const KSL::Point p(x * Terrain::kHeightCell, y * Terrain::kHeightCell, 0);
                    // Points at or above the water surface are left alone. With surface 500, depth
                    // 50, ground 300 and weight 40, the new height is 60 * 450 / 100 + 40 * 300 /
                    // 100 = 270 + 120 = 390.
                    const int32_t ground = terrain.GetHeight(p), surface = terrain.GetWaterHeight(p);
                    if (ground < surface)
                        SetBothHeights(terrain, x, y,
                                       (100 - weight) * std::max(surface - depth, 0) / 100 + weight * ground / 100);
                });
            }
            InvalidateHeightsAndPassability(terrain);
            return 0;
        },
        rings, outer, inner);
}

int SetTerrainType(lua_State* L)
{
    KSL::Point* point = nullptr;
    int32_t type = 0;
    return Editing<Point, Int>(
        L, OnError::kZero,
        [&](Terrain& terrain) {
            // The lock is taken here because the cell is written directly. A point outside the map
            // is ignored without an error, and only the grid from Types() changes.
            std::lock_guard lock(terrain.TypeLock());
            if (terrain.IsPointInBounds(*point))
                terrain.Types()[size_t(point->y / Terrain::kHeightCell) * size_t(terrain.TypeCellsAcross()) +
                                size_t(point->x / Terrain::kHeightCell)] = static_cast<uint8_t>(type);
            return 0;
        },
        point, type);
}

int SetTypeCircle(lua_State* L)
{
    KSL::Point* centre = nullptr;
    int32_t radius = 0, flat = 0, steep = 0;
    // The argument count picks the form: a fourth argument turns on the choice by slope, otherwise
    // the one type given, read into flat, covers the whole circle.
    if (lua_gettop(L) >= 4)
        return Editing<Point, Int, Int, Int>(
            L, OnError::kNothing,
            [&](Terrain& terrain) {
                // The circle methods take the type lock themselves, so unlike SetTerrainType and
                // ClearType this edit does not hold it.
                terrain.SetTypeInCircleBySlope(radius, *centre, static_cast<uint8_t>(flat),
                                               static_cast<uint8_t>(steep));
                return 0;
            },
            centre, radius, flat, steep);
    return Editing<Point, Int, Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            terrain.SetTypeInCircle(*centre, radius, static_cast<uint8_t>(flat));
            return 0;
        },
        centre, radius, flat);
}

int ClearType(lua_State* L)
{
    int32_t type = 0;
    return Editing<Int>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            // One lock spans both fills, so whoever holds it next finds the two grids in
            // agreement. The type keeps its low 8 bits, so 256 clears to 0.
            std::lock_guard lock(terrain.TypeLock());
            std::fill(terrain.Types(), terrain.Types() + terrain.TypeCount(), static_cast<uint8_t>(type));
            std::fill(terrain.VisibleTypes(), terrain.VisibleTypes() + terrain.TypeCount(), static_cast<uint8_t>(type));
            terrain.InvalidateTypeRect(WholeMap(terrain));
            return 0;
        },
        type);
}

int RemapType(lua_State* L)
{
    std::map<int32_t, int32_t> pairs;
    return Editing<LuaArgs::Token::MapIntInt>(
        L, OnError::kNothing,
        [&](Terrain& terrain) {
            TerrainTypeRemap mapping;
            // Keys narrow to 8 bits and may then coincide. The pairs come in ascending order, so
            // with keys 1 and 257 the value of 257 wins.
            for (const auto& [key, value] : pairs)
                mapping[static_cast<uint8_t>(key)] = static_cast<uint8_t>(value);
            terrain.RemapTypes(mapping);
            return 0;
        },
        pairs);
}

int RemapTerrain(lua_State* L)
{
    int32_t position = 0, record = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Int, Int>(L, position, record);
    if (read.error)
        return ReportNothing(L, read.error);
    // Changes which record a stored number shows, while RemapType rewrites the stored numbers. No
    // terrain is needed, and a pair outside the table changes nothing there.
    g_TerrainTypes.Remap(position, record);
    MarkTerrainLayersChanged();
    return 0;
}

int ResetTerrains(lua_State*)
{
    g_TerrainTypes.ResetOrder();
    MarkTerrainLayersChanged();
    return 0;
}

// The functions over the whole terrain without arguments.
template <void (*Whole)(Terrain&)>
int WholeTerrain(lua_State* L)
{
    // The operation is a template argument, so each instance is a plain function that fits into a
    // luaL_Reg entry.
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportNothing(L, kNoTerrain);
    Whole(*terrain);
    return 0;
}

// Gives RebuildPassability, which also wants a box, the signature WholeTerrain takes.
void RebuildWholeMap(Terrain& terrain)
{
    RebuildPassability(terrain, WholeMap(terrain));
}

// Only marks the area as changed; nothing is recomputed by this call.
void RefreshPassDrawing(Terrain& terrain)
{
    terrain.InvalidatePassRect(WholeMap(terrain));
}

int CalcDeepWaterPass(lua_State* L)
{
    int32_t distance = 0;
    return Editing<Int>(
        L, OnError::kFalse,
        [&](Terrain& terrain) {
            // The script's distance is divided down to whole passability cells, so one shorter
            // than a cell becomes 0.
            RecomputeDeepWater(terrain, distance / Terrain::kPassCell);
            return 0;
        },
        distance);
}

// Over the box given as the only argument, else over the whole map.
template <void (*Operation)(Terrain&, const KSL::Box&)>
int GrassInBox(lua_State* L)
{
    // Stays null unless there is exactly one argument, and null then selects the whole map.
    KSL::Box* box = nullptr;
    if (lua_gettop(L) == 1) {
        const LuaArgs::Result read = LuaArgs::Read<true, LuaArgs::Token::Box>(L, box);
        if (read.error)
            return ReportNothing(L, read.error);
    }
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportNothing(L, kNoTerrain);
    Operation(*terrain, box ? *box : WholeMap(*terrain));
    return 0;
}

int GetGrassClassList(lua_State* L)
{
    const std::vector<KSL::StrID>& classes = GrassClasses();
    lua_createtable(L, static_cast<int>(classes.size()), 0);
    for (size_t i = 0; i < classes.size(); ++i) {
        // An empty class leaves a hole, so each name stays at its class index plus one. Scripts
        // therefore cannot rely on the length operator to count the classes.
        if (classes[i] == KSL::StrID())
            continue;
        lua_pushstring(L, classes[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int GetGrassVector(lua_State* L)
{
    int32_t x = 0, y = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, Int, Int>(L, x, y);
    if (read.error)
        return ReportNothing(L, read.error);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoTerrainHere(L);
    std::vector<uint32_t> records;
    // A tile outside the grass map answers an empty table, not an error.
    if (x >= 0 && y >= 0 && x < terrain->GrassTilesAcross() && y < terrain->GrassTilesDown()) {
        // The records are copied under the lock, which is released before the sorting and the Lua
        // calls.
        std::lock_guard lock(g_GrassLock);
        records = terrain->GrassTile(x, y);
    }
    // Sorting makes the answer independent of the order in which the tile stores its records.
    std::sort(records.begin(), records.end());
    lua_createtable(L, static_cast<int>(records.size()), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        // Records with the top bit set reach the script as negative numbers; the cast in
        // PlaceGrassVector turns them back into the same 32 bits.
        lua_pushinteger(L, static_cast<int32_t>(records[i]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Records saved with their class names go back into a tile, renumbered by the current class list.
int PlaceGrassVector(lua_State* L)
{
    if (lua_gettop(L) < 4 || !lua_isnumber(L, 1) || !lua_isnumber(L, 2))
        return 0;
    // The 8-bit casts rule out negative coordinates, so only the upper ends need a test below. A
    // coordinate of 256 wraps to 0.
    const int32_t x = static_cast<uint8_t>(lua_tointeger(L, 1)), y = static_cast<uint8_t>(lua_tointeger(L, 2));
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return NoTerrainHere(L);
    if (x >= terrain->GrassTilesAcross() || y >= terrain->GrassTilesDown())
        return ReportNothing(L, "the grass tile lies outside the grass map");
    int recordCount = 0, nameCount = 0;
    // Both lengths are checked before an entry is read, so a bad list leaves the tile as it was.
    // An argument that is not a table counts as an empty list.
    if ((lua_istable(L, 3) && !LuaArgs::ListLength(L, 3, recordCount)) || (lua_istable(L, 4) && !LuaArgs::ListLength(L, 4, nameCount)))
        return ReportNothing(L, LuaArgs::kListLengthCountsHoles);
    std::vector<uint32_t> records;
    if (lua_istable(L, 3))
        for (int i = 1; i <= recordCount; ++i) {
            lua_rawgeti(L, 3, i);
            records.push_back(static_cast<uint32_t>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
    std::vector<KSL::StrID> names;
    if (lua_istable(L, 4))
        for (int i = 1; i <= nameCount; ++i) {
            lua_rawgeti(L, 4, i);
            const char* name = lua_tostring(L, -1);
            // The name is copied before the pop, while Lua still holds its text. An entry without
            // text still takes a place, because the records refer to names by their position in
            // the list.
            names.emplace_back(name ? name : "");
            lua_pop(L, 1);
        }
    // The renumbering must come before the store, since the saved records count by the saved name
    // list and not by the current classes.
    GrassInfo::RemapTileRecords(records, GrassInfo::BuildRemap(names));
    GrassInfo::SetTileRecords(*terrain, x, y, std::move(records));
    return 0;
}

int SetNewRealmTerrain(lua_State* L)
{
    KSL::Point* size = nullptr;
    NewRealmTerrain request;
    const char* texts[4] = {};
    const LuaArgs::Result read = LuaArgs::Read<false, Point, Int, Int, LuaArgs::Token::Str, LuaArgs::Token::Str,
                                               LuaArgs::Token::Str, LuaArgs::Token::Str>(
        L, size, request.first, request.second, texts[0], texts[1], texts[2], texts[3]);
    if (read.error)
        return ReportNothing(L, read.error);
    request.size = *size;
    request.width = NewRealmPoints(size->x);
    request.height = NewRealmPoints(size->y);
    // Checked before the requester is called, so it is not handed a size the terrain cannot have.
    if (!Terrain::IsValidSize(request.width, request.height))
        return ReportNothing(L, "a new realm has 2 to 2049 terrain points each way");
    // Copied into strings, so the request owns its texts and does not depend on Lua keeping them.
    for (int i = 0; i < 4; ++i)
        request.texts[i] = texts[i];
    if (s_newRealmRequester)
        s_newRealmRequester(request);
    lua_pushinteger(L, request.width);
    lua_pushinteger(L, request.height);
    return 2;
}

// Has no closing null entry, because it is handed out as a span; RegisterTerrainLua adds one after
// joining the families.
const luaL_Reg kEditing[] = {
    {"SetHeightCircle", SetHeightCircle},
    {"ChangeHeightCircle", ChangeHeightCircle},
    {"SmoothHeightCircle", SmoothHeightCircle},
    {"SetWaterCircle", SetWaterCircle},
    {"SetWaterLevel", SetWaterLevel},
    {"ScaleHeight", ScaleHeight},
    {"RaiseUnderwaterEdges", RaiseUnderwaterEdges},
    {"ComputeUnderwaterTerrainEdgesHeight", ComputeUnderwaterTerrainEdgesHeight},
    {"SetTerrainType", SetTerrainType},
    {"SetTypeCircle", SetTypeCircle},
    {"ClearType", ClearType},
    {"RemapType", RemapType},
    {"RemapTerrain", RemapTerrain},
    {"ResetTerrains", ResetTerrains},
    {"RebuildPassability", WholeTerrain<RebuildWholeMap>},
    {"CalcWaterPass", WholeTerrain<RecomputeUnwadeableWater>},
    {"CalcDeepWaterPass", CalcDeepWaterPass},
    {"CreateImpassableGuardingArea", WholeTerrain<GuardMapBorder>},
    {"UpdateTerrainDebugDraw", WholeTerrain<RefreshPassDrawing>},
    {"PackGrass", GrassInBox<GrassInfo::PackObjectsInRect>},
    {"UnpackGrass", GrassInBox<GrassInfo::PlaceObjectsInRect>},
    {"GetGrassClassList", GetGrassClassList},
    {"GetGrassVector", GetGrassVector},
    {"PlaceGrassVector", PlaceGrassVector},
    {"SetNewRealmTerrain", SetNewRealmTerrain},
};

} // namespace

// Replaces the earlier requester, and null turns the requests off.
void SetNewRealmRequester(NewRealmRequester requester)
{
    s_newRealmRequester = requester;
}

int32_t NewRealmPoints(int32_t meters)
{
    // Sizes beyond any map are held where the product still fits.
    constexpr int32_t kLimit = 1000000;
    // The count is negated so that the floor below rounds the cells up. For 100 meters this is
    // -10000, q is -50, p is 65, and the floor of 65 / 16 is 4, which gives 4 * 16 + 1 = 65
    // points.
    const auto cells = static_cast<int32_t>(static_cast<float>(std::clamp(meters, -kLimit, kLimit)) * -100.0f);
    // The division drops a partial cell before the rounding: 33 meters are 16.5 cells, count as 16
    // and give 17 points, the same as 32 meters.
    const int32_t q = cells / 200;
    const int32_t p = 15 - q;
    // A floor, not a truncation, matters for negative sizes: -32 meters give p = -1 and -15
    // points, where truncation would give 1. A size of 0 gives 1 point.
    return static_cast<int32_t>(std::floor(static_cast<double>(p) / 16.0)) * 16 + 1;
}

std::span<const luaL_Reg> TerrainEditingFunctions()
{
    return kEditing;
}

} // namespace KGE
