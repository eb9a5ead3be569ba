// The exact model judges the realm's pathfinding exports on a 64 x 64-cell realm whose land grid is
// blocked at random, with destination-lock markers of random radii, units and a mover. Free cells
// and free spots are found by a plain ring scan, reachability by a plain breadth-first search over
// the same cells; routes, traces and path lengths are judged by what any right route has. The
// exports come from the registrations, as the script state holds them.
#include "GridFixture.h"
#include "KGE/lua/ScriptModelFixture.h"
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/pf/grid/pfDestinationFree.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KSL/math/crIntTrig.h"

#include <map>
#include <optional>
#include <queue>

namespace {

using model::Int128;
using model::Point;
using model::Row;
using model::Square;
using model::UInt128;

// Exports whose answer is judged by its properties: the search's estimate outweighs its steps and
// its route is smoothed afterwards, so the route, and so its length, is one of many the rules allow.
const std::map<std::string, const char*> kJudgedByProperty = {
    {"GetPathDistance", "between the straight line and a walk of the whole region; none exactly when unreachable"},
    {"GetMultiPathDistances", "as GetPathDistance, walked step by step"},
    {"pf.GetPath", "a route from the start to the destination's end whose legs enter no blocked cell"},
    {"AddPathTrace", "objects at most a step and a half apart along such a route, the last at its end"},
    {"pf.FindPath", "a mover's route, as pf.GetPath's"},
    {"pf.GetCurrentPath", "the route pf.FindPath gave the mover"},
    {"pf.GetNextPoint", "the first step: at most a step and a half from the start"},
    {"pf.RespondCollision", "the point, or a free passable one beside it across the way the mover comes"},
    // The walk back from a slot towards the centre probes whole steps from a slot first shortened to
    // the flood's reach, and the centre is scored among five, so a target is one of many points of a
    // line the judge does not know.
    {"pf.PlaceSample", "one target per unit: its own place, or a cell the centre reaches no farther than its slot can lie"},
    {"pf.PlaceSample2", "as pf.PlaceSample, turned four ways"},
    {"pf.PlaceSample3", "as pf.PlaceSample, unturned"},
    {"pf.PlaceSamplePreview", "as pf.PlaceSample3, for the units of a group object, as many as there are slots"}};

constexpr int kRows = model::kWorldRandomCases;

constexpr int32_t kCell = 50;
constexpr int32_t kCells = 64;
constexpr int32_t kMarkerRange = 200; // the classes' largest radius in the open settings

struct Cell {
    int32_t x, y;
    bool operator==(const Cell&) const = default;
};

// Whether a turn by whole degrees with the 4096-scaled table carries the point past the range.
bool TurnLeavesRange(const Point& p, int32_t degrees)
{
    int32_t s = 0, c = 0;
    KSL::SinCosDeg(degrees, s, c);
    return !model::FitsInt32((Int128(p.x) * c - Int128(p.y) * s) / 4096) ||
           !model::FitsInt32((Int128(p.x) * s + Int128(p.y) * c) / 4096);
}

UInt128 Distance2D2(const Point& a, const Point& b)
{
    return Square(Int128(a.x) - b.x) + Square(Int128(a.y) - b.y);
}

class RealmPathModel : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        Run(R"(
          g_Classes.PathNode = {__parents = {"CObject"}, __ancestors = {CObject = true}, entity = "Tower",
                                __enumflags = 0, __gameflags = 0, __classflags = 0, new = g_Classes.Scripted.new,
                                delete = g_Classes.Scripted.delete}
          setmetatable(g_Classes.PathNode, {__index = g_CObjectFuncs})
          g_Classes.Marker = {__parents = {"CObject"}, __ancestors = {CObject = true}, entity = "Tower",
                              __enumflags = 0x801, __gameflags = 0, __classflags = 0, new = g_Classes.Scripted.new}
          setmetatable(g_Classes.Marker, {__index = g_CObjectFuncs})
          objlist = {}
          function objlist:new() return setmetatable({}, {__index = self}) end
          function ClassDescendants(name)
            if name == "CObject" then
              return {Soldier = true, Tower = true, Scripted = true, Marker = true, PathNode = true}
            end
            return {}
          end
        )");
        KGE::ReloadStaticClasses();
        const std::set<std::string> tablesBefore = GlobalTables();
        m_exports = RegisteredFunctions(L, [this] {
            KGE::RegisterPathLua(L);
            KGE::RegisterRealmPathLua(L);
        });
        // The functions of the tables the registrations add are exports too.
        for (const std::string& table : GlobalTables())
            if (!tablesBefore.count(table)) {
                lua_getglobal(L, table.c_str());
                for (const std::string& member : FunctionsOf(L, lua_gettop(L)))
                    m_exports.insert(table + "." + member);
                lua_pop(L, 1);
            }
        for (auto [name, function] : {std::pair{"RouteVerdict", &RealmPathModel::RouteVerdict},
                                      std::pair{"TraceVerdict", &RealmPathModel::TraceVerdict},
                                      std::pair{"PlaceMover", &RealmPathModel::PlaceMover},
                                      std::pair{"MoverVerdict", &RealmPathModel::MoverVerdict},
                                      std::pair{"PlaceVerdict", &RealmPathModel::PlaceVerdict}}) {
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, function, 1);
            lua_setglobal(L, name);
        }
        KGE::GetRealmPathfinding(realm)->Settings() = pftest::OpenSettings();
        ASSERT_EQ(realm->GetTerrain()->PassCellsAcross(), kCells);
        BlockAtRandom();
        PlaceMarkers();
        m_mover = Named("mover", "Soldier", Point(kCell / 2, kCell / 2));
        PlaceUnits();
    }

    std::set<std::string> GlobalTables()
    {
        std::set<std::string> names;
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
                names.insert(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        return names;
    }

    // Walls of random length and single cells, about a third of the grid, so that regions are cut off.
    void BlockAtRandom()
    {
        std::mt19937 random(3);
        m_passable.assign(size_t(kCells) * kCells, true);
        const auto block = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= kCells || y >= kCells)
                return;
            m_passable[size_t(y) * kCells + size_t(x)] = false;
            m_grid.Block(x, y);
            realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->SetBit(uint32_t(y), uint32_t(x), false);
        };
        for (int wall = 0; wall < 40; ++wall) {
            const int32_t x = int32_t(random() % kCells), y = int32_t(random() % kCells),
                          length = int32_t(random() % 30);
            const bool across = random() % 2;
            for (int32_t i = 0; i < length; ++i)
                block(across ? x + i : x, across ? y : y + i);
        }
        for (int i = 0; i < 600; ++i)
            block(int32_t(random() % kCells), int32_t(random() % kCells));
        // A closed room in a corner: a region nothing outside reaches.
        for (int32_t i = 0; i < 6; ++i) {
            block(i, 5);
            block(5, i);
        }
    }

    void PlaceMarkers()
    {
        std::mt19937 random(4);
        static const int32_t kRadii[] = {0, 1, 50, 300, 65535};
        for (int i = 0; i < 40; ++i) {
            const Point at(int32_t(random() % (kCells * kCell)), int32_t(random() % (kCells * kCell)));
            KGE::GameObject* marker = Place("Marker", at);
            ASSERT_NE(marker, nullptr);
            const int32_t radius = i % 3 ? int32_t(random() % 400) : kRadii[random() % std::size(kRadii)];
            KGE::SetMarkerRadius(*marker, radius);
            m_markers.push_back({marker->pos, radius});
        }
    }

    // Units the mover may run into, on the map and on its rim; the scripts' `units` lists them.
    void PlaceUnits()
    {
        std::mt19937 random(6);
        lua_newtable(L);
        for (int i = 0; i < 30; ++i) {
            const Point at = i < 2 ? Point(i * (kCells * kCell - 1), kCells * kCell - 1)
                                   : Point(int32_t(random() % (kCells * kCell)), int32_t(random() % (kCells * kCell)));
            KGE::GameObject* unit = Place("Soldier", at);
            ASSERT_NE(unit, nullptr);
            m_units.push_back(unit->pos);
            KGE::PushLuaTable(unit);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "units");
        Run(R"(
          function Units(first, n)
            local list = setmetatable({}, {__index = {userdatatype__ = "objlist"}})
            for i = first, first + n - 1 do list[#list + 1] = units[i] end
            return list
          end
        )");
    }

    bool Passable(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < kCells && y < kCells && m_passable[size_t(y) * kCells + size_t(x)];
    }
    static bool OnMap(const Point& p) { return p.x >= 0 && p.y >= 0 && p.x < kCells * kCell && p.y < kCells * kCell; }
    // The cell holding a point, by truncating division.
    static Cell CellOf(const Point& p) { return {p.x / kCell, p.y / kCell}; }
    static Point Centre(const Cell& c) { return Point(c.x * kCell + kCell / 2, c.y * kCell + kCell / 2); }

    // The cell itself, then the square rings around it from their corner (x - k, y - k) along +x,
    // +y, -x and -y while 2k stays below the extent; cells off the grid are passed over.
    static std::optional<Cell> Ring(const Cell& from, int32_t extent, const std::function<bool(const Cell&)>& test)
    {
        const auto usable = [&](const Cell& c) {
            return c.x >= 0 && c.y >= 0 && c.x < kCells && c.y < kCells && test(c);
        };
        if (usable(from))
            return from;
        for (int32_t k = 1; 2 * k < extent; ++k) {
            std::vector<Cell> ring;
            for (int32_t i = 0; i < 2 * k; ++i)
                ring.push_back({from.x - k + i, from.y - k});
            for (int32_t i = 0; i < 2 * k; ++i)
                ring.push_back({from.x + k, from.y - k + i});
            for (int32_t i = 0; i < 2 * k; ++i)
                ring.push_back({from.x + k - i, from.y + k});
            for (int32_t i = 0; i < 2 * k; ++i)
                ring.push_back({from.x - k, from.y + k - i});
            for (const Cell& c : ring)
                if (usable(c))
                    return c;
        }
        return std::nullopt;
    }
    std::optional<Cell> FreeCell(const Cell& from, int32_t extent) const
    {
        return Ring(from, extent, [&](const Cell& c) { return Passable(c.x, c.y); });
    }

    // No marker lies within its own radius plus the radius of the point, nor past the classes'
    // largest radius plus it.
    bool SpotFree(const Point& p, int32_t radius) const
    {
        const int64_t reach = int64_t{kMarkerRange} + radius;
        for (const auto& [at, own] : m_markers) {
            const UInt128 d2 = Distance2D2(at, p);
            const int64_t near = int64_t{own} + radius;
            if (reach >= 0 && d2 <= Square(std::min<int64_t>(reach, INT32_MAX)) && near >= 0 &&
                model::ISqrt(d2) <= UInt128(near))
                return false;
        }
        return true;
    }

    // The number of cells of the region of the first cell, four ways, when it holds the second.
    std::optional<int32_t> RegionWith(const Cell& from, const Cell& to) const
    {
        std::vector<bool> seen(size_t(kCells) * kCells, false);
        std::queue<Cell> open;
        seen[size_t(from.y) * kCells + size_t(from.x)] = true;
        open.push(from);
        int32_t cells = 0;
        bool reached = false;
        while (!open.empty()) {
            const Cell c = open.front();
            open.pop();
            ++cells;
            reached = reached || c == to;
            for (const Cell& n : {Cell{c.x, c.y - 1}, Cell{c.x + 1, c.y}, Cell{c.x, c.y + 1}, Cell{c.x - 1, c.y}})
                if (Passable(n.x, n.y) && !seen[size_t(n.y) * kCells + size_t(n.x)]) {
                    seen[size_t(n.y) * kCells + size_t(n.x)] = true;
                    open.push(n);
                }
        }
        return reached ? std::optional<int32_t>(cells) : std::nullopt;
    }

    // A route's bounds: the straight line from the start to where the route ends, less what whole
    // roots drop, and a walk through every cell of the region with the legs to and from the centres
    // (the search's estimate outweighs its steps, so its route need not be the shortest).
    struct Route {
        int64_t shortest, longest;
    };
    std::optional<Route> RouteBetween(const Point& start, const Point& destination) const
    {
        if (!OnMap(start) || !OnMap(destination))
            return std::nullopt;
        const Cell startCell = CellOf(start), destinationCell = CellOf(destination);
        if (startCell == destinationCell) {
            const auto straight = int64_t(model::ISqrt(Distance2D2(start, destination)));
            return Route{straight, straight};
        }
        const std::optional<Cell> first = FreeCell(startCell, kCells);
        if (!first)
            return std::nullopt;
        Cell goal = destinationCell;
        Point end = destination;
        if (!Passable(goal.x, goal.y))
            if (const std::optional<Cell> free = FreeCell(destinationCell, 25)) {
                goal = *free;
                end = Centre(goal);
            }
        const std::optional<int32_t> region = RegionWith(*first, goal);
        if (!region)
            return std::nullopt;
        const auto straight = int64_t(model::ISqrt(Distance2D2(start, end)));
        const auto toFirst = int64_t(model::ISqrt(Distance2D2(start, Centre(*first)))) + 1;
        const auto fromLast = int64_t(model::ISqrt(Distance2D2(Centre(goal), end))) + 1;
        return Route{straight * 97 / 100 - 2, int64_t{*region} * kCell + toFirst + fromLast};
    }

    // RouteVerdict(route, partial, start, destination): "ok" when pf.GetPath's answer, a route from
    // the start to the destination's end, has what a route must, else what it lacks.
    static int RouteVerdict(lua_State* L)
    {
        const auto& test = *static_cast<const RealmPathModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        std::vector<Point> route;
        for (int i = 1; lua_istable(L, 1) && i <= int(lua_objlen(L, 1)); ++i) {
            lua_rawgeti(L, 1, i);
            if (const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, -1, KGE::kLuaPointMetaKey)))
                route.push_back(*p);
            lua_pop(L, 1);
        }
        const bool partial = lua_toboolean(L, 2) != 0;
        const auto* start = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 3, KGE::kLuaPointMetaKey));
        const auto* destination = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 4, KGE::kLuaPointMetaKey));
        lua_pushstring(L,
                       start && destination ? test.Verdict(route, partial, *start, *destination).c_str() : "no point");
        return 1;
    }
    std::string Verdict(const std::vector<Point>& route, bool partial, const Point& start,
                        const Point& destination) const
    {
        const std::optional<Route> expected = RouteBetween(start, destination);
        if (!expected)
            return route.empty() || partial ? "ok" : "a route where none can be";
        if (route.empty() || partial)
            return "no route where one is";
        if (!(route.front() == start))
            return "a route that does not start at the start";
        const Cell startCell = CellOf(start), destinationCell = CellOf(destination);
        if (startCell == destinationCell)
            return route.size() == (start.x == destination.x && start.y == destination.y ? 1u : 2u) &&
                           route.back() == (route.size() == 1 ? start : destination)
                       ? "ok"
                       : "a route within one cell that is not the straight step";
        const std::optional<Cell> free = Passable(destinationCell.x, destinationCell.y)
                                             ? std::optional<Cell>(destinationCell)
                                             : FreeCell(destinationCell, 25);
        const Point end = !free || *free == destinationCell ? destination : Centre(*free);
        if (!(route.back() == end))
            return "a route that ends elsewhere";
        // From a start in a blocked cell the first leg leaves the wall however it can.
        const bool walledIn = !Passable(startCell.x, startCell.y);
        const ::testing::AssertionResult valid =
            m_grid.Valid(std::vector<Point>(route.begin() + (walledIn ? 1 : 0), route.end()));
        return valid ? "ok" : valid.message();
    }

    // PlaceMover(p): the mover to p when p lies on the map; it stays where it was otherwise.
    static int PlaceMover(lua_State* L)
    {
        auto& test = *static_cast<RealmPathModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 1, KGE::kLuaPointMetaKey));
        if (p && OnMap(*p))
            test.m_mover->SetPos(*p, test.m_mover->GetTime(), 0);
        return 0;
    }

    // MoverVerdict(found, route, partial, nth, n, longer, sum, length, state, first, left, b): "ok"
    // when the mover's path agrees with a route from where it stands to b (as RouteVerdict judges
    // one), its n-th point is the route's, its length is the legs' from its start, its first step
    // stays within a step and a half, and nothing is left of it once cleared.
    static int MoverVerdict(lua_State* L)
    {
        auto& test = *static_cast<RealmPathModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        const auto pointAt = [L](int index) {
            const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, index, KGE::kLuaPointMetaKey));
            return p ? std::optional<Point>(*p) : std::nullopt;
        };
        std::vector<Point> route;
        for (int i = 1; lua_istable(L, 2) && i <= int(lua_objlen(L, 2)); ++i) {
            lua_rawgeti(L, 2, i);
            route.push_back(*pointAt(lua_gettop(L)));
            lua_pop(L, 1);
        }
        const Point start = test.m_mover->GetVisualPos();
        const Point destination = *pointAt(12);
        std::string verdict = lua_toboolean(L, 1) || !test.RouteBetween(start, destination)
                                  ? test.Verdict(route, lua_toboolean(L, 3) != 0, start, destination)
                                  : "no path where a route is";
        const auto n = int32_t(lua_tointeger(L, 5));
        const int64_t at = n > 0 ? int64_t{n} - 1 : int64_t{n} + int64_t(route.size());
        const std::optional<Point> nth =
            n != 0 && at >= 0 && at < int64_t(route.size()) ? std::optional<Point>(route[size_t(at)]) : std::nullopt;
        const std::optional<Point> answered = pointAt(4);
        if (verdict == "ok" && (nth.has_value() != answered.has_value() || (nth && !(*nth == *answered))))
            verdict = "point " + std::to_string(n) + " is not the route's";
        uint64_t sum = 0;
        for (size_t i = 0; i + 1 < route.size(); ++i)
            sum += uint64_t(model::ISqrt(Distance2D2(route[i], route[i + 1])));
        if (!route.empty())
            sum += uint64_t(model::ISqrt(Distance2D2(route.front(), start)));
        const auto length = int32_t(lua_tointeger(L, 8));
        const bool longer = !route.empty() && int64_t(sum) > length;
        if (verdict == "ok" && !route.empty() &&
            (longer != (lua_toboolean(L, 6) != 0) || (!longer && lua_tointeger(L, 7) != int64_t(sum))))
            verdict = "a length other than the legs'";
        if (verdict == "ok" && !route.empty()) {
            const auto state = int32_t(lua_tointeger(L, 9));
            const std::optional<Point> first = pointAt(10);
            if ((state != KGE::pfInProgress && state != KGE::pfFinished) || !first ||
                model::ISqrt(Distance2D2(start, *first)) > 181)
                verdict = "a first step other than a step on";
        }
        if (verdict == "ok" && lua_tointeger(L, 11) != 0)
            verdict = "a path left after clearing";
        lua_pushstring(L, verdict.c_str());
        return 1;
    }

    // TraceVerdict(objects, start, destination, step): "ok" when AddPathTrace's objects stand at most
    // a step and a half apart from the start on, the last at the route's end, when the destination is
    // reachable; none for a step below 1. The objects are destroyed, so that the pool lasts.
    static int TraceVerdict(lua_State* L)
    {
        auto& test = *static_cast<RealmPathModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        std::vector<KGE::GameObject*> objects;
        for (int i = 1; lua_istable(L, 1) && i <= int(lua_objlen(L, 1)); ++i) {
            lua_rawgeti(L, 1, i);
            KGE::GameObject* object = nullptr;
            if (!KGE::LuaArgs::GetObject(L, lua_gettop(L), object) && object)
                objects.push_back(object);
            lua_pop(L, 1);
        }
        const auto* start = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 2, KGE::kLuaPointMetaKey));
        const auto* destination = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 3, KGE::kLuaPointMetaKey));
        std::vector<Point> places;
        for (KGE::GameObject* object : objects) {
            places.push_back(object->pos);
            KGE::GameObject::Destroy(object);
        }
        test.Frames(4);
        const std::string verdict =
            test.Traced(places, lua_istable(L, 1), *start, *destination, int32_t(lua_tointeger(L, 4)));
        lua_pushstring(L, verdict.c_str());
        return 1;
    }
    std::string Traced(const std::vector<Point>& places, bool listed, const Point& start, const Point& destination,
                       int32_t step) const
    {
        if (step < 1)
            return listed ? "a trace for a step below 1" : "ok";
        const std::optional<Route> route = RouteBetween(start, destination);
        if (!route)
            return "ok";
        if (!listed || places.empty())
            return "no trace where a route is";
        Point previous = start;
        for (const Point& at : places) {
            // A step goes straight to a corner no farther than half a step beyond it.
            if (model::ISqrt(Distance2D2(previous, at)) > UInt128(step) + step / 2 + 1)
                return "a step longer than asked";
            previous = at;
        }
        const Cell destinationCell = CellOf(destination);
        const std::optional<Cell> free =
            Passable(destinationCell.x, destinationCell.y) || CellOf(start) == destinationCell
                ? std::optional<Cell>(destinationCell)
                : FreeCell(destinationCell, 25);
        const Point end = !free || *free == destinationCell ? destination : Centre(*free);
        return previous.x == end.x && previous.y == end.y ? "ok" : "a trace that ends elsewhere";
    }

    // The cells the centre's cell reaches, four ways, within the square of cells the forward vector
    // spans around it (cut to the map); none from a centre off the map or on a blocked cell.
    std::vector<bool> ReachedAround(const Point& centre, const Point& forward) const
    {
        std::vector<bool> reached(size_t(kCells) * kCells, false);
        if (!OnMap(centre) || !Passable(CellOf(centre).x, CellOf(centre).y))
            return reached;
        const Int128 h = Int128(model::ShiftedRoot(Square(forward.x) + Square(forward.y))) / kCell + 1;
        const Cell c = CellOf(centre);
        const auto inSquare = [&](const Cell& n) {
            return n.x >= c.x - h && n.x < c.x + h && n.y >= c.y - h && n.y < c.y + h && Passable(n.x, n.y);
        };
        std::queue<Cell> open;
        open.push(c);
        reached[size_t(c.y) * kCells + size_t(c.x)] = true;
        while (!open.empty()) {
            const Cell at = open.front();
            open.pop();
            for (const Cell& n : {Cell{at.x, at.y - 1}, Cell{at.x + 1, at.y}, Cell{at.x, at.y + 1}, Cell{at.x - 1, at.y}})
                if (inSquare(n) && !reached[size_t(n.y) * kCells + size_t(n.x)]) {
                    reached[size_t(n.y) * kCells + size_t(n.x)] = true;
                    open.push(n);
                }
        }
        return reached;
    }

    // PlaceVerdict(targets, percentages, third, centre, forward, offsets, first, n, kind, angle): "ok"
    // when a formation with an offset the angle turns past the range is refused (false alone), only
    // such a one, and a placement of units[first .. first + n - 1] has what any right one has: a
    // target per unit (per slot at most for the preview), each the unit's own place or a reached cell
    // no farther from the centre than the unit's slot can lie (half the forward length and the slot's
    // own length), and percentages within [50, 150], one at most 100 and one at least 100.
    static int PlaceVerdict(lua_State* L)
    {
        const auto& test = *static_cast<const RealmPathModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        lua_pushstring(L, test.PlacementVerdict(L).c_str());
        return 1;
    }
    std::string PlacementVerdict(lua_State* L) const
    {
        const auto pointAt = [L](int index) {
            const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, index, KGE::kLuaPointMetaKey));
            return p ? *p : Point(0, 0);
        };
        const Point centre = pointAt(4), forward = pointAt(5);
        std::vector<Point> offsets;
        for (int i = 1; i <= int(lua_objlen(L, 6)); ++i) {
            lua_rawgeti(L, 6, i);
            offsets.push_back(pointAt(lua_gettop(L)));
            lua_pop(L, 1);
        }
        const auto first = size_t(lua_tointeger(L, 7)), n = size_t(lua_tointeger(L, 8));
        const std::string kind = lua_tostring(L, 9);
        const bool preview = kind == "preview";
        const auto angle = int32_t(lua_tointeger(L, 10));
        const bool leaves =
            std::any_of(offsets.begin(), offsets.end(), [angle](const Point& o) { return TurnLeavesRange(o, angle); });
        const bool refused =
            lua_type(L, 1) == LUA_TBOOLEAN && !lua_toboolean(L, 1) && lua_isnil(L, 2) && lua_isnil(L, 3);
        if (leaves != refused)
            return leaves ? "an offset turned past the range not refused"
                          : "a formation refused that turns within the range";
        if (refused)
            return "ok";
        if (n == 0 && !preview)
            return lua_isnil(L, 1) && lua_isnil(L, 2) && lua_isnil(L, 3) ? "ok" : "results for no units";
        const size_t count = preview ? std::min(n, offsets.size()) : n;
        if (!lua_istable(L, 1) || lua_objlen(L, 1) != count)
            return "not a target per unit";
        if (preview ? !lua_isnil(L, 2) || !lua_isnil(L, 3)
                    : kind == "none" ? !lua_isnil(L, 3)
                                     : !lua_isnumber(L, 3) || (lua_tointeger(L, 3) != 0 && lua_tointeger(L, 3) != 1))
            return "a third result of the wrong kind";
        if (!preview) {
            if (!lua_istable(L, 2) || lua_objlen(L, 2) != count)
                return "not a percentage per unit";
            lua_Integer least = 150, most = 50;
            for (int i = 1; i <= int(count); ++i) {
                lua_rawgeti(L, 2, i);
                const lua_Integer percentage = lua_tointeger(L, -1);
                lua_pop(L, 1);
                if (percentage < 50 || percentage > 150)
                    return "a percentage outside [50, 150]";
                least = std::min(least, percentage), most = std::max(most, percentage);
            }
            if (least > 100 || most < 100)
                return "percentages all above or all below the average";
        }
        const std::vector<bool> reached = ReachedAround(centre, forward);
        const UInt128 half = model::ISqrt(Square(forward.y)) / 2;
        for (size_t i = 0; i < count; ++i) {
            lua_rawgeti(L, 1, int(i + 1));
            const Point target = pointAt(lua_gettop(L));
            lua_pop(L, 1);
            const Point& own = m_units[first - 1 + i];
            if (target.x == own.x && target.y == own.y)
                continue;
            // Cells by truncating division, as the mask is read: a target up to 49 units before the
            // map's first row or column lies in it.
            const Cell cell = CellOf(target);
            if (cell.x < 0 || cell.y < 0 || cell.x >= kCells || cell.y >= kCells ||
                !reached[size_t(cell.y) * kCells + size_t(cell.x)])
                return "a target " + model::Text(target) + " on a cell the centre does not reach";
            const Point offset = i < offsets.size() ? offsets[i] : Point(0, 0);
            const UInt128 slot = half + model::ISqrt(Square(offset.x) + Square(offset.y)) + 4;
            if (model::ISqrt(Distance2D2(target, centre)) > slot)
                return "a target " + model::Text(target) + " farther from the centre than its slot";
        }
        return "ok";
    }

    Point RandomPoint(model::Values& values, std::mt19937_64& random) const
    {
        static const int32_t kEdges[] = {0, 1, kCell - 1, kCell, kCells * kCell - 1, kCells * kCell, -1};
        switch (random() % 6) {
        case 0: return values.Any();
        case 1: return Point(kEdges[random() % std::size(kEdges)], kEdges[random() % std::size(kEdges)]);
        case 2: return values.Near(m_markers[random() % m_markers.size()].first);
        default: return Point(int32_t(random() % (kCells * kCell)), int32_t(random() % (kCells * kCell)));
        }
    }
    int32_t RandomRadius(model::Values& values, std::mt19937_64& random) const
    {
        static const int32_t kRadii[] = {0, -1, 1, 100, -200, 65535, 2000000000, INT32_MAX, INT32_MIN};
        switch (random() % 3) {
        case 0: return kRadii[random() % std::size(kRadii)];
        case 1: return int32_t(random() % 600);
        default: return values.Int();
        }
    }

    void Compare(const char* callee, const std::vector<Row>& rows,
                 const std::function<std::string(const Row&)>& expected)
    {
        ScriptModelCalls(L, kRows).Compare(callee, rows, expected);
    }

    std::set<std::string> m_exports;
    KGE::GameObject* m_mover = nullptr;
    std::vector<Point> m_units;
    std::vector<bool> m_passable;
    // The same cells in the grid whose oracle tells whether a route's legs enter blocked cells.
    pftest::Grid m_grid;
    std::vector<std::pair<Point, int32_t>> m_markers;
};

