/*
 * Gives scripts global functions that search paths, measure them and find destinations in the
 * current realm. The three path functions go through SearchTo and own the paths they get until
 * they return; GetPathDistance measures between a path's points, GetMultiPathDistances by walking
 * it step by step. The other three ask whether a destination is free or look for one nearby.
 * Arguments are checked first, and a failed check is reported and answered with nothing, -1 or
 * false, depending on the function.
 */
#include "KGE/pf/grid/pfRealmPathLua.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfDestinationFree.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/grid/pfRingSearch.h"
#include "KSL/core/crDebug.h"
#include "KSL/math/crIntTrig.h"

#include <memory>
#include <vector>

namespace KGE {

namespace {

constexpr char kNoRealm[] = "pRealm != 0";
constexpr char kBadClass[] = "the pathfinding class is out of range";
constexpr int32_t kDistanceStep = 120;
// A trace places one object a step; a short step over a long route would flood the map.
constexpr int32_t kMaxTraceObjects = 4096;
// Walks and chains of partial searches end here even when the pathfinder keeps answering.
constexpr int32_t kMaxWalkSteps = 1 << 20;
constexpr size_t kMaxChainedSearches = 256;

RealmPathfinding* CurrentPathfinding()
{
    return GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
}

// Checked before a search because PathfindSettings::Class would quietly read an index such as 9 as
// class 0.
bool ValidClass(int32_t pfClass)
{
    return pfClass >= 0 && pfClass < kPathfindClassCount;
}

std::unique_ptr<IPath> SearchTo(RealmPathfinding& pathfinding, const KSL::Point& from, const KSL::Point& to,
                                int32_t stepLength, int32_t pfClass)
{
    // The raw pointer is owned from here on, so an early return in a caller frees the path. It may
    // be null, and the callers test it.
    return std::unique_ptr<IPath>(pathfinding.GetAStar()->FindPathTo(from, to, stepLength, 0, 0, pfClass, 0, 0));
}

// The low 32 bits of a 64-bit length, as the scripts' integers hold it.
int32_t Low32(int64_t length)
{
    // The casts through unsigned keep the low bits: 4294967301 becomes 5, and 3000000000 comes out
    // as -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(length)));
}

// AddPathTrace(start, destination, step[, class or object class[, class or object class]])
int AddPathTrace(lua_State* L)
{
    KSL::Point start, destination;
    int32_t step = 0;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::PointVal, LuaArgs::Token::PointVal, LuaArgs::Token::Int>(
            L, start, destination, step);
    if (read.error)
        return ReportNothing(L, read.error);
    int32_t pfClass = 0;
    const char* className = "PathNode";
    // The two optional arguments may come in either order, told apart by type: a number is the
    // class, a string the object class. lua_type is needed here, as lua_isnumber would also take
    // the string "3" for a number. If both are numbers the later one counts.
    for (int i = 4; i <= 5 && i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) == LUA_TNUMBER)
            pfClass = int32_t(lua_tointeger(L, i));
        else if (lua_type(L, i) == LUA_TSTRING)
            className = lua_tostring(L, i);
    }
    if (!ValidClass(pfClass))
        return ReportNothing(L, kBadClass);
    // A path of steps shorter than a unit never arrives.
    if (step < 1)
        return ReportNothing(L, "AddPathTrace: the step must be at least 1");
    RealmPathfinding* pathfinding = CurrentPathfinding();
    if (!pathfinding)
        return ReportNothing(L, kNoRealm);
    std::unique_ptr<IPath> path = SearchTo(*pathfinding, start, destination, step, pfClass);
    if (!path)
        return ReportNothing(L, "pPath != 0");
    std::vector<GameObject*> created;
    const KSL::StrID objectClass(className);
    KSL::Point at = start;
    int32_t state = pfInProgress;
    // The object is created before the state is looked at, so the step that arrives or fails gets
    // one too. A creation that yields nothing still counts towards the limit.
    for (int32_t n = 0; n < kMaxTraceObjects && state == pfInProgress; ++n) {
        int32_t time = 0;
        state = path->GetNextPoint(at, time);
        if (GameObject* object = GameObject::Create(objectClass, at))
            created.push_back(object);
    }
    // Failure is only printed; the objects made so far are still returned to the script.
    if (state == pfFailed)
        KSL_PRINTF(KSL::g_catDebug, "Pathfinding failed: there is no path to (%d,%d,%d)\n", destination.x,
                   destination.y, destination.z);
    const int top = lua_gettop(L);
    LuaPushObjList(L, created);
    return lua_gettop(L) - top;
}

