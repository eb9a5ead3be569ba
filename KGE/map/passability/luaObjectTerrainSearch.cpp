// The scripts' line tests and free-space searches over the terrain's 50-unit passability cells: lines
// of sight for a pathfinding profile, a point near a target an object can walk to in a straight
// line, the most open direction around an object, a place free of buildings, and the ships' lines.
// Cells off the terrain always block.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaLongWork.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/luaObjectTerrainSearch.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <span>
#include <vector>

namespace KGE {

namespace {

constexpr int32_t kCell = 50;
const KSL::Point kNowhere(-25, -25, KSL::Point::NoHeight);

Realm* CurrentRealm()
{
    return g_pGameSession ? dynamic_cast<Realm*>(g_pGameSession->GetRealm()) : nullptr;
}

Terrain* CurrentTerrain()
{
    Realm* realm = CurrentRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

// Rounded down: a point just left of or below the terrain lies in a cell off it, which blocks,
// rather than in the terrain's first cell.
int32_t CellCoordinate(int32_t v)
{
    return static_cast<int32_t>(v >= 0 ? v / kCell : (int64_t{v} - (kCell - 1)) / kCell);
}

KSL::Point CellOf(const KSL::Point& p)
{
    return KSL::Point(CellCoordinate(p.x), CellCoordinate(p.y),
                      p.HasHeight() ? CellCoordinate(p.z) : KSL::Point::NoHeight);
}

// The lowest cell's corner lies below the range's bottom, though its centre does not: 64 bits.
KSL::Point CentreOf(const KSL::Point& cell)
{
    return KSL::Point(KSL::ClampToInt32(int64_t{cell.x} * kCell + 25), KSL::ClampToInt32(int64_t{cell.y} * kCell + 25),
                      KSL::Point::NoHeight);
}

uint32_t ProfileFlags(int32_t profile)
{
    Realm* realm = CurrentRealm();
    uint32_t flags = 0;
    if (realm && realm->GetPathfinders())
        realm->GetPathfinders()->GetPassFlags(profile, flags);
    return flags;
}

bool OnTerrain(const Terrain& terrain, const KSL::Point& cell)
{
    return cell.x >= 0 && cell.y >= 0 && cell.x * kCell < terrain.Width() && cell.y * kCell < terrain.Height();
}

// Every cell from the start's to the end's, both included, until `visit` answers false; the cell
// that stopped the walk, or false when all passed.
template <class Visit>
bool WalkCells(const KSL::Point& from, const KSL::Point& to, Visit visit, KSL::Point& stoppedAt)
{
    if (!visit(from)) {
        stoppedAt = from;
        return true;
    }
    KSL::LineWalker walker(from, to);
    KSL::Point cell;
    while (walker.Next(cell))
        if (!visit(cell)) {
            stoppedAt = cell;
            return true;
        }
    return false;
}

// True, or false and the centre of the first cell that does not pass.
template <class Passes>
int ReturnLine(lua_State* L, const KSL::Point& a, const KSL::Point& b, Passes passes)
{
    const Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, "there is no current realm", false);
    const KSL::Point from = CellOf(a), to = CellOf(b);
    if (from.x == to.x && from.y == to.y)
        return LuaReturnBool(L, true);
    KSL::Point blocked;
    if (!WalkCells(
            from, to, [&](const KSL::Point& cell) { return OnTerrain(*terrain, cell) && passes(*terrain, cell); },
            blocked))
        return LuaReturnBool(L, true);
    lua_pushboolean(L, false);
    LuaReturnPoint(L, CentreOf(blocked));
    return 2;
}

int HasLOS(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* target = nullptr;
    KSL::Point* point = nullptr;
    KSL::Point* second = nullptr;
    int32_t profile = 0;
    KSL::Point from, to;
    if (!LuaArgs::Read_Obj_Obj(L, object, target).error && object && target) {
        from = object->pos;
        to = target->pos;
        profile = object->classInfo->pathfinderClass;
    } else if (!LuaArgs::Read_Obj_Point(L, object, point).error && object) {
        from = object->pos;
        to = *point;
        profile = object->classInfo->pathfinderClass;
    } else if (const char* error = LuaArgs::Read_Point_Point_Int(L, point, second, profile).error) {
        return ReportBool(L, error, false);
    } else {
        from = *point;
        to = *second;
    }
    if (from == ptInvalidPos || to == ptInvalidPos)
        return LuaReturnBool(L, false);
    const uint32_t flags = ProfileFlags(profile);
    return ReturnLine(L, from, to, [flags](const Terrain& terrain, const KSL::Point& cell) {
        return terrain.IsPassableCell(cell.y, cell.x, flags);
    });
}

int LinePassableOnWater(lua_State* L)
{
    KSL::Point* from = nullptr;
    KSL::Point* to = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, from, to).error)
        return ReportBool(L, error, false);
    return ReturnLine(L, *from, *to, [](const Terrain& terrain, const KSL::Point& cell) {
        return terrain.GetGrid(Terrain::kWaterPassable)->Get(uint32_t(cell.y), uint32_t(cell.x)) ||
               terrain.GetGrid(Terrain::kForcedPassable)->Get(uint32_t(cell.y), uint32_t(cell.x));
    });
}