TEST_F(RealmPathModel, EveryRealmPathExportIsJudgedOverRandomRows)
{
    ASSERT_FALSE(m_exports.empty());
    model::Values values(1);
    std::mt19937_64 random(1);

    // A class out of range is refused; the free cell is the nearest by rings, none past their reach.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), random() % 64 ? int32_t(random() % 7) : values.Int()});
        Compare("GetPassablePointNearby", rows, [&](const Row& row) {
            const int32_t pfClass = model::N(row, 1);
            if (pfClass < 0 || pfClass >= KGE::kPathfindClassCount)
                return std::string();
            const std::optional<Cell> free = FreeCell(CellOf(model::P(row, 0)), kCells);
            return model::Text(free ? Centre(*free) : Point(INT32_MIN, INT32_MIN, INT32_MIN));
        });
    }

    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point p = RandomPoint(values, random);
            if (random() % 4)
                rows.push_back({p, RandomRadius(values, random)});
            else {
                // The radius that just reaches a marker, give or take a unit, however far it lies.
                const auto& [at, own] = m_markers[random() % m_markers.size()];
                const auto reach = int64_t(model::ISqrt(Distance2D2(at, p))) - own + int64_t(random() % 3) - 1;
                rows.push_back({p, int32_t(std::clamp<int64_t>(reach, INT32_MIN, INT32_MAX))});
            }
        }
        Compare("CanDestlock", rows,
                [&](const Row& row) { return model::Answer(SpotFree(model::P(row, 0), model::N(row, 1))); });
    }

    // The first cell by rings whose centre is free (and passable when asked), over the whole grid.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), RandomRadius(values, random), int32_t(random() % 2)});
        Compare("function(p, radius, passable) return GetDestlockablePointNearby(p, radius, passable == 1) end", rows,
                [&](const Row& row) {
                    const int32_t radius = model::N(row, 1);
                    const bool passable = model::N(row, 2) == 1;
                    const std::optional<Cell> free = Ring(CellOf(model::P(row, 0)), kCells, [&](const Cell& c) {
                        return (!passable || Passable(c.x, c.y)) && SpotFree(Centre(c), radius);
                    });
                    return model::Text(free ? Centre(*free) : Point(INT32_MIN, INT32_MIN, INT32_MIN));
                });
    }

    // A reachable destination has a length between the straight line and the grid route; an
    // unreachable one or a start or destination off the map has none.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point a = RandomPoint(values, random), b = RandomPoint(values, random);
            const std::optional<Route> route = RouteBetween(a, b);
            rows.push_back({a, b, int32_t(route ? route->shortest : 0), int32_t(route ? route->longest : 0)});
        }
        const auto expected = [&](const char* unreachable) {
            return [&, unreachable](const Row& row) {
                return std::string(RouteBetween(model::P(row, 0), model::P(row, 1)) ? "true" : unreachable);
            };
        };
        Compare("function(a, b, shortest, longest) local d = GetPathDistance(a, b) "
                "if d and d >= shortest and d <= longest then return true end return d end",
                rows, expected("false"));
        Compare("function(a, b, shortest, longest) local d = GetMultiPathDistances(a, {b})[1] "
                "if d >= shortest and d <= longest then return true end return d end",
                rows, expected("-1"));
    }

    // A route from the start to the destination's end, whose legs enter no blocked cell, when
    // the destination is reachable; none or a partial one when not.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), RandomPoint(values, random)});
        Compare("function(a, b) local route, partial = pf.GetPath(a, 120, 0, 0, 0, b) "
                "return RouteVerdict(route, partial, a, b) end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // Objects at most a step and a half apart along the route, the last at its end.
    {
        std::vector<Row> rows;
        static const int32_t kSteps[] = {0, -1, INT32_MIN, INT32_MAX, 1000000};
        for (int i = 0; i < kRows / 10; ++i) {
            const Point a = RandomPoint(values, random),
                        b = random() % 4 ? RandomPoint(values, random) : values.Near(a);
            rows.push_back({a, b, random() % 8 ? 60 + int32_t(random() % 1500) : kSteps[random() % std::size(kSteps)]});
        }
        ScriptModelCalls(L, rows.size())
            .Compare("function(a, b, step) return TraceVerdict(AddPathTrace(a, b, step), a, b, step) end", rows,
                     [](const Row&) { return std::string("ok"); });
    }

    // A mover's path: found, read back, measured, stepped on and cleared.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), RandomPoint(values, random),
                            random() % 4 ? int32_t(random() % 11) - 5 : values.Int(),
                            random() % 2 ? int32_t(random() % 6000) : values.Int()});
        Compare("function(a, b, n, length) PlaceMover(a) "
                "local found = pf.FindPath(mover, false, {b}) "
                "local route, partial = pf.GetCurrentPath(mover) "
                "local nth = pf.GetPoint(mover, n) "
                "local longer, sum = pf.IsPathLonger(mover, length) "
                "local state, first = pf.GetNextPoint(mover) "
                "pf.ClearPath(mover) "
                "return MoverVerdict(found, route, partial, nth, n, longer, sum, length, state, first, "
                "#pf.GetCurrentPath(mover), b) end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // Another unit within the mover's radius of the point, the rim included.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(
                {random() % 3 ? values.Near(m_units[random() % m_units.size()]) : RandomPoint(values, random)});
        const int64_t radius = m_mover->GetRadius();
        Compare("function(p) return pf.CheckCollision(mover, p) end", rows, [&](const Row& row) {
            const Point& p = model::P(row, 0);
            return model::Answer(std::any_of(m_units.begin(), m_units.end(), [&](const Point& unit) {
                return radius >= 0 && Distance2D2(unit, p) <= Square(radius);
            }));
        });
    }

    // A straight path from where the mover stands to the destination, when both lie on the map.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), RandomPoint(values, random)});
        Point standing = m_mover->GetVisualPos();
        Compare("function(a, b) PlaceMover(a) local found = pf.FindPathSL(mover, b) "
                "local route = pf.GetCurrentPath(mover) pf.ClearPath(mover) "
                "if not found then return found, #route end "
                "return found, #route, route[1]:x(), route[1]:y(), route[#route]:x(), route[#route]:y() end",
                rows, [&](const Row& row) {
                    const Point &a = model::P(row, 0), &b = model::P(row, 1);
                    if (OnMap(a))
                        standing = a;
                    if (!OnMap(b))
                        return model::Answer(false, 0);
                    return model::Answer(true, 2, standing.x, standing.y, b.x, b.y);
                });
    }

    // The point itself, or a point on the map, passable and clear of other units, half, one or one
    // and a half of the mover's radius and two thirds beside it, across the way the mover comes from
    // where each row stands it, not where the judges before left it.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point from(int32_t(random() % (kCells * kCell)), int32_t(random() % (kCells * kCell)));
            rows.push_back(
                {from, random() % 3 ? values.Near(m_units[random() % m_units.size()]) : RandomPoint(values, random)});
        }
        const int64_t radius = m_mover->GetRadius(), side = radius + 2 * radius / 3;
        ScriptModelCalls(L, kRows).Compare(
            "function(from, p) PlaceMover(from) local responded, answer = pf.RespondCollision(mover, p) "
            "return responded, answer end",
            rows,
            [&](const Row& row) {
                const Point& p = model::P(row, 1);
                return model::Answer(true, p);
            },
            [&](const Row& row, const std::string& answer, const std::string& itself) {
                const Point &at = model::P(row, 0), &p = model::P(row, 1);
                if (answer == itself)
                    return true;
                int32_t x = 0, y = 0;
                if (std::sscanf(answer.c_str(), "true (%d, %d", &x, &y) != 2 || !OnMap(Point(x, y)) ||
                    !Passable(CellOf(Point(x, y)).x, CellOf(Point(x, y)).y))
                    return false;
                for (const Point& unit : m_units)
                    if (Distance2D2(unit, Point(x, y)) <= Square(radius))
                        return false;
                // Across the way: the offset's dot product with the way is nothing but rounding.
                const Int128 ox = Int128(x) - p.x, oy = Int128(y) - p.y, wx = Int128(p.x) - at.x,
                             wy = Int128(p.y) - at.y;
                const auto length = int64_t(model::ISqrt(Square(ox) + Square(oy)));
                const UInt128 way = model::ISqrt(Square(wx) + Square(wy));
                const Int128 dot = ox * wx + oy * wy;
                const bool across = UInt128(dot < 0 ? -dot : dot) <= 3 * way;
                static const int kHalves[] = {1, 2, 3};
                return across && std::any_of(std::begin(kHalves), std::end(kHalves),
                                             [&](int halves) { return std::llabs(length - side * halves / 2) <= 3; });
            });
    }

    // The points whose cells the start's cell reaches, four ways, without leaving the cells of the
    // points' box grown by the margin and a cell.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point start = RandomPoint(values, random);
            std::vector<Point> points(random() % 7);
            for (Point& p : points)
                p = random() % 2 ? values.Near(start) : RandomPoint(values, random);
            rows.push_back(
                {start, points, random() % 4 ? int32_t(random() % 2000) - 100 : RandomRadius(values, random)});
        }
        Compare("pf.FilterReachable", rows, [&](const Row& row) {
            const Point& start = model::P(row, 0);
            const auto& points = std::get<std::vector<Point>>(row[1]);
            const int64_t grow = int64_t{model::N(row, 2)} + kCell;
            int64_t x0 = start.x, y0 = start.y, x1 = start.x, y1 = start.y;
            for (const Point& p : points) {
                x0 = std::min<int64_t>(x0, p.x), y0 = std::min<int64_t>(y0, p.y);
                x1 = std::max<int64_t>(x1, p.x), y1 = std::max<int64_t>(y1, p.y);
            }
            // The window's cells, by division toward zero as the mask is cut, within the grid.
            x0 = std::max<int64_t>((x0 - grow) / kCell, 0), y0 = std::max<int64_t>((y0 - grow) / kCell, 0);
            x1 = std::min<int64_t>((x1 + grow) / kCell, kCells - 1),
            y1 = std::min<int64_t>((y1 + grow) / kCell, kCells - 1);
            std::vector<bool> reached(size_t(kCells) * kCells, false);
            const auto inWindow = [&](const Cell& c) { return c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1; };
            // The flood starts at the start's cell, inside the window or, with a margin that shrinks
            // the box, beside it, and goes on through the window's cells only.
            if (OnMap(start) && Passable(CellOf(start).x, CellOf(start).y)) {
                std::queue<Cell> open;
                open.push(CellOf(start));
                reached[size_t(CellOf(start).y) * kCells + size_t(CellOf(start).x)] = true;
                while (!open.empty()) {
                    const Cell c = open.front();
                    open.pop();
                    for (const Cell& n :
                         {Cell{c.x, c.y - 1}, Cell{c.x + 1, c.y}, Cell{c.x, c.y + 1}, Cell{c.x - 1, c.y}})
                        if (inWindow(n) && Passable(n.x, n.y) && !reached[size_t(n.y) * kCells + size_t(n.x)]) {
                            reached[size_t(n.y) * kCells + size_t(n.x)] = true;
                            open.push(n);
                        }
                }
            }
            std::vector<Point> kept;
            for (const Point& p : points)
                if (OnMap(p) && inWindow(CellOf(p)) && reached[size_t(CellOf(p).y) * kCells + size_t(CellOf(p).x)])
                    kept.push_back(p);
            return model::Text(kept);
        });
    }

    // Formations of up to nine slots, short or from the whole range, placed around random centres
    // for up to eight units, by every placement export. The preview's group object is placed only
    // now, so that the judges above see the units they always saw; it is the last of the units.
    {
        m_units.push_back(Named("group", "Scripted", Point(kCell, kCell))->pos);
        Run("units[#units + 1] = group");
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            std::vector<Point> offsets(random() % 10);
            for (Point& o : offsets)
                o = random() % 4 ? Point(int32_t(random() % 601) - 300, int32_t(random() % 601) - 300)
                                 : values.Any();
            const Point forward = random() % 3 ? Point(int32_t(random() % 2001) - 1000, int32_t(random() % 2001) - 1000)
                                               : values.Any();
            const int32_t angle = random() % 2 ? int32_t(random() % 8) * 45 : values.Int();
            const auto n = int32_t(random() % 9);
            rows.push_back({RandomPoint(values, random), forward, angle, offsets,
                            int32_t(1 + random() % (m_units.size() - size_t(n))), n});
        }
        for (const auto& [callee, kind] : {std::pair{"pf.PlaceSample", "turned"}, std::pair{"pf.PlaceSample2", "slot"},
                                           std::pair{"pf.PlaceSample3", "none"}}) {
            const std::string call = std::string("function(centre, forward, angle, offsets, first, n) "
                                                 "local targets, percentages, third = ") +
                                     callee +
                                     "(Units(first, n), 0, offsets, forward, centre, angle) "
                                     "return PlaceVerdict(targets, percentages, third, centre, forward, offsets, "
                                     "first, n, '" +
                                     kind + "', angle) end";
            Compare(call.c_str(), rows, [](const Row&) { return std::string("ok"); });
        }
        Compare("function(centre, forward, angle, offsets, first, n) group.units = Units(first, n) "
                "local targets, more, third = pf.PlaceSamplePreview(group, offsets, forward, centre, angle) "
                "return PlaceVerdict(targets, more, third, centre, forward, offsets, first, n, 'preview', angle) end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    ExpectGlobalsJudged(m_exports, kJudgedByProperty);
}

} // namespace
