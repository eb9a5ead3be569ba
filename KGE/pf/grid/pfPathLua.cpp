/*
 * Fills the script table `pf` with functions that start, step through, read and drop the path a
 * game object holds, and with queries on the current realm that need no stored path. FindPath and
 * FindPathSL turn their arguments into a list of destinations and hand it to SetObjectPath, which
 * keeps the resulting path in the object's ex. Later calls such as GetNextPoint, GetPoint and
 * IsPathLonger fetch it again through PathOf, so they have something to work on only after a
 * successful search. The ex owns the path, and DeletePath is the way to free it. GetPath searches
 * in the same manner but returns the points and stores nothing.
 */
#include "KGE/pf/grid/pfPathLua.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPlaceSampleLua.h"
#include "KGE/pf/grid/pfReachableMask.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/grid/pfStraightLinePF.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace KGE {

namespace {

// The default cap of TablePoints, which FindPath relies on; GetPath and FilterReachable pass
// limits of their own.
constexpr size_t kMaxDestinations = 256;
// StepOf puts these two in when the object's entity state gives no step length or duration of at
// least 1.
constexpr int32_t kDefaultStepLength = 120;
constexpr int32_t kDefaultStepTime = 500;

// Null when there is no current realm, when it is not a Realm, or when it has no pathfinding, so
// callers test the result before using it.
RealmPathfinding* CurrentPathfinding()
{
    return GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
}

// An object argument: a game object's table. `false` is refused here, since every function needs
// a real object.
const char* GetMover(lua_State* L, int index, GameObject*& out)
{
    out = nullptr;
    if (const char* error = LuaArgs::GetObject(L, index, out))
        return error;
    // A read can succeed and still yield no object; that becomes a type error here, so a caller
    // that gets null back may dereference `out` at once.
    return out ? nullptr : LuaArgs::TypeError(L, index, "luaGameObject");
}


void DeletePath(GameObject* object)
{
    // An object without an ex of its own has no path: none is made to forget one.
    if ((object->flags & gofWaitingGC) || !object->HasOwnEx())
        return;
    // The ex owns the path. The pointer is cleared right after the delete, since PathOf would
    // otherwise hand out a freed path.
    delete object->ex->path;
    object->ex->path = nullptr;
}

// An object without class info searches as class 0.
int32_t PathClass(GameObject* object)
{
    return object->classInfo ? object->classInfo->pathfinderClass : 0;
}

// The step of the object's entity state, without the floors a path needs.
void RawStepOf(GameObject* object, int32_t& stepLength, int32_t& stepTime)
{
    // Both stay 0 when there is no entity or the entity lacks the object's current state; StepOf
    // replaces them, while GetPath passes them on as they are.
    stepLength = 0;
    stepTime = 0;
    // A shapeshifted object moves with the steps of the entity it has taken on, not with those of
    // its own.
    Entity* entity =
        object->HasOwnEx() && object->ex->shapeshifterEntity ? object->ex->shapeshifterEntity : object->GetEntity();
    if (entity && entity->GetState(false, object->state)) {
        // The scale is a percentage: a step of 120 at scale 150 gives 180. The product is taken in
        // 64 bits, and the division drops the fraction, so a step of 1 at scale 50 becomes 0.
        stepLength = int32_t(int64_t(entity->GetStepLength(object->state)) * object->scale / 100);
        stepTime = entity->GetDuration(object->state);
    }
}

// The step as SetObjectPath needs it. Each value is replaced on its own, so a state with a length
// but no duration keeps its length and takes the default time.
void StepOf(GameObject* object, int32_t& stepLength, int32_t& stepTime)
{
    RawStepOf(object, stepLength, stepTime);
    if (stepLength < 1)
        stepLength = kDefaultStepLength;
    if (stepTime < 1)
        stepTime = kDefaultStepTime;
}

// Compares two destination lists regardless of their order, so that a script listing the same
// goals differently does not restart a running search.
bool SameDestinations(const std::vector<KSL::Point>& a, const KSL::Point* first, const KSL::Point* last)
{
    const size_t n = size_t(last - first);
    if (a.size() != n)
        return false;
    // One and two destinations are compared directly, which spares the copies and sorts below.
    if (n == 1)
        return SamePoint(a[0], first[0]);
    if (n == 2)
        return (SamePoint(a[0], first[0]) && SamePoint(a[1], first[1])) ||
               (SamePoint(a[0], first[1]) && SamePoint(a[1], first[0]));
    auto byXyz = [](const KSL::Point& p, const KSL::Point& q) {
        return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
    };
    // Copies are sorted because the path's own list and the caller's must keep their order.
    // Sorting also makes repeats count: A, A, B does not match A, B, B.
    std::vector<KSL::Point> x = a, y(first, last);
    std::sort(x.begin(), x.end(), byXyz);
    std::sort(y.begin(), y.end(), byXyz);
    return std::equal(x.begin(), x.end(), y.begin(), SamePoint);
}

// Up to `limit` points of a table, in traversal order; a value that is not a point raises the
// script library's argument error.
std::vector<KSL::Point> TablePoints(lua_State* L, int index, size_t limit = kMaxDestinations)
{
    // `index` must be an absolute stack position: the key and value pushed during the traversal
    // would shift what a negative index refers to.
    std::vector<KSL::Point> points;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        KSL::Point p;
        if (LuaArgs::GetPointValue(L, -1, p))
            luaL_argerror(L, -1, "'point' expected");
        // Entries beyond the limit are dropped but still checked, so a wrong value late in a long
        // table raises the error all the same.
        if (points.size() < limit)
            points.push_back(p);
        // Removes the value and leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    return points;
}

// The point forms of FindPath, read by their count with the fixed readers: where two forms share a
// count the boolean one is tried first and the other one's error is the one reported. The boolean
// is validated but the point forms always use the class's grid pathfinder.
const char* ReadPointForm(lua_State* L, GameObject*& object, KSL::Point& destination, int32_t& maxDistance,
                          int32_t& minDistance)
{
    using namespace LuaArgs;
    // Read only to check its type; the value is not passed back, so FindPath keeps its own default
    // of true for the point forms.
    bool destlock = true;
    switch (lua_gettop(L)) {
    case 2: return Read<true, Token::Obj, Token::PointVal>(L, object, destination).error;
    case 3:
        if (!Read<true, Token::Obj, Token::Bool, Token::PointVal>(L, object, destlock, destination).error)
            return nullptr;
        return Read<true, Token::Obj, Token::PointVal, Token::Int>(L, object, destination, maxDistance).error;
    case 4:
        if (!Read<true, Token::Obj, Token::Bool, Token::PointVal, Token::Int>(L, object, destlock, destination,
                                                                              maxDistance)
                 .error)
            return nullptr;
        // The failed attempt above may already have written the distance; it is reset so that only
        // the second form decides it.
        maxDistance = 0;
        return Read<true, Token::Obj, Token::PointVal, Token::Int, Token::Int>(L, object, destination, maxDistance,
                                                                               minDistance)
            .error;
    // Any other number of arguments is also measured against this longest form, and its error is
    // the one reported.
    default:
        return Read<true, Token::Obj, Token::Bool, Token::PointVal, Token::Int, Token::Int>(
                   L, object, destlock, destination, maxDistance, minDistance)
            .error;
    }
}

// Script forms: an object with a table of destinations, optionally with a boolean between them, or
// one of the point forms. Returns true when the object has a path afterwards, false after an error
// or a failed search.
int FindPath(lua_State* L)
{
    const int count = lua_gettop(L);
    // The table must be the last argument, at position 2 or 3. These forms take no distances, so
    // both stay 0.
    const int tableAt = (count == 2 && lua_istable(L, 2)) ? 2 : (count == 3 && lua_istable(L, 3)) ? 3 : 0;
    GameObject* object = nullptr;
    std::vector<KSL::Point> destinations;
    int32_t maxDistance = 0, minDistance = 0;
    bool destlock = true;
    if (tableAt) {
        if (const char* error = GetMover(L, 1, object))
            return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
        // Only the array part counts here: a table holding points under string keys alone has
        // length 0 and is refused.
        if (lua_objlen(L, tableAt) == 0) {
            LuaReportError(L, "FindPath: no destination elements.", 1);
            lua_pushboolean(L, 0);
            return 1;
        }
        destinations = TablePoints(L, tableAt);
        if (tableAt == 3)
            if (const char* error = LuaArgs::GetBool(L, 2, destlock))
                return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
    } else {
        KSL::Point destination;
        const char* error = ReadPointForm(L, object, destination, maxDistance, minDistance);
        // The fixed readers can succeed without an object; GetMover is then asked again to produce
        // the matching type error before the object is used.
        if (!error && !object)
            error = GetMover(L, 1, object);
        if (error)
            return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
        destinations.push_back(destination);
    }
    RealmPathfinding* pathfinding = CurrentPathfinding();
    if (!pathfinding) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The boolean picks the search: true uses the grid pathfinder of the object's class, false the
    // A* one whatever the class.
    IPathfinder* pathfinder = destlock ? pathfinding->GridPathfinderFor(PathClass(object)) : pathfinding->GetAStar();
    const KSL::Point* first = destinations.data();
    lua_pushboolean(L, SetObjectPath(object, pathfinder, first, first + destinations.size(), maxDistance, minDistance));
    return 1;
}

int FindPathSL(lua_State* L)
{
    RealmPathfinding* pathfinding = CurrentPathfinding();
    GameObject* object = nullptr;
    KSL::Point destination;
    // The count is checked first, so exactly an object and a point are accepted; tables and
    // distances are not.
    const char* error = lua_gettop(L) != 2 ? LuaArgs::CountError(2, lua_gettop(L)) : GetMover(L, 1, object);
    if (!error)
        error = LuaArgs::GetPointValue(L, 2, destination);
    if (error)
        return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
    // The single point is passed as a range of one, from its address to one past it. Without
    // pathfinding the answer is false and no search is tried.
    lua_pushboolean(L, pathfinding &&
                           SetObjectPath(object, pathfinding->GetStraightLine(), &destination, &destination + 1, 0, 0));
    return 1;
}

// The number of results tells the cases apart: pfFailed with a text when the object has no path,
// pfFailed alone when the path fails or the argument is wrong, otherwise the state, the point and
// the time to reach it.
int GetNextPoint(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = GetMover(L, 1, object)) {
        LuaReportAndReturn(L, error);
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    // A path found here also proves that the object has an ex of its own, which the speed modifier
    // below is read from.
    IPath* path = PathOf(object);
    if (!path) {
        lua_pushinteger(L, pfFailed);
        lua_pushstring(L, "no path started");
        return 2;
    }
    KSL::Point point(0, 0);
    int32_t time = 0;
    const int32_t state = path->GetNextPoint(point, time);
    if (state == pfFailed) {
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    // A finished path writes no point: the mover stands where the path ends, not at the origin.
    if (state == pfFinished)
        point = path->GetStart();
    // A modifier of 0 would stop time altogether; it counts as the default.
    const int32_t modifier = object->ex->animSpeedModifier ? object->ex->animSpeedModifier : 100;
    lua_pushinteger(L, state);
    LuaReturnPoint(L, point);
    // The modifier is a percentage of speed, so the time shrinks as it grows: 500 at a modifier of
    // 200 becomes 250, and at 50 it becomes 1000.
    lua_pushinteger(L, time * 100 / modifier);
    return 3;
}

// Returns one point of the object's path by a script index, or false when there is none.
int GetPoint(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t n = 0;
    const char* error = GetMover(L, 1, object);
    if (!error)
        error = LuaArgs::GetInt(L, 2, n);
    if (error) {
        LuaReportAndReturn(L, error);
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    IPath* path = PathOf(object);
    // Positive numbers count from 1 at the front, negative ones from the back: with 5 points, 1
    // reads index 0, -1 reads index 4 and -5 reads index 0 again. Zero names no point.
    const KSL::Point point = !path || n == 0 ? kNoPoint : path->GetPoint(n > 0 ? n - 1 : path->GetPointCount() + n);
    if (IsNoPoint(point)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    return LuaReturnPoint(L, point);
}

int GetCurrentPath(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = GetMover(L, 1, object))
        return LuaReportAndReturn(L, error);
    IPath* path = PathOf(object);
    // The table is made before the path is looked at, so an object without a path gets an empty
    // table and no second value.
    lua_newtable(L);
    if (!path)
        return 1;
    for (int32_t i = 0; i < path->GetPointCount(); ++i) {
        LuaReturnPoint(L, path->GetPoint(i));
        // The point just pushed lies above the table, hence -2; rawseti pops it, leaving the table
        // on top for the next round. Path indices start at 0, script ones at 1.
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushboolean(L, path->IsPartial());
    return 2;
}

int ClearPath(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = GetMover(L, 1, object))
        return LuaReportAndReturn(L, error);
    // Harmless for an object that has no path, so scripts need not ask first.
    DeletePath(object);
    return 0;
}

// The first argument is a game object's table with its object.
bool IsObjectArgument(lua_State* L, int index)
{
    // The read error is dropped on purpose of the test: a first argument that is no object sends
    // GetPath to its point form instead of being reported.
    GameObject* object = nullptr;
    return lua_istable(L, index) && !LuaArgs::GetObject(L, index, object) && object;
}

// Searches at once between free points and returns the path's points with the partial flag. The
// start is either an object, which supplies step, radius and class, or a point followed by those
// four values.
int GetPath(lua_State* L)
{
    RealmPathfinding* pathfinding = CurrentPathfinding();
    KSL::Point start;
    int32_t stepLength = 0, stepTime = 0, radius = 0, pfClass = 0;
    // Stack position of the destination: 2 after an object, 6 after a point and its four numbers.
    // The optional distances follow it.
    int at = 2;
    if (IsObjectArgument(L, 1)) {
        GameObject* object = nullptr;
        LuaArgs::GetObject(L, 1, object);
        start = object->GetVisualPos();
        pfClass = PathClass(object);
        radius = object->GetRadius();
        RawStepOf(object, stepLength, stepTime);
    } else {
        const char* error = LuaArgs::GetPointValue(L, 1, start);
        if (!error)
            error = LuaArgs::GetInt(L, 2, stepLength);
        if (!error)
            error = LuaArgs::GetInt(L, 3, stepTime);
        if (!error)
            error = LuaArgs::GetInt(L, 4, radius);
        if (!error)
            error = LuaArgs::GetInt(L, 5, pfClass);
        if (error)
            return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
        at = 6;
    }
    std::vector<KSL::Point> destinations;
    if (lua_istable(L, at)) {
        const size_t length = lua_objlen(L, at);
        // An empty list is answered with false and, unlike in FindPath, without a report.
        if (length == 0)
            return lua_pushboolean(L, 0), 1;
        // The table's own length is the limit, so the default cap does not apply here.
        destinations = TablePoints(L, at, length);
    } else {
        KSL::Point destination;
        if (const char* error = LuaArgs::GetPointValue(L, at, destination))
            return LuaReportAndReturn(L, error), lua_pushboolean(L, 0), 1;
        destinations.push_back(destination);
    }
    int32_t maxDistance = 0, minDistance = 0;
    // A value that is not a number is ignored rather than reported, and the minimum is looked at
    // only when a maximum was given.
    if (lua_type(L, at + 1) == LUA_TNUMBER) {
        maxDistance = int32_t(lua_tointeger(L, at + 1));
        if (lua_type(L, at + 2) == LUA_TNUMBER)
            minDistance = int32_t(lua_tointeger(L, at + 2));
    }
    // From here on a search that cannot run or finds nothing gives an empty table, not the false
    // that bad arguments give.
    lua_newtable(L);
    if (!pathfinding)
        return 1;
    const KSL::Point* first = destinations.data();
    // The path belongs to this call alone and is freed on return; the path an object may already
    // hold is left untouched.
    std::unique_ptr<IPath> path(pathfinding->GridPathfinderFor(pfClass)->FindPath(
        start, first, first + destinations.size(), stepLength, stepTime, radius, pfClass, maxDistance, minDistance));
    if (!path)
        return 1;
    for (int32_t i = 0; i < path->GetPointCount(); ++i) {
        LuaReturnPoint(L, path->GetPoint(i));
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushboolean(L, path->IsPartial());
    return 2;
}

// Tells whether the object's remaining path exceeds a length. When it does not, the measured
// length follows as a second result; an object without a path gets false alone.
int IsPathLonger(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t length = 0;
    const char* error = GetMover(L, 1, object);
    if (!error)
        error = LuaArgs::GetInt(L, 2, length);
    if (error)
        return LuaReportAndReturn(L, error);
    IPath* path = PathOf(object);
    if (!path)
        return LuaReturnBool(L, false);
    // Summed in 64 bits, so many long legs cannot overflow before the comparison.
    int64_t sum = 0;
    // The legs are added from the highest index down to point 0, and the stretch from point 0 to
    // where the object is seen comes last. A path of one point skips the loop and consists of that
    // stretch only.
    KSL::Point previous = path->GetPoint(path->GetPointCount() - 1);
    for (int32_t i = path->GetPointCount() - 2; i >= 0; --i) {
        const KSL::Point point = path->GetPoint(i);
        sum += KSL::Point::Dist2D(previous, point);
        // Legs only add length, so the answer is settled as soon as the limit is passed. A sum
        // equal to the limit does not count as longer.
        if (sum > length)
            return LuaReturnBool(L, true);
        previous = point;
    }
    sum += KSL::Point::Dist2D(previous, object->GetVisualPos());
    if (sum > length)
        return LuaReturnBool(L, true);
    lua_pushboolean(L, 0);
    lua_pushinteger(L, lua_Integer(sum));
    return 2;
}

// The path functions' collision check: finds any unit other than the excluded object, and stops there.
class Enumer : public IMapEnum {
public:
    explicit Enumer(GameObject* excluded) : m_excluded(excluded) {}
    int OnObject(GameObject* object) override
    {
        // The excluded object is compared by address; without this a unit standing near the point
        // would collide with itself.
        if (object == m_excluded)
            return kContinue;
        m_found = true;
        // One hit answers the question, so the rest of the circle is not visited.
        return kStop;
    }
    uint32_t GetRequiredFlags() override { return efUnit; }
    uint32_t GetAnyFlags() override { return 0xFFFFFFFF; }
    bool Found() const { return m_found; }

private:
    GameObject* m_excluded;
    bool m_found = false;
};

// The realm must have a map; both callers get theirs from ObjectAndPoint, which checks this.
bool OtherUnitWithin(Realm& realm, GameObject* object, const KSL::Point& centre, int32_t radius)
{
    Enumer enumer(object);
    realm.GetMap()->EnumCircle(centre, radius, enumer);
    return enumer.Found();
}

// An object and a point, on the current realm; false (an error is reported) otherwise.
bool ObjectAndPoint(lua_State* L, Realm*& realm, GameObject*& object, KSL::Point& point)
{
    const char* error = GetMover(L, 1, object);
    if (!error)
        error = LuaArgs::GetPointValue(L, 2, point);
    if (error) {
        LuaReportAndReturn(L, error);
        return false;
    }
    // Without a realm or its map the answer is false too, but nothing is reported, since the
    // arguments were right.
    realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    return realm && realm->GetMap();
}

// Whether another unit lies within the object's own radius of the point. Bad arguments also give
// false, after the report.
int CheckCollision(lua_State* L)
{
    Realm* realm = nullptr;
    GameObject* object = nullptr;
    KSL::Point point;
    if (!ObjectAndPoint(L, realm, object, point))
        return LuaReturnBool(L, false);
    return LuaReturnBool(L, OtherUnitWithin(*realm, object, point, object->GetRadius()));
}

// Proposes a point beside the wanted one where the object would stand free of other units, trying
// places to both sides of its direction of travel.
int RespondCollision(lua_State* L)
{
    Realm* realm = nullptr;
    GameObject* object = nullptr;
    KSL::Point point;
    if (!ObjectAndPoint(L, realm, object, point))
        return LuaReturnBool(L, false);
    const int32_t r = object->GetRadius();
    const KSL::Point v = point - object->GetVisualPos();
    // The direction turned by a right angle: a move along (100, 0) gives (0, -100), so the
    // candidates lie across the way and not along it.
    KSL::Point perp(v.y, -v.x, 0);
    // About five thirds of the radius in whole numbers: 30 gives 30 + 20 = 50, and 10 gives 10 + 6
    // = 16.
    perp.SetLen(r + 2 * r / 3);
    const KSL::Point half(perp.x / 2, perp.y / 2, 0);
    const KSL::Point threeHalves(3 * perp.x / 2, 3 * perp.y / 2, 0);
    // The order is the preference: full offset, then half, then one and a half, each on both
    // sides. For a radius of 30 these are about 50, 25 and 75 away.
    const KSL::Point candidates[6] = {point + perp, point - perp,        point + half,
                                      point - half, point + threeHalves, point - threeHalves};
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    const Terrain* terrain = realm->GetTerrain();
    // The object's class decides which terrain it may enter; a realm without pathfinding falls
    // back to flag 1.
    const uint32_t passFlags = pathfinding ? pathfinding->Settings().Class(PathClass(object)).passFlags : 1;
    // Stays the answer when no candidate fits, and the first result is true even then, so a script
    // must compare the points to notice it.
    KSL::Point answer = point;
    // The cheap tests come first: bounds before the terrain is asked about the point, and the
    // search for units last.
    for (const KSL::Point& c : candidates)
        if (c.x >= 0 && c.y >= 0 && c.x < terrain->Width() && c.y < terrain->Height() &&
            terrain->IsPassable(c, passFlags) && !OtherUnitWithin(*realm, object, c, r)) {
            answer = c;
            break;
        }
    lua_pushboolean(L, 1);
    LuaReturnPoint(L, answer);
    return 2;
}

// Returns those of the given points that can be reached from the start, in the order read. Bad
// arguments, or a realm without pathfinding, give an empty table.
int FilterReachable(lua_State* L)
{
    KSL::Point start;
    int32_t margin = 0;
    const char* error = LuaArgs::GetPointValue(L, 1, start);
    if (!error && !lua_istable(L, 2))
        error = LuaArgs::TypeError(L, 2, "table");
    if (!error)
        error = LuaArgs::GetInt(L, 3, margin);
    if (error) {
        LuaReportAndReturn(L, error);
        lua_newtable(L);
        return 1;
    }
    // No cap: each point of the table has to be judged, so none may be dropped.
    const std::vector<KSL::Point> points = TablePoints(L, 2, SIZE_MAX);
    lua_newtable(L);
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    if (!pathfinding)
        return 1;
    // The box starts at the start point, so it is valid for an empty list and contains the place
    // the fill begins from.
    KSL::Point lo = start, hi = start;
    for (const KSL::Point& p : points) {
        lo = KSL::Point(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = KSL::Point(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    // The margin and one more cell are added on each side. A box from 500 to 2000 with a margin of
    // 300 becomes 200 to 2300 before that extra cell. The 64-bit type keeps the sums below from
    // overflowing.
    const int64_t e = int64_t(margin) + kPathCellSize;
    // Sized from the cells of both grown ends: a size taken from the extent alone would lose the
    // far edge's cells whenever the near end's division truncates.
    KSL::BitGrid mask = MapMask(*realm->GetTerrain(), (lo.x - e) / kPathCellSize, (lo.y - e) / kPathCellSize,
                                (hi.x + e) / kPathCellSize, (hi.y + e) / kPathCellSize);
    // There is no mover here, so passability is that of class 0.
    FillReachableMask(*realm->GetTerrain(), start, mask, pathfinding->Settings().Class(0).passFlags);
    int n = 0;
    // A point off the map is not reached, though the division toward zero would put one just left
    // of or below it into the first column or row.
    for (const KSL::Point& p : points)
        if (p.x >= 0 && p.y >= 0 && mask.Get(p.x / kPathCellSize, p.y / kPathCellSize)) {
            LuaReturnPoint(L, p);
            // Counted apart from the input position, so the result has no holes where points were
            // left out.
            lua_rawseti(L, -2, ++n);
        }
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"FindPath", FindPath},
    {"FindPathSL", FindPathSL},
    {"GetNextPoint", GetNextPoint},
    {"GetPoint", GetPoint},
    {"GetCurrentPath", GetCurrentPath},
    {"ClearPath", ClearPath},
    {"GetPath", GetPath},
    {"IsPathLonger", IsPathLonger},
    {"CheckCollision", CheckCollision},
    {"RespondCollision", RespondCollision},
    {"FilterReachable", FilterReachable},
    {"PlaceSample", PlaceSample},
    {"PlaceSample2", PlaceSample2},
    {"PlaceSample3", PlaceSample3},
    {"PlaceSamplePreview", PlaceSamplePreview},
};

} // namespace

// Null when the object has no ex of its own or holds no path. The ex keeps ownership, so a caller
// must not delete the result, nor use it after SetObjectPath or DeletePath has replaced it.
IPath* PathOf(GameObject* object)
{
    // SetObjectPath alone gives an object its path, and paths are not saved: what it holds is a path.
    return object->HasOwnEx() ? static_cast<IPath*>(object->ex->path) : nullptr;
}

// Gives the object a path to the destinations in [first, last), replacing the one it had. Returns
// whether it has one.
bool SetObjectPath(GameObject* object, IPathfinder* pathfinder, const KSL::Point* first, const KSL::Point* last,
                   int32_t maxDistance, int32_t minDistance)
{
    const KSL::Point start = object->GetVisualPos();
    const int32_t pfClass = PathClass(object);
    const int32_t radius = object->GetRadius();
    int32_t stepLength = 0, stepTime = 0;
    // The defaults are filled in before the comparison below, so it sets the same numbers side by
    // side that the running search was started with.
    StepOf(object, stepLength, stepTime);
    // A script may ask for the same path again and again while the search runs. When nothing has
    // changed, the running path is kept, as starting over each time would throw away its progress.
    if (IPath* running = PathOf(object); running && running->GetState() == pfInProgress) {
        const KSL::Point at = running->GetStart();
        int32_t length = 0, time = 0, r = 0, c = 0;
        running->GetSearchParams(length, time, r, c);
        const KSL::Point* oldFirst = nullptr;
        const KSL::Point* oldLast = nullptr;
        running->GetDestinations(oldFirst, oldLast);
        // Height is left out of the start's comparison, while any change of step, radius, class,
        // distances or goals calls for a new search.
        if (at.x == start.x && at.y == start.y && length == stepLength && time == stepTime && r == radius &&
            c == pfClass && running->GetMaxDistance() == maxDistance && running->GetMinDistance() == minDistance &&
            SameDestinations(std::vector<KSL::Point>(oldFirst, oldLast), first, last))
            return true;
    }
    // The old path goes before the new search starts, so a search that finds nothing leaves the
    // object without a path.
    DeletePath(object);
    IPath* path =
        pathfinder->FindPath(start, first, last, stepLength, stepTime, radius, pfClass, maxDistance, minDistance);
    // DeletePath skips an object in this state, so a path stored in it now would not be freed
    // through there.
    if (object->flags & gofWaitingGC) {
        delete path;
    } else if (GameObjectEx* ex = object->GetEx()) {
        // A failed search stores null here, which PathOf reports as no path.
        ex->path = path;
    } else {
        delete path;
        return false;
    }
    return path != nullptr;
}

int RegisterPathLua(lua_State* L)
{
    // The table is built anew, so a second call would replace `pf` along with anything scripts had
    // added to it.
    lua_newtable(L);
    for (const luaL_Reg& function : kFunctions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_setglobal(L, "pf");
    // The names a script compares the first result of GetNextPoint with.
    LuaSetConst(L, "pfNotStarted", pfNotStarted);
    LuaSetConst(L, "pfInProgress", pfInProgress);
    LuaSetConst(L, "pfFinished", pfFinished);
    LuaSetConst(L, "pfDestLocked", pfDestLocked);
    LuaSetConst(L, "pfFailed", pfFailed);
    return 1;
}

} // namespace KGE
