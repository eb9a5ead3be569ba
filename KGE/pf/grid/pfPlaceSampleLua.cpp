/*
 * Places a group of units in formation for the scripts and hands back their targets. The arguments
 * become a Formation, the cells around its centre are flooded into a mask, the best centre is
 * scored on that mask, and the slots are then pulled onto reachable cells. The three group
 * functions share PlaceGroup and differ in the turns they try and the class they flood for; the
 * preview takes its units from a group's table and tries no turn. Bad arguments are reported and
 * give false, while a realm without pathfinding gives no results.
 */
#include "KGE/pf/grid/pfPlaceSampleLua.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/pf/core/pfPathfinder.h"
#include "KGE/pf/grid/pfPlaceSample.h"
#include "KGE/pf/grid/pfReachableMask.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"

#include <optional>
#include <vector>

namespace KGE {

namespace {

struct Formation {
    std::vector<KSL::Point> offsets; // turned by the angle
    KSL::Point forward;
    KSL::Point centre;
    int32_t angle = 0;
};

// Offsets, forward, centre and angle from argument `at` on; the offsets turned by the angle.
const char* ReadFormation(lua_State* L, int at, Formation& out)
{
    if (!LuaArgs::GetPointVector(L, at, out.offsets))
        return LuaArgs::TypeError(L, at, "table of points");
    const char* error = LuaArgs::GetPointValue(L, at + 1, out.forward);
    if (!error)
        error = LuaArgs::GetPointValue(L, at + 2, out.centre);
    if (!error)
        error = LuaArgs::GetInt(L, at + 3, out.angle);
    if (error)
        return error;
    // An offset the angle turns past the range is refused: wrapped, its slot would lie elsewhere.
    for (KSL::Point& o : out.offsets)
        if (!o.RotateWithinRange(out.angle, o))
            return "a formation offset turned by the angle lies beyond the integers";
    return nullptr;
}

// The reachable cells in the square around the centre that the forward vector spans.
std::optional<KSL::BitGrid> FloodAround(const Formation& f, int32_t pfClass)
{
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    if (!pathfinding)
        return std::nullopt;
    // Half the side of the square, in cells. A forward vector ten cells long gives h = 11 and a
    // mask from x - 11 to x + 10, 22 cells across before the map cuts it.
    const int64_t h = PlacementLength(f.forward.x, f.forward.y) / kPathCellSize + 1;
    const int64_t x = f.centre.x / kPathCellSize, y = f.centre.y / kPathCellSize;
    KSL::BitGrid mask = MapMask(*realm->GetTerrain(), x - h, y - h, x + h - 1, y + h - 1);
    // When the centre is off the map or not passable the mask comes back empty, not absent, and
    // the slots later fall back to the units' own positions.
    FillReachableMask(*realm->GetTerrain(), f.centre, mask, pathfinding->Settings().Class(pfClass).passFlags);
    return mask;
}

const Terrain* CurrentTerrain()
{
    // Needs a current realm; both callers come here only after FloodAround has returned a mask.
    return dynamic_cast<Realm*>(GameObject::GetRealm())->GetTerrain();
}

int32_t ClassOf(GameObject* object)
{
    return object->classInfo ? object->classInfo->pathfinderClass : 0;
}

// One trial turn of the formation. Targets and distances run parallel to the objects, and the
// average decides between trials, the shorter walk winning.
struct Run {
    std::vector<KSL::Point> targets;
    std::vector<int64_t> distances;
    uint64_t average = 0;
};

void PushResults(lua_State* L, const Run& run)
{
    LuaReturnPointVec(L, run.targets);
    lua_newtable(L);
    const std::vector<int32_t> percentages = PlacementPercentages(run.distances, run.average);
    for (size_t i = 0; i < percentages.size(); ++i) {
        lua_pushinteger(L, percentages[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
}

enum class Turns { kNone, kHalf, kQuarters };

// The common steps of the group functions; pushes the winner's targets and percentages, and for
// the turning forms the index of the winning run. Returns the number of results.
int PlaceGroup(lua_State* L, Turns turns, bool classOfFirst)
{
    std::vector<GameObject*> objects;
    int32_t unused = 0;
    Formation f;
    const char* error = LuaArgs::GetObjList(L, 1, objects);
    if (!error)
        error = LuaArgs::GetInt(L, 2, unused);
    if (!error)
        error = ReadFormation(L, 3, f);
    if (error)
        return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
    // An empty list ends here, before objects[0] is read for its class.
    if (objects.empty())
        return 0;
    std::optional<KSL::BitGrid> mask = FloodAround(f, classOfFirst ? ClassOf(objects[0]) : 0);
    if (!mask)
        return 0;
    const KSL::Point best = ScorePlaceSample(*CurrentTerrain(), f.centre, f.angle, f.forward, f.offsets, *mask);
    auto place = [&](Run& run, int32_t turn) {
        // The offsets already carry the formation's angle, so the turn comes on top: angle 30 with
        // turn 180 stands at 210.
        run.average = PlaceSamples(objects, f.offsets, best, turn, f.centre, run.targets, run.distances, *mask);
    };
    Run runs[2];
    place(runs[0], 0);
    if (turns == Turns::kNone) {
        PushResults(L, runs[0]);
        return 2;
    }
    place(runs[1], 180);
    if (turns == Turns::kHalf) {
        // On equal averages the half turn wins.
        const int winner = runs[1].average <= runs[0].average ? 1 : 0;
        PushResults(L, runs[winner]);
        lua_pushinteger(L, winner);
        return 3;
    }
    // Two runs serve four turns, the worse one being overwritten each time. Averages of 50 at 0
    // and 40 at 180 degrees make run 0 the loser; 90 degrees gives it 30, so run 1 becomes the
    // loser and takes 270. If that gives 35, run 0 wins and index 0 is pushed, here for the 90
    // degree turn. On a tie in the two later comparisons the earlier result stays.
    int loser = runs[0].average >= runs[1].average ? 0 : 1;
    place(runs[loser], 90);
    if (runs[loser].average < runs[1 - loser].average)
        loser = 1 - loser;
    place(runs[loser], 270);
    const int winner = runs[loser].average < runs[1 - loser].average ? loser : 1 - loser;
    PushResults(L, runs[winner]);
    lua_pushinteger(L, winner);
    return 3;
}

} // namespace

int PlaceSample(lua_State* L)
{
    return PlaceGroup(L, Turns::kHalf, true);
}

int PlaceSample2(lua_State* L)
{
    return PlaceGroup(L, Turns::kQuarters, false);
}

int PlaceSample3(lua_State* L)
{
    return PlaceGroup(L, Turns::kNone, true);
}

int PlaceSamplePreview(lua_State* L)
{
    GameObject* group = nullptr;
    Formation f;
    const char* error = LuaArgs::GetObject(L, 1, group);
    if (!error && !group)
        error = LuaArgs::TypeError(L, 1, "luaGameObject");
    if (!error)
        error = ReadFormation(L, 2, f);
    if (error)
        return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
    // The stack height is kept so that each exit from here on drops what was pushed.
    const int top = lua_gettop(L);
    PushLuaTable(group);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    lua_getfield(L, -1, "units");
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return LuaReportAndReturn(L, "PlaceSamplePreview: the group's \"units\" is not a table"),
               lua_pushboolean(L, 0), 1;
    }
    // An absolute index, since the pushes in the loop would shift a negative one.
    const int units = lua_gettop(L);
    std::optional<KSL::BitGrid> mask = FloodAround(f, 0);
    if (!mask) {
        lua_settop(L, top);
        return 0;
    }
    const KSL::Point best = ScorePlaceSample(*CurrentTerrain(), f.centre, f.angle, f.forward, f.offsets, *mask);
    std::vector<KSL::Point> targets;
    // Five units with three offsets give three targets; the group functions would send the other
    // two to the chosen centre.
    const size_t n = std::min(lua_objlen(L, units), f.offsets.size());
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, units, int(i + 1));
        // Only a game object's table names a unit: a bare pointer is never taken for one.
        GameObject* unit = nullptr;
        const char* unitError = LuaArgs::GetObject(L, -1, unit);
        lua_pop(L, 1);
        if (unitError || !unit) {
            lua_settop(L, top);
            return LuaReportAndReturn(L, unitError ? unitError : "PlaceSamplePreview: a unit without its object"),
                   lua_pushboolean(L, 0), 1;
        }
        KSL::Point reached;
        targets.push_back(PlaceSlot(unit, best + f.offsets[i], f.centre, *mask, reached));
    }
    lua_settop(L, top);
    return LuaReturnPointVec(L, targets);
}

} // namespace KGE
