/*
 * Gives Lua scripts byte-grid prefabs and the map generation functions that go with them. A prefab
 * is decoded from text into userdata, and its bytes are stamped, turned, onto the terrain's type
 * maps where a region grid allows it. Objects listed in a Lua table are placed by a chance read
 * from the same kind of grid. The ramp and cliff functions check their arguments and pass the
 * grids on. RegisterPrefabLua ties these to a Lua state, while the rasterizer and the chance
 * function work without one.
 */
#include "EDIT/mapgen/edPrefabScript.h"

#include "EDIT/mapgen/edCliffPlacement.h"
#include "EDIT/mapgen/edRampGeneration.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/grids/geFloatGrid.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crText.h"
#include "KSL/core/crTiming.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crRandom.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace KGE {

namespace {

constexpr char kPrefabType[] = "KGE.prefab";
// Larger byte grids are refused: their sizes come from scripts.
constexpr int64_t kMaxPrefabCells = int64_t(1) << 26;

// The payload of the Lua userdata. It owns bytes, an array from new[], which LuaPrefabGC deletes;
// null means already released.
struct PrefabData {
    uint8_t* bytes;
    int64_t count;
};

// luaL_argerror does not return, so callers get a prefab with its bytes present. The second check
// matters because a script can reach __gc as a method and release the bytes while it still holds
// the value.
PrefabData* LuaCheckPrefab(lua_State* L, int index)
{
    auto* prefab = static_cast<PrefabData*>(LuaToUserdataByName(L, index, kPrefabType));
    if (!prefab)
        luaL_argerror(L, index, "'prefab' expected");
    if (!prefab->bytes)
        luaL_argerror(L, index, "'prefab' data is empty");
    return prefab;
}

// A non-zero result from GetPoint means that the argument is no point. The error leaves the
// function, so callers need no null check.
KSL::Point* CheckPoint(lua_State* L, int index)
{
    KSL::Point* point = nullptr;
    if (LuaArgs::GetPoint(L, index, point))
        luaL_argerror(L, index, "'point' expected");
    return point;
}

Terrain* SessionTerrain()
{
    IRealm* realm = GameObject::GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

int LuaPrefabGC(lua_State* L)
{
    auto* prefab = static_cast<PrefabData*>(LuaToUserdataByName(L, 1, kPrefabType));
    if (!prefab)
        return 0;
    delete[] prefab->bytes;
    // Cleared so that a second run deletes null, which does nothing, and later use raises the
    // error in LuaCheckPrefab.
    prefab->bytes = nullptr;
    return 0;
}

// A grid of size.x * size.y bytes decoded from the text, zero beyond what the text holds.
int PrefabCreate(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const KSL::Point* size = CheckPoint(L, 2);
    // Multiplied in 64 bits, as 65536 x 65536 would overflow 32. Each side is tested as well,
    // since two negative ones give a positive product.
    const int64_t count = int64_t(size->x) * size->y;
    if (size->x <= 0 || size->y <= 0 || count > kMaxPrefabCells)
        luaL_argerror(L, 2, "the size must be positive and not too large");
    // The userdata comes before the array: a Lua error raised by this allocation would otherwise
    // leave the array without an owner.
    auto* prefab = static_cast<PrefabData*>(LuaNewUserdataByName(L, sizeof(PrefabData), kPrefabType));
    prefab->bytes = new uint8_t[size_t(count)]();
    prefab->count = count;
    KSL::Base64Decode(text, prefab->bytes, int(count));
    return 1;
}

int ApplyPrefabTerrain(lua_State* L)
{
    const PrefabData* prefab = LuaCheckPrefab(L, 1);
    const FloatGrid* regions = LuaCheckGrid(L, 2);
    const float value = float(luaL_checknumber(L, 3));
    const KSL::Point* position = CheckPoint(L, 4);
    const KSL::Point* size = CheckPoint(L, 5);
    const float angle = float(luaL_checknumber(L, 6));
    Terrain* terrain = SessionTerrain();
    // The size may cover fewer cells than the prefab holds, but never more, or the rasterizer
    // would read past its bytes. A bad size ends the call quietly, unlike a bad argument type.
    if (!terrain || size->x <= 0 || size->y <= 0 || int64_t(size->x) * size->y > prefab->count)
        return 0;
    // The region grid is read with the type map's row length: a smaller one is refused.
    if (regions->side < terrain->TypeCellsAcross() || regions->side < terrain->TypeCellsDown())
        return 0;
    // Held while both type maps are written. Nothing here reports the change to the terrain;
    // InvalidateTerrain does so for the whole map, and can follow several stamps at once.
    std::lock_guard lock(terrain->TypeLock());
    RasterizePrefabGrid(*regions, value, prefab->bytes, position->x / Terrain::kHeightCell,
                        position->y / Terrain::kHeightCell, size->x, size->y, angle, terrain->Types(),
                        terrain->VisibleTypes(), terrain->TypeCellsAcross(), terrain->TypeCellsDown());
    return 0;
}

int InvalidateTerrain(lua_State*)
{
    // The box's far corner is the last point on the map, hence the minus one.
    if (Terrain* terrain = SessionTerrain())
        terrain->InvalidateTypeRect(KSL::Box({0, 0, KSL::Point::NoHeight},
                                             {terrain->Width() - 1, terrain->Height() - 1, KSL::Point::NoHeight}));
    return 0;
}

// Places the listed objects inside the area, turned by `angle` and moved by `offset`, each with
// the chance the region grid gives it. Stops quietly at the first element without a point.
int PrefabApply(lua_State* L)
{
    // Each element of the list is a table of point, axis, angle, scale and class name, in that
    // order. Arguments of the wrong kind mostly end the call without an error.
    KSL_TIMING_HOOK("PrefabApply");
    if (!lua_istable(L, 1) || !lua_isuserdata(L, 2) || !lua_isuserdata(L, 3) || !lua_isnumber(L, 4) ||
        !lua_isuserdata(L, 5) || !lua_isnumber(L, 6))
        return 0;
    KSL::Box* area = nullptr;
    KSL::Point* offset = nullptr;
    if (LuaArgs::GetBox(L, 2, area) || LuaArgs::GetPoint(L, 3, offset))
        return 0;
    const int32_t angle = int32_t(lua_tointeger(L, 4));
    const FloatGrid* regions = LuaCheckGrid(L, 5);
    const int32_t region = int32_t(lua_tointeger(L, 6));
    IRealm* realm = GameObject::GetRealm();
    Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain)
        return 0;
    int count = 0;
    if (!LuaArgs::ListLength(L, 1, count))
        return LuaReportError(L, LuaArgs::kListLengthCountsHoles, 1), 0;
    // The loop below leaves by break, not return, so that ResumePassEdits is reached with the
    // state saved here.
    const bool suspended = realm->SuspendPassEdits();
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, i);
        const int element = lua_gettop(L);
        // Leaves the field on the stack and returns its index. The values stay there until the
        // element is done, which keeps the class name's string alive while the object is created;
        // lua_settop then drops them together with the element.
        const auto field = [&](int n) {
            lua_rawgeti(L, element, n);
            return lua_gettop(L);
        };
        KSL::Point *p = nullptr, *axis = nullptr;
        if (!lua_istable(L, element) || LuaArgs::GetPoint(L, field(1), p)) {
            lua_settop(L, element - 1);
            break;
        }
        const KSL::Point q = p->Rotate(angle) + *offset;
        // The area is tested against the point as listed, before turning and moving, and the map's
        // bounds against the point where the object would stand.
        bool place = area->Contains2D(*p) && terrain->IsPointInBounds(q);
        if (place) {
            const int32_t chance = GetPrefabPlaceChance(*regions, q, region);
            // The chance is 0, 25, 50, 75 or 100. The two ends are settled without a draw, and
            // without a generator an object with a chance above 0 is placed.
            place = chance > 0 && (chance == 100 || !KSL::g_pRandom || KSL::g_pRandom->Range(0, 100) <= chance);
        }
        if (place) {
            int32_t objectAngle = 0, scale = 0;
            const char* className = nullptr;
            {
                KSL_TIMING_HOOK("PrefabApply - Lua Travesty");
                // The axis is looked at only for objects that passed the chance, so an element
                // without one ends the loop only if it was about to be placed.
                if (LuaArgs::GetPoint(L, field(2), axis)) {
                    lua_settop(L, element - 1);
                    break;
                }
                // lua_tointeger reads a missing angle or scale as 0.
                objectAngle = int32_t(lua_tointeger(L, field(3)));
                scale = int32_t(lua_tointeger(L, field(4)));
                className = lua_tostring(L, field(5));
            }
            KSL_TIMING_HOOK("PrefabApply - PlaceObject");
            KSL::Point newAxis;
            int32_t newAngle = 0;
            // Joins the object's own turn about its axis with the prefab's turn about the vertical
            // into a single axis and angle.
            KSL::CombineAxisAngleDeg(objectAngle, angle, newAxis, newAngle, *axis, KSL::Point(0, 0, 4096));
            // An unknown class places nothing.
            if (GameObject* object = className ? GameObject::Create(KSL::StrID(className), q) : nullptr) {
                // Read once, so that axis and angle are set for the same moment.
                const int32_t time = object->GetTime();
                object->SetAxis(newAxis.x, newAxis.y, newAxis.z, time, 0);
                object->SetAngleDeg(newAngle, time, 0);
                object->SetScale(scale);
                object->SetFlags(gofPermanent);
                object->SetPosImmediate(q);
            }
        }
        lua_settop(L, element - 1);
    }
    realm->ResumePassEdits(suspended);
    return 0;
}