// GetPathDistance(start, destination[, class][, continue after partial paths])
int GetPathDistance(lua_State* L)
{
    KSL::Point start, destination;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::PointVal, LuaArgs::Token::PointVal>(L, start, destination);
    if (read.error)
        return ReportInt(L, read.error, -1);
    int32_t pfClass = 0;
    int continueAt = 3;
    // A number in third place is the class and moves the flag to fourth; otherwise the third
    // argument is the flag and the class is 0. GetPathDistance(a, b, true) thus continues after
    // partial paths with class 0.
    if (lua_type(L, 3) == LUA_TNUMBER) {
        pfClass = int32_t(lua_tointeger(L, 3));
        continueAt = 4;
    }
    const bool continuing = lua_toboolean(L, continueAt) != 0;
    if (!ValidClass(pfClass))
        return ReportInt(L, kBadClass, -1);
    RealmPathfinding* pathfinding = CurrentPathfinding();
    if (!pathfinding)
        return ReportInt(L, kNoRealm, -1);
    // The paths are kept until the destination is reached, since nothing is measured for a chain
    // that breaks off. A script gets false when there is no complete route, -1 for a failed check
    // and the length otherwise.
    std::vector<std::unique_ptr<IPath>> kept;
    for (KSL::Point from = start;;) {
        std::unique_ptr<IPath> path = SearchTo(*pathfinding, from, destination, kDistanceStep, pfClass);
        if (!path)
            return LuaReturnBool(L, false);
        const bool partial = path->IsPartial();
        const KSL::Point end = path->GetPoint(path->GetPointCount() - 1);
        kept.push_back(std::move(path));
        if (!partial)
            break;
        // A partial path that gains no ground would be asked for again without end.
        if (!continuing || kept.size() >= kMaxChainedSearches || (end.x == from.x && end.y == from.y))
            return LuaReturnBool(L, false);
        from = end;
    }
    int64_t length = 0;
    KSL::Point previous = start;
    for (const std::unique_ptr<IPath>& path : kept)
        for (int32_t i = 1; i < path->GetPointCount(); ++i) {
            // Points are joined by straight lines, beginning at index 1 because previous already
            // holds the start or the end of the path before. With points at x 0, 300 and 700, then
            // a second path from 700 to 1000, the sum is 300 + 400 + 300 = 1000.
            const KSL::Point point = path->GetPoint(i);
            length += KSL::Point::Dist2D(previous, point);
            previous = point;
        }
    lua_pushinteger(L, Low32(length));
    return 1;
}

// The length walked along a path step by step from the start; -1 when the path fails.
int32_t WalkedLength(IPath& path, const KSL::Point& start)
{
    int64_t length = 0;
    KSL::Point previous = start;
    for (int32_t n = 0; n < kMaxWalkSteps; ++n) {
        KSL::Point at(0, 0);
        int32_t time = 0;
        const int32_t state = path.GetNextPoint(at, time);
        if (state == pfFailed)
            return -1;
        // An end other than failure returns the sum so far, without the point that came with it.
        if (state != pfInProgress)
            return Low32(length);
        length += KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::DistSquared(previous, at)));
        previous = at;
    }
    // Running into the step limit is answered like a failure.
    return -1;
}