int IsPassableOnWater(lua_State* L)
{
    KSL::Point* point = nullptr;
    if (const char* error = LuaArgs::Read_Point(L, point).error)
        return ReportBool(L, error, false);
    const Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, "there is no current realm", false);
    const KSL::Point cell = CellOf(*point);
    if (!OnTerrain(*terrain, cell))
        return LuaReturnBool(L, false);
    return LuaReturnBool(L, terrain->GetGrid(Terrain::kWaterPassable)->Get(uint32_t(cell.y), uint32_t(cell.x)) ||
                                terrain->GetGrid(Terrain::kForcedPassable)->Get(uint32_t(cell.y), uint32_t(cell.x)));
}

// Where a straight walk from o towards c ends: c, or the crossing of the line with the last
// passable cell's centre line along the walk's minor axis.
KSL::Point StraightWalkEnd(const Terrain& terrain, const KSL::Point& o, const KSL::Point& c, uint32_t flags)
{
    const KSL::Point from = CellOf(o), to = CellOf(c);
    if (from.x == to.x && from.y == to.y)
        return c;
    KSL::Point last = from, blocked;
    const bool stopped = WalkCells(
        from, to,
        [&](const KSL::Point& cell) {
            if (!OnTerrain(terrain, cell) || !terrain.IsPassableCell(cell.y, cell.x, flags))
                return false;
            last = cell;
            return true;
        },
        blocked);
    if (!stopped)
        return c;
    const int64_t dx = to.x - from.x, dy = to.y - from.y;
    // The differences of two positions need 33 bits and their products 66.
    const auto along = [](int32_t start, int32_t end, int32_t at, int32_t atStart, int32_t atEnd) {
        const __int128 moved = __int128{int64_t{end} - start} * (int64_t{at} - atStart) / (int64_t{atEnd} - atStart);
        const __int128 position = start + moved;
        return position < INT32_MIN ? INT32_MIN : position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
    };
    // The walk may stop at its start in the lowest cell, whose corner lies below the range.
    const KSL::Point centre = CentreOf(last);
    if (std::llabs(dy) < std::llabs(dx))
        return KSL::Point(centre.x, along(o.y, c.y, centre.x, o.x, c.x), KSL::Point::NoHeight);
    return KSL::Point(along(o.x, c.x, centre.y, o.y, c.y), centre.y, KSL::Point::NoHeight);
}

int64_t Dist2D(const KSL::Point& a, const KSL::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    // Two 33-bit differences square past 64 bits: such a distance only needs to lose every comparison.
    const unsigned __int128 squared = static_cast<unsigned __int128>(__int128{dx} * dx + __int128{dy} * dy);
    return KSL::ISqrt64(squared > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(squared));
}