// The later grids of a call must have the first one's side.
void CheckSameSide(lua_State* L, const FloatGrid& first, const FloatGrid& other, int index)
{
    // The grids are indexed with one common side. PlaceCliffs, for one, copies side * side values
    // from the directions using the side of the cliffs.
    if (other.side != first.side)
        luaL_argerror(L, index, "the size of second grid must be the same as the first");
}

int LuaCalculateRamps(lua_State* L)
{
    const FloatGrid* directions = LuaCheckGrid(L, 1);
    const FloatGrid* heights = LuaCheckGrid(L, 2);
    CheckSameSide(L, *directions, *heights, 2);
    return LuaReturnGrid(L, CalculateRamps(*directions, *heights));
}

int LuaGenerateRamp(lua_State* L)
{
    const FloatGrid* heights = LuaCheckGrid(L, 1);
    const FloatGrid* seeds = LuaCheckGrid(L, 2);
    const FloatGrid* mask = LuaCheckGrid(L, 3);
    CheckSameSide(L, *heights, *seeds, 2);
    CheckSameSide(L, *heights, *mask, 3);
    // The numbers are checked while the call's arguments are worked out, so a bad one raises its
    // error before GenerateRamp starts.
    const auto number = [L](int index) { return int32_t(luaL_checkinteger(L, index)); };
    return LuaReturnGrid(L, GenerateRamp(*heights, *seeds, *mask, number(4), number(5), number(6), number(7)));
}