// GetMultiPathDistances(start, destinations[, class])
int GetMultiPathDistances(lua_State* L)
{
    KSL::Point start;
    if (const char* error = LuaArgs::GetPointValue(L, 1, start))
        return ReportNothing(L, error);
    if (!lua_istable(L, 2))
        return ReportNothing(L, "GetMultiPathDistances: bad parameter #2, table expected");
    int32_t pfClass = 0;
    if (lua_gettop(L) >= 3) {
        if (const char* error = LuaArgs::GetInt(L, 3, pfClass))
            return ReportNothing(L, error);
        if (!ValidClass(pfClass))
            return ReportNothing(L, kBadClass);
    }
    RealmPathfinding* pathfinding = CurrentPathfinding();
    if (!pathfinding)
        return ReportNothing(L, kNoRealm);
    std::vector<KSL::Point> destinations;
    lua_pushnil(L);
    // lua_next needs the key left on the stack, so only the value is popped. Entries that do not
    // read as points are skipped and the results are numbered over the points that were read:
    // three entries with one unreadable give two results. Their order is that of lua_next, which
    // Lua does not specify.
    while (lua_next(L, 2) != 0) {
        KSL::Point point;
        if (!LuaArgs::GetPointValue(L, -1, point))
            destinations.push_back(point);
        lua_pop(L, 1);
    }
    lua_createtable(L, int(destinations.size()), 0);
    for (size_t i = 0; i < destinations.size(); ++i) {
        // Each destination gets its own search from the start, so the cost grows with their
        // number. One without a path gets -1 and keeps its place in the results.
        std::unique_ptr<IPath> path = SearchTo(*pathfinding, start, destinations[i], kDistanceStep, pfClass);
        lua_pushinteger(L, path ? WalkedLength(*path, start) : -1);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// CanDestlock(point, radius) or CanDestlock(object, point)
int CanDestlock(lua_State* L)
{
    KSL::Point point;
    // A table in first place selects the object form, so a point has to be another type of value.
    // GetDestlockablePointNearby splits its two forms by the same test.
    if (lua_istable(L, 1)) {
        GameObject* mover = nullptr;
        const LuaArgs::Result read =
            LuaArgs::Read<false, LuaArgs::Token::Obj, LuaArgs::Token::PointVal>(L, mover, point);
        if (const char* error = ObjectReadError(read, mover))
            return ReportBool(L, error, false);
        return LuaReturnBool(L, IsDestinationFreeFor(point, mover));
    }
    int32_t radius = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, LuaArgs::Token::PointVal, LuaArgs::Token::Int>(L, point, radius);
    if (read.error)
        return ReportBool(L, read.error, false);
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    if (!realm)
        return ReportBool(L, kNoRealm, false);
    return LuaReturnBool(L, IsDestinationFree(point, 0, radius, realm->GetMap()));
}

// GetPassablePointNearby(point[, class])
int GetPassablePointNearby(lua_State* L)
{
    KSL::Point point;
    int32_t pfClass = 0;
    const char* error = LuaArgs::GetPointValue(L, 1, point);
    if (!error && lua_gettop(L) >= 2)
        error = LuaArgs::GetInt(L, 2, pfClass);
    if (!error && !ValidClass(pfClass))
        error = kBadClass;
    if (error)
        return ReportNothing(L, error);
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    if (!pathfinding)
        return ReportNothing(L, kNoRealm);
    // The search works in cells, so the script gets a cell's centre rather than the exact point it
    // passed.
    return LuaReturnPoint(L, PFCellCenter(FindFreeDestination(PFPointToCell(point), -1, *realm->GetTerrain(),
                                                              pathfinding->Settings(), pfClass)));
}

// GetDestlockablePointNearby(point, radius, check passable) or (object, point, check passable). The
// number of the first form is the radius that the search for class 0 keeps free.
int GetDestlockablePointNearby(lua_State* L)
{
    KSL::Point point;
    bool checkPassable = false;
    if (lua_istable(L, 1)) {
        GameObject* mover = nullptr;
        const LuaArgs::Result read =
            LuaArgs::Read<false, LuaArgs::Token::Obj, LuaArgs::Token::PointVal, LuaArgs::Token::Bool>(L, mover, point,
                                                                                                      checkPassable);
        if (const char* error = ObjectReadError(read, mover))
            return ReportNothing(L, error);
        // The pathfinding itself is not used here; the test makes a call without it report an
        // error instead of searching.
        if (!CurrentPathfinding())
            return ReportNothing(L, kNoRealm);
        // An object without class info searches as class 0.
        const int32_t pfClass = mover->classInfo ? mover->classInfo->pathfinderClass : 0;
        return LuaReturnPoint(
            L, PFCellCenter(FindLockableDestinationFor(mover, PFPointToCell(point), pfClass, checkPassable)));
    }
    int32_t radius = 0;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::PointVal, LuaArgs::Token::Int, LuaArgs::Token::Bool>(L, point, radius,
                                                                                                  checkPassable);
    if (read.error)
        return ReportNothing(L, read.error);
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    if (!GetRealmPathfinding(realm))
        return ReportNothing(L, kNoRealm);
    return LuaReturnPoint(L, PFCellCenter(FindLockableDestination(realm, PFPointToCell(point), radius, checkPassable)));
}

// Scripts see the functions under these names; a new function needs a row here to be registered
// with the others.
const luaL_Reg kGlobals[] = {
    {"AddPathTrace", AddPathTrace},
    {"GetPathDistance", GetPathDistance},
    {"GetMultiPathDistances", GetMultiPathDistances},
    {"CanDestlock", CanDestlock},
    {"GetPassablePointNearby", GetPassablePointNearby},
    {"GetDestlockablePointNearby", GetDestlockablePointNearby},
};

} // namespace

void RegisterRealmPathLua(lua_State* L)
{
    LuaRegisterGlobals(L, kGlobals);
}

} // namespace KGE