int CalculateLOS(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* target = nullptr;
    int32_t distance = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Obj_Int(L, object, target, distance), object))
        return ReportBool(L, error, false);
    if (!target)
        return ReportBool(L, kNoObjectError, false);
    const Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, "there is no current realm", false);
    if (object->pos == ptInvalidPos)
        return LuaReturnBool(L, false);
    const KSL::Point o = target->pos;
    // The way from the target to the object, halved until it fits the coordinates: only its
    // direction counts, as it is set to the distance asked for.
    int64_t wayX = int64_t{object->pos.x} - o.x, wayY = int64_t{object->pos.y} - o.y;
    while (wayX < INT32_MIN || wayX > INT32_MAX || wayY < INT32_MIN || wayY > INT32_MAX) {
        wayX /= 2;
        wayY /= 2;
    }
    KSL::Point v(static_cast<int32_t>(wayX), static_cast<int32_t>(wayY));
    v.SetLen(distance);
    const uint32_t flags = ProfileFlags(object->classInfo->pathfinderClass);
    int64_t best = 10000000;
    bool kept = false;
    KSL::Point chosen;
    for (int32_t degrees = -70; degrees <= 70; degrees += 7) {
        int64_t turnedX, turnedY;
        v.RotateWide(degrees, turnedX, turnedY);
        // A place past the coordinates is walked towards as far as their end.
        const KSL::Point c(KSL::ClampToInt32(o.x + turnedX), KSL::ClampToInt32(o.y + turnedY), KSL::Point::NoHeight);
        const KSL::Point e = StraightWalkEnd(*terrain, o, c, flags);
        const int64_t score = Dist2D(object->pos, e) + (Dist2D(o, e) < 300 ? 10000 : 0);
        if (score < best) {
            best = score;
            chosen = e;
            kept = true;
        }
    }
    return kept ? LuaReturnPoint(L, chosen) : LuaReturnBool(L, false);
}

int FindPassableSpace(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t radius = 0, step = 0, window = 0, profile = 0;
    const LuaArgs::Result read = LuaArgs::Read_Obj_Int_Int_Int_Int(L, object, radius, step, window, profile);
    if (const char* error = ObjectReadError(read, object))
        return ReportBool(L, error, false);
    if (step < 1 || step > 360)
        return ReportBool(L, "step must lie in 1..360", false);
    const Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return ReportBool(L, "there is no current realm", false);
    const uint32_t flags = ProfileFlags(profile);
    const int32_t across = terrain->PassCellsAcross(), down = terrain->PassCellsDown();
    const auto usable = [&](const KSL::Point& cell) {
        return cell.x >= 1 && cell.x < across - 2 && cell.y >= 1 && cell.y < down - 2;
    };
    const KSL::Point start = CellOf(object->pos);
    struct Direction {
        KSL::Point middle;
        int64_t length = 0;
        bool run = false;
    };
    const int32_t count = 360 / step;
    std::vector<Direction> directions(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const KSL::Point offset = KSL::Point(radius / kCell, 0, KSL::Point::NoHeight).Rotate(k * step);
        const KSL::Point end(start.x + offset.x, start.y + offset.y,
                             start.HasHeight() && offset.HasHeight() ? start.z + offset.z : KSL::Point::NoHeight);
        Direction& d = directions[static_cast<size_t>(k)];
        KSL::Point runStart, runEnd, stopped;
        WalkCells(
            start, end,
            [&](const KSL::Point& cell) {
                if (!usable(cell))
                    return false;
                const bool passable = terrain->IsPassableCell(cell.y, cell.x, flags);
                if (!d.run) {
                    if (passable) {
                        d.run = true;
                        runStart = runEnd = cell;
                    }
                    return true;
                }
                if (!passable) {
                    runEnd = cell;
                    return false;
                }
                runEnd = cell;
                return true;
            },
            stopped);
        if (!d.run)
            continue;
        d.middle =
            KSL::Point((runStart.x + runEnd.x) / 2, (runStart.y + runEnd.y) / 2,
                       runStart.HasHeight() && runEnd.HasHeight() ? (runStart.z + runEnd.z) / 2 : KSL::Point::NoHeight);
        const int64_t dx = runEnd.x - runStart.x, dy = runEnd.y - runStart.y;
        d.length = KSL::ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy));
    }
    const int32_t w = window / step;
    // The window's neighbours 1 .. w - 1 on either side go round the circle whole times before the
    // rest: each whole turn adds every direction's length once on either side, so a window of 2^31
    // costs what one within a turn does.
    const int64_t turns = w > 1 ? (int64_t{w} - 1) / count : 0;
    const int32_t rest = w > 1 ? int32_t((int64_t{w} - 1) % count) : 0;
    int64_t total = 0;
    for (const Direction& d : directions)
        total += d.length;
    int64_t bestScore = 0;
    const Direction* best = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        int64_t score = int64_t(w) * directions[size_t(k)].length + 2 * turns * total;
        for (int32_t j = 1; j <= rest; ++j)
            score += directions[size_t((k + j) % count)].length +
                     directions[size_t(((k - j) % count + count) % count)].length;
        if (directions[size_t(k)].run && score > bestScore) {
            bestScore = score;
            best = &directions[size_t(k)];
        }
    }
    if (!best)
        return LuaReturnPoint(L, kNowhere);
    return LuaReturnPoint(L, CentreOf(best->middle));
}