int LuaCutRampLines(lua_State* L)
{
    const FloatGrid* candidates = LuaCheckGrid(L, 1);
    const FloatGrid* directions = LuaCheckGrid(L, 2);
    CheckSameSide(L, *candidates, *directions, 2);
    return LuaReturnGrid(
        L, CutRampLines(*candidates, *directions, int32_t(luaL_checkinteger(L, 3)), int32_t(luaL_checkinteger(L, 4))));
}

int LuaPlaceCliffs(lua_State* L)
{
    const FloatGrid* cliffs = LuaCheckGrid(L, 1);
    const FloatGrid* directions = LuaCheckGrid(L, 2);
    // Written in place: the script's third grid receives the marks and the call returns nothing.
    // Without a realm or terrain it stays unchanged.
    FloatGrid* marks = LuaCheckGrid(L, 3);
    CheckSameSide(L, *cliffs, *directions, 2);
    CheckSameSide(L, *cliffs, *marks, 3);
    IRealm* realm = GameObject::GetRealm();
    if (Terrain* terrain = realm ? realm->GetTerrain() : nullptr)
        PlaceCliffs(*cliffs, *directions, *marks, *terrain);
    return 0;
}

// The null pair at the end is what stops luaL_register.
const luaL_Reg kPrefabMethods[] = {
    {"__gc", LuaPrefabGC}, {"ApplyPrefabTerrain", ApplyPrefabTerrain}, {nullptr, nullptr}};

const luaL_Reg kPrefabGlobals[] = {
    {"PrefabCreate", PrefabCreate},        {"InvalidateTerrain", InvalidateTerrain}, {"PrefabApply", PrefabApply},
    {"CalculateRamps", LuaCalculateRamps}, {"GenerateRamp", LuaGenerateRamp},        {"CutRampLines", LuaCutRampLines},
    {"PlaceCliffs", LuaPlaceCliffs},
};

} // namespace

void RegisterPrefabLua(lua_State* L)
{
    const int top = lua_gettop(L);
    luaL_newmetatable(L, kPrefabType);
    lua_pushvalue(L, -1);
    // The metatable is its own __index, so prefab:ApplyPrefabTerrain finds its function there.
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kPrefabMethods);
    LuaRegisterGlobals(L, kPrefabGlobals);
    lua_settop(L, top);
}

// Works backwards: each map cell in the turned grid's bounding box is turned back into the grid to
// find its byte. Going from grid to map instead would leave holes at slanted angles. The centre
// (cx, cy) is in map cells and the angle in degrees.
void RasterizePrefabGrid(const FloatGrid& regions, float value, const uint8_t* grid, int32_t cx, int32_t cy, int32_t w,
                         int32_t h, float angle, uint8_t* types, uint8_t* visibleTypes, int32_t across, int32_t down)
{
    KSL_TIMING_HOOK("RasterizePrefabGrid");
    const double hx = w * 0.5, hy = h * 0.5;
    const double a = double(angle) * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    // Half the extent of the turned rectangle, taken from two corners since the other two mirror
    // them. A 4 x 2 grid at 90 degrees spans about 1 across and 2 down.
    const double spanX = std::max(std::abs(hx * c + hy * s), std::abs(hx * c - hy * s));
    const double spanY = std::max(std::abs(hy * c - hx * s), std::abs(hx * s + hy * c));
    const int64_t x0 = std::max<int64_t>(0, cx + int64_t(std::floor(-spanX)));
    const int64_t x1 = std::min<int64_t>(across, cx + int64_t(std::ceil(spanX)));
    const int64_t y0 = std::max<int64_t>(0, cy + int64_t(std::floor(-spanY)));
    const int64_t y1 = std::min<int64_t>(down, cy + int64_t(std::ceil(spanY)));
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const size_t at = size_t(x) + size_t(across) * size_t(y);
            // Within 0.01 counts as equal. Written as a negation, the test also skips a cell whose
            // region is not a number.
            if (at >= size_t(regions.count) || !(std::abs(regions.data[at] - value) < 0.01f))
                continue;
            const double dx = double(x - cx), dy = double(y - cy);
            // Unturned, a grid 4 wide at cx 10 covers x 8 .. 11, which read columns 0 .. 3. At
            // other angles the corners of the bounding box fall outside the grid, hence the check
            // that follows.
            const int64_t column = int64_t(dx * c + dy * s + hx), row = int64_t(dy * c - dx * s + hy);
            if (column < 0 || row < 0 || column >= w || row >= h)
                continue;
            types[at] = visibleTypes[at] = grid[size_t(column) + size_t(w) * size_t(row)];
        }
}

int32_t GetPrefabPlaceChance(const FloatGrid& regions, const KSL::Point& point, int32_t region)
{
    const int32_t side = regions.side;
    const int32_t cx = point.x / 200, cy = point.y / 200;
    if (!regions.data || cx < 0 || cy < 0 || cx >= side || cy >= side)
        return 0;
    // Cells pair up as even and odd, so 4 looks at 5 and 5 at 4. In a grid of side 10, cell (4, 7)
    // has nx 5 and ny 6. The remainder wraps the last cell of an odd side round to 0.
    const int32_t ny = (side + cy + (cy % 2 ? -1 : 1)) % side, nx = (side + cx + (cx % 2 ? -1 : 1)) % side;
    const auto in = [&](int32_t x, int32_t y) {
        // The cast drops the fraction, so 2.9 belongs to region 2.
        return int32_t(regions.data[size_t(x) + size_t(side) * size_t(y)]) == region;
    };
    // The cell itself weighs 50 and its two partners 25 each, which thins objects out towards a
    // region's border. A point just outside can still get up to 50.
    return (in(cx, cy) ? 50 : 0) + (in(cx, ny) ? 25 : 0) + (in(nx, cy) ? 25 : 0);
}

} // namespace KGE