// Counts the visible buildings a query meets.
class BuildingsEnum final : public IMapEnum {
public:
    int OnObject(GameObject*) override
    {
        ++count;
        return 0;
    }
    uint32_t GetRequiredFlags() override { return efBuilding | efVisible; }
    int count = 0;
};

int FindPlace(lua_State* L)
{
    KSL::Point* p = nullptr;
    int32_t radius = 0;
    if (const char* error = LuaArgs::Read_Point_Int(L, p, radius).error)
        return ReportPoint(L, error, KSL::Point(0, 0, 0));
    Realm* realm = CurrentRealm();
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    const KSL::Point none(0, 0, KSL::Point::NoHeight);
    if (radius <= 0 || !terrain || !map)
        return LuaReturnPoint(L, none);
    const int32_t size = terrain->Height();
    const long double limit = size * 1.4142135623730950488L;
    constexpr double kTwoPi = 6.283185307179586;
    // A small radius makes billions of candidates over a large realm: the script's time limit may end
    // the search.
    LuaLongWork work(L);
    for (int64_t ring = radius; ring < limit; ring += 2 * int64_t(radius)) {
        const auto n = static_cast<int64_t>(kTwoPi * double(ring) / radius);
        if (n <= 0)
            continue;
        const double angle = kTwoPi / double(n), c = std::cos(angle), s = std::sin(angle);
        double x = double(ring) * c, y = double(ring) * s;
        for (int64_t i = 0; i < n; ++i) {
            work.Done(1);
            // Summed in 64 bits: from a point near the range's ends the candidate lies past them.
            const int64_t candidateX = p->x + static_cast<int64_t>(x), candidateY = p->y + static_cast<int64_t>(y);
            const double turnedX = x * c - y * s;
            y = y * c + x * s;
            x = turnedX;
            if (candidateX < 0 || candidateX >= size || candidateY < 0 || candidateY >= size)
                continue;
            const KSL::Point candidate(static_cast<int32_t>(candidateX), static_cast<int32_t>(candidateY),
                                       KSL::Point::NoHeight);
            if (!terrain->IsLandPassable(candidate))
                continue;
            BuildingsEnum buildings;
            map->EnumCircle(candidate, radius, buildings);
            if (buildings.count == 0)
                return LuaReturnPoint(L, KSL::Point(candidate.x, candidate.y, terrain->GetHeight(candidate)));
        }
    }
    return LuaReturnPoint(L, none);
}

const luaL_Reg kMethods[] = {
    {"CalculateLOS", CalculateLOS},
    {"FindPassableSpace", FindPassableSpace},
};

// The line and cell queries close the object functions' query table too; FindPlace is global only.
const luaL_Reg kQueries[] = {
    {"HasLOS", HasLOS},
    {"LinePassableOnWater", LinePassableOnWater},
    {"IsPassableOnWater", IsPassableOnWater},
};

const luaL_Reg kGlobals[] = {
    {"FindPlace", FindPlace},
};

} // namespace

void RegisterObjectTerrainSearchLua(lua_State* L)
{
    for (std::span<const luaL_Reg> globals : {std::span<const luaL_Reg>(kQueries), std::span<const luaL_Reg>(kGlobals)})
        for (const luaL_Reg& global : globals)
            lua_register(L, global.name, global.func);
    lua_getglobal(L, "g_CObjectFuncs");
    if (lua_istable(L, -1)) {
        for (const luaL_Reg& method : kMethods) {
            lua_pushcfunction(L, method.func);
            lua_setfield(L, -2, method.name);
        }
        // A query is one function value as a global and as a method.
        for (const luaL_Reg& query : kQueries) {
            lua_getglobal(L, query.name);
            lua_setfield(L, -2, query.name);
        }
    }
    lua_pop(L, 1);
}

} // namespace KGE
