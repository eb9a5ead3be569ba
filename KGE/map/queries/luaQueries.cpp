/*
 * Lets Lua scripts search the current realm for objects by class, flags, area and their own
 * functions. A query table at stack index 1 is read into a CLuaQuery, candidates from the map or
 * from a script's list go through OnObject, and a second pass runs the filter and evaluation over
 * the collected list. The order matters: Read leaves both functions on the Lua stack, so an entry
 * point may cut the stack back only after the script pass. One static query is shared through
 * QueryLease. The drag rectangle search has its own enumerator and borrows only the class name
 * parsing.
 */
#include "KGE/map/queries/luaQueries.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

#include <cstring>
#include <memory>
#include <string>

namespace KGE {

namespace {

// Starting value of the minimum search. A value must be below it to be taken, so an evaluation of
// 1000000000 or more never wins.
constexpr int32_t kNoValue = 1000000000;
// Read cuts the required flags derived from the classes down to these bits; the script's own
// 'allflags' are not masked.
constexpr uint32_t kRequiredClassFlags = 0x20AB03;

// Selects the enumeration in RunOnMap. kRealm joins detached objects, outsiders and those of kAll.
// It is also the fallback for an unknown area string or a line without its points, while a missing
// area or a value of another type gives kAll.
enum AreaKind { kAll = 0, kDetached, kBox, kCircle, kLine, kRealm, kOutsiders };

class CLuaQuery final : public IMapEnum {
public:
    // Back to a fresh query. The result list and the class set keep their storage: the static
    // query serves query after query without allocating.
    void Reset()
    {
        // Both vectors are moved out first because assigning a fresh query would replace their
        // storage. Clearing keeps the capacity, so the reserve allocates only while that is below
        // 512.
        std::vector<GameObject*> keptResults = std::move(results);
        ClassList keptClasses = std::move(classes);
        *this = CLuaQuery();
        results = std::move(keptResults);
        results.clear();
        results.reserve(512);
        classes = std::move(keptClasses);
        classes.clear();
    }

    // Applies the tests left after flags and area. No script function is called here: they run
    // after the enumeration, so one that destroys objects does not do so in the middle of it.
    int OnObject(GameObject* object) override
    {
        if ((object->enumFlags & efTemplate) && !includeTemplates)
            return 0;
        // An empty class list sets no limit on the class. With a list but no class manager nothing
        // matches.
        if (!classes.empty()) {
            const KSL::StrID name = object->classInfo ? object->classInfo->name : KSL::StrID();
            const bool kind = g_pClassManager && (singleClass ? g_pClassManager->IsKindOf(name, classes.front())
                                                              : g_pClassManager->IsKindOfAny(name, classes));
            if (!kind)
                return 0;
        }
        ++count;
        if (!countOnly)
            results.push_back(object);
        return 0;
    }
    // An object must have all of these bits, and at least one of those from GetAnyFlags. Admits
    // makes the same two tests for objects that do not come from the map.
    uint32_t GetRequiredFlags() override { return required; }
    uint32_t GetAnyFlags() override { return wanted; }

    // Fills the query from the table at index 1 and pushes its filter and evaluation.
    void Read(lua_State* L);
    void RunOnMap();
    void RunScriptFunctions(lua_State* L);
    bool Admits(GameObject* object) const;

    // Plain pointers in the order the objects were offered; the query does not own them.
    std::vector<GameObject*> results;
    int32_t bestValue = kNoValue;
    // Raised for each object OnObject takes, listed or not. RunScriptFunctions starts it again
    // from zero and counts what the filter kept.
    int32_t count = 0;
    GameObject* best = nullptr;
    bool hasEval = false, hasFilter = false, countOnly = false, includeTemplates = false, singleClass = false;
    uint32_t required = 0, wanted = 0xFFFFFFFFu;
    ClassList classes;
    // Absolute Lua stack positions of the functions, valid only until the caller cuts the stack
    // back.
    int filterIndex = 0, evalIndex = 0;
    AreaKind area = kAll;
    // Only the chosen area's fields have a meaning: areaMin and areaMax for kBox, centre and
    // radius for kCircle, point1, point2 and radius for kLine.
    KSL::Point areaMin, areaMax, centre, point1, point2;
    int32_t radius = 100;
};

// The query and its flag are plain shared variables without a lock, so queries must all run on one
// thread.
CLuaQuery s_query;
bool s_queryInUse = false;

// The static query while it is free; a nested query gets its own.
class QueryLease {
public:
    QueryLease()
    {
        // A filter or evaluation may start a query while the outer one is still walking its
        // results. Resetting the shared query then would wipe that list, so the inner one gets its
        // own.
        if (s_queryInUse) {
            m_own = std::make_unique<CLuaQuery>();
            query = m_own.get();
        } else {
            s_queryInUse = true;
            query = &s_query;
        }
        query->Reset();
    }
    ~QueryLease()
    {
        // Only the lease that took the static query may release it; a nested one has m_own set and
        // leaves the flag alone.
        if (!m_own)
            s_queryInUse = false;
    }
    QueryLease(const QueryLease&) = delete;
    QueryLease& operator=(const QueryLease&) = delete;

    CLuaQuery* query = nullptr;

private:
    std::unique_ptr<CLuaQuery> m_own;
};

bool KnownClass(KSL::StrID name)
{
    return g_pClassManager && g_pClassManager->ClassExists(name);
}

// Unknown names are gathered in `unknown` so that the caller can report them in one message. Empty
// names are passed over, and without a class manager every other name is unknown.
void AddClass(CLuaQuery& q, const std::string& name, std::string& unknown)
{
    if (name.empty())
        return;
    if (KnownClass(KSL::StrID(name.c_str()))) {
        q.classes.push_back(KSL::StrID(name.c_str()));
    } else {
        unknown += unknown.empty() ? "" : ", ";
        unknown += name;
    }
}

// A string or number in 'class' wins; otherwise 'classes' is read, as a string or a table. Invalid
// names are reported and left out, and the query goes on with the rest.
void ReadClasses(lua_State* L, CLuaQuery& q)
{
    std::string unknown;
    lua_getfield(L, 1, "class");
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        AddClass(q, lua_tostring(L, -1), unknown);
        lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
        lua_getfield(L, 1, "classes");
        if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
            const std::string list = lua_tostring(L, -1);
            // The separator is a comma with a space: "A, B" finds the comma at 1, adds "A", goes
            // on at 3 and adds "B", while "A,B" is one name. After a trailing separator the last
            // piece is empty, which AddClass ignores.
            for (size_t start = 0; start <= list.size();) {
                const size_t comma = list.find(", ", start);
                AddClass(q, list.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                         unknown);
                if (comma == std::string::npos)
                    break;
                start = comma + 2;
            }
        } else if (lua_istable(L, -1)) {
            int n = 0;
            if (!LuaArgs::ListLength(L, -1, n))
                LuaReportError(L, LuaArgs::kListLengthCountsHoles, 1);
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, -1, i);
                if (lua_type(L, -1) != LUA_TSTRING) {
                    char text[64];
                    std::snprintf(text, sizeof text, "non string class given to query at index %d", i);
                    LuaReportError(L, text, 1);
                } else {
                    AddClass(q, lua_tostring(L, -1), unknown);
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    if (!unknown.empty())
        LuaReportError(L, ("invalid class names given to query : " + unknown).c_str(), 1);
    // Lets OnObject ask about one class instead of a list. Duplicates are not removed, so a name
    // given twice takes the list path.
    q.singleClass = q.classes.size() == 1;
}

// Lua's number test accepts numeric strings too, so "12" reads as 12. Anything else gives the
// fallback with isNumber false, and the caller decides whether that is an error.
int32_t NumberField(lua_State* L, const char* name, int32_t fallback, bool& isNumber)
{
    lua_getfield(L, 1, name);
    isNumber = lua_isnumber(L, -1) != 0;
    const int32_t value = isNumber ? static_cast<int32_t>(lua_tointeger(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

// A missing or non-numeric radius is reported, but the query still runs with 100.
int32_t AreaRadius(lua_State* L)
{
    bool isNumber = false;
    const int32_t radius = NumberField(L, "arearadius", 100, isNumber);
    if (!isNumber)
        LuaReportError(L, "expected number in 'arearadius' field", 1);
    return radius;
}

// Points and boxes are copied into the query, since the stack entries they were read from are gone
// when this returns. Whatever branch is taken, the stack ends as it began.
void ReadArea(lua_State* L, CLuaQuery& q)
{
    lua_getfield(L, 1, "area");
    const int at = lua_gettop(L);
    KSL::Point* point = nullptr;
    KSL::Box* box = nullptr;
    if (lua_isnil(L, at)) {
        q.area = kAll;
    } else if (lua_type(L, at) == LUA_TSTRING) {
        const char* text = lua_tostring(L, at);
        if (!std::strcmp(text, "detached")) {
            q.area = kDetached;
        } else if (!std::strcmp(text, "outsiders")) {
            q.area = kOutsiders;
        } else if (!std::strcmp(text, "realm")) {
            q.area = kRealm;
        } else if (!std::strcmp(text, "line")) {
            KSL::Point *a = nullptr, *b = nullptr;
            lua_getfield(L, 1, "areapoint1");
            lua_getfield(L, 1, "areapoint2");
            // The getters return an error text or null, so success is a null return together with
            // a pointer that was set. Both fields are pushed before the test, which puts
            // areapoint1 at -2 and areapoint2 at -1.
            if (!LuaArgs::GetPoint(L, -2, a) && !LuaArgs::GetPoint(L, -1, b) && a && b) {
                q.area = kLine;
                q.point1 = *a;
                q.point2 = *b;
                q.radius = AreaRadius(L);
            } else {
                LuaReportError(L, "expected points in 'areapoint1' and 'areapoint2' fields", 1);
                q.area = kRealm;
            }
            lua_pop(L, 2);
        } else {
            LuaReportError(L, "invalid string in 'area' field", 1);
            q.area = kRealm;
        }
    } else if (lua_type(L, at) != LUA_TSTRING && !LuaArgs::GetPoint(L, at, point) && point) {
        q.area = kCircle;
        q.centre = *point;
        q.radius = AreaRadius(L);
    } else if (!LuaArgs::GetBox(L, at, box) && box) {
        q.area = kBox;
        q.areaMin = box->min;
        q.areaMax = box->max;
    } else {
        LuaReportError(L, "invalid area given to query; using default", 1);
        q.area = kAll;
    }
    lua_settop(L, at - 1);
}

void CLuaQuery::Read(lua_State* L)
{
    ReadClasses(L, *this);
    const uint32_t classRequired = ClassListRequiredFlags(classes);
    const uint32_t classWanted = ClassListAnyFlags(classes);
    bool isNumber = false;
    const int32_t all = NumberField(L, "allflags", 0, isNumber);
    // 'allflags' adds to the classes' bits, and bit 1 is required in every query read from a
    // table.
    required = (classRequired & kRequiredClassFlags) | static_cast<uint32_t>(all) | 1;
    const int32_t flags = NumberField(L, "flags", 0, isNumber);
    // A non-zero 'flags' replaces the classes' bits rather than joining them. The last fallback,
    // 1, rules nothing out, because `required` already holds that bit.
    wanted = flags != 0 ? static_cast<uint32_t>(flags) : classWanted ? classWanted : 1;
    lua_getfield(L, 1, "includetemplates");
    includeTemplates = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    ReadArea(L, *this);
    lua_getfield(L, 1, "filter");
    // The field is pushed even when it is nil or not a function, so hasFilter, not the index,
    // tells whether it can be called. The same holds for the evaluation.
    filterIndex = lua_gettop(L);
    hasFilter = lua_isfunction(L, -1);
    lua_getfield(L, 1, "eval");
    evalIndex = lua_gettop(L);
    hasEval = lua_isfunction(L, -1);
}

void CLuaQuery::RunOnMap()
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    // The script functions work on the collected list, so counting alone is not enough for them.
    // Callers must therefore set countOnly and hasEval before this call.
    if (hasFilter || hasEval)
        countOnly = false;
    switch (area) {
    case kAll: map->EnumAll(*this); break;
    case kDetached: map->EnumDetached(*this); break;
    case kBox: map->EnumBox(KSL::Box(areaMin, areaMax), *this); break;
    case kCircle: map->EnumCircle(centre, radius, *this); break;
    case kLine: map->EnumLine(point1, point2, radius, *this); break;
    // The order of the three walks is the order of the results: detached objects first, then
    // outsiders, then the rest.
    case kRealm:
        map->EnumDetached(*this);
        map->EnumOutside(*this);
        map->EnumAll(*this);
        break;
    case kOutsiders: map->EnumOutside(*this); break;
    }
}

// Makes the flag and area tests for a list the script supplied. Only box, circle and line look at
// the position; the other areas let through any object whose flags fit.
bool CLuaQuery::Admits(GameObject* object) const
{
    if ((object->enumFlags & required) != required || !(object->enumFlags & wanted))
        return false;
    switch (area) {
    case kBox: return CMapAreaBox(areaMin, areaMax).Contains(object->pos);
    case kCircle: return CMapAreaCircle(centre, radius).Contains(object->pos);
    case kLine: return CMapAreaLine(point1, point2, radius).Contains(object->pos);
    default: return true;
    }
}

// Calls the function at `function` with the object's table; its result stays on the stack.
bool CallWithObject(lua_State* L, int function, GameObject* object, const char* name)
{
    // The handler lies below the function. The caller removes it, and whatever the call left, by
    // cutting the stack back to its own top.
    lua_pushcfunction(L, LuaErrorHandler);
    lua_pushvalue(L, function);
    LuaPushObject(L, object);
    ScriptCallbackScope scope(name);
    return LuaProtectedCall(L, 1, 1, name) == 0;
}

void CLuaQuery::RunScriptFunctions(lua_State* L)
{
    // With nothing to call, the list and the count stay as the first pass left them.
    if (countOnly || (!hasFilter && !hasEval))
        return;
    count = 0;
    // Kept objects move down over dropped ones in place, so the pass allocates nothing.
    size_t kept = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        GameObject* object = results[i];
        // An object a filter or an evaluation destroyed is dropped.
        if (object->flags & gofWaitingGC)
            continue;
        const int top = lua_gettop(L);
        if (hasFilter) {
            // Only nil and false drop the object. It is kept when the filter fails with an error,
            // and also after an unrecognized return value, which is reported.
            bool keep = true;
            if (CallWithObject(L, filterIndex, object, "lua query filter")) {
                if (lua_type(L, -1) == LUA_TSTRING && !std::strcmp(lua_tostring(L, -1), "break")) {
                    lua_settop(L, top);
                    // Closes the gap of dropped objects and leaves the rest of the list untested.
                    // With A, B, C, D, where B was dropped and "break" comes at C, kept is 1 and i
                    // is 2, so B is erased and A, C, D remain; count holds only A.
                    results.erase(results.begin() + static_cast<std::ptrdiff_t>(kept),
                                  results.begin() + static_cast<std::ptrdiff_t>(i));
                    return;
                }
                if (lua_isboolean(L, -1))
                    keep = lua_toboolean(L, -1) != 0;
                else if (lua_isnil(L, -1))
                    keep = false;
                else
                    LuaReportError(L, "unrecognized return type in filter function during query", 1);
            }
            lua_settop(L, top);
            if (!keep)
                continue;
        }
        // `kept` never passes i, so this writes only to a slot that has already been read.
        results[kept++] = object;
        if (hasEval) {
            if (CallWithObject(L, evalIndex, object, "lua query eval")) {
                if (lua_isnumber(L, -1)) {
                    const auto value = static_cast<int32_t>(lua_tointeger(L, -1));
                    // The test is strict, so among equal values the first object stays the best.
                    if (value < bestValue) {
                        bestValue = value;
                        best = object;
                    }
                } else if (!(lua_isboolean(L, -1) && !lua_toboolean(L, -1))) {
                    // Returning false is the quiet way to give an object no value; nil or true is
                    // reported. The object is counted either way.
                    LuaReportError(L, "unrecognized return type in evaluation function during query", 1);
                }
            }
            lua_settop(L, top);
        }
        ++count;
    }
    results.resize(kept);
}

bool ReadQueryTable(lua_State* L, CLuaQuery& q)
{
    if (!lua_istable(L, 1)) {
        LuaReportError(L, LuaArgs::TypeError(L, 1, "table"), 1);
        return false;
    }
    q.Read(L);
    return true;
}

int GetObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryLease lease;
    CLuaQuery& q = *lease.query;
    if (!ReadQueryTable(L, q)) {
        LuaPushObjList(L, {});
        return 1;
    }
    // Must follow Read, which sets hasEval from the table; an 'eval' field has no effect on this
    // call.
    q.hasEval = false;
    q.RunOnMap();
    q.RunScriptFunctions(L);
    lua_settop(L, top);
    LuaPushObjList(L, q.results);
    return 1;
}

// The query table is argument 1 and the list argument 2. An unreadable list gives no result, while
// an unreadable table gives the list back unfiltered.
int FilterObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    std::vector<GameObject*> given;
    if (const char* error = LuaArgs::GetObjList(L, 2, given)) {
        LuaReportError(L, error, 1);
        return 0;
    }
    QueryLease lease;
    CLuaQuery& q = *lease.query;
    if (!ReadQueryTable(L, q)) {
        LuaPushObjList(L, given);
        return 1;
    }
    q.hasEval = false;
    for (GameObject* object : given)
        if (object && q.Admits(object))
            q.OnObject(object);
    q.RunScriptFunctions(L);
    lua_settop(L, top);
    LuaPushObjList(L, q.results);
    return 1;
}

int CountObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryLease lease;
    CLuaQuery& q = *lease.query;
    if (!ReadQueryTable(L, q))
        return 0;
    // Cleared before RunOnMap, which would otherwise collect a list for an evaluation that a count
    // does not need.
    q.hasEval = false;
    q.countOnly = true;
    q.RunOnMap();
    q.RunScriptFunctions(L);
    lua_settop(L, top);
    lua_pushinteger(L, q.count);
    return 1;
}

// The script gets three values in either case: object, value and count, or false, 0, 0 when no
// object won, even if some were counted.
int ReturnBest(lua_State* L, int top, const CLuaQuery& q)
{
    lua_settop(L, top);
    if (!q.best || q.bestValue >= kNoValue) {
        lua_pushboolean(L, false);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 3;
    }
    LuaPushObject(L, q.best);
    lua_pushinteger(L, q.bestValue);
    lua_pushinteger(L, q.count);
    return 3;
}

int FindMinObject(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryLease lease;
    CLuaQuery& q = *lease.query;
    if (!ReadQueryTable(L, q))
        return ReturnBest(L, top, q);
    // RunOnMap takes this back when the table has a filter or an evaluation. Without an evaluation
    // no object can win.
    q.countOnly = true;
    q.RunOnMap();
    q.RunScriptFunctions(L);
    return ReturnBest(L, top, q);
}

// The distance from the point held as an upvalue to the object's position.
int DistanceFromPoint(lua_State* L)
{
    const auto* from = static_cast<const KSL::Point*>(LuaToUserdataByKey(L, lua_upvalueindex(1), kLuaPointMetaKey));
    GameObject* object = nullptr;
    if (LuaArgs::GetObject(L, 1, object) || !object || !from)
        return 0;
    const KSL::Point& to = object->pos;
    // A distance beyond the script's integers reads as the largest one.
    const int64_t dx = int64_t(to.x) - from->x, dy = int64_t(to.y) - from->y, dz = int64_t(to.z) - from->z;
    // Height counts only when both points have one. From (0, 0) to (300, 400) the distance is 500;
    // with heights 0 and 1200 it is 1300.
    KSL::SquaredDistance squared = KSL::SquareOf(dx) + KSL::SquareOf(dy);
    if (to.HasHeight() && from->HasHeight())
        squared += KSL::SquareOf(dz);
    lua_pushinteger(L, KSL::DistanceOfSquare(squared));
    return 1;
}

int FindNearest(lua_State* L)
{
    const int top = lua_gettop(L);
    KSL::Point* point = nullptr;
    QueryLease lease;
    CLuaQuery& q = *lease.query;
    // The lease has already reset the query, so a bad point also yields the false, 0, 0 answer.
    if (const char* error = LuaArgs::GetPoint(L, 2, point)) {
        LuaReportError(L, error, 1);
        return ReturnBest(L, top, q);
    }
    if (!ReadQueryTable(L, q))
        return ReturnBest(L, top, q);
    *LuaNewPoint(L) = *point;
    // The closure holds its own copy of the point, so a filter that changes the script's point
    // does not move the search. It replaces the table's 'eval', while the filter still applies.
    lua_pushcclosure(L, DistanceFromPoint, 1);
    q.evalIndex = lua_gettop(L);
    q.hasEval = true;
    q.countOnly = true;
    q.RunOnMap();
    q.RunScriptFunctions(L);
    return ReturnBest(L, top, q);
}

DragRectCameraSource s_dragRectCamera = nullptr;

// The camera's turn about the vertical in whole degrees, 0 without a strategy camera.
int32_t CameraYaw()
{
    KSL::Point eye, target;
    if (!s_dragRectCamera || !s_dragRectCamera(eye, target))
        return 0;
    const double dx = double(eye.x) - target.x, dy = double(target.y) - eye.y;
    if (dx == 0 && dy == 0)
        return 0;
    // A zero dx gets a huge slope instead of a division, which makes atan give a quarter turn.
    // atan covers only half a circle, so a negative dx adds 180 below. With dy 0, an eye on the +x
    // side of the target gives 0 - 90 = -90, and one on the -x side 0 + 180 - 90 = 90.
    auto yaw =
        static_cast<int32_t>(std::atan(dx == 0 ? (dy > 0 ? 1e300 : -1e300) : dy / dx) * 180.0 / 3.141592653589793);
    if (dx < 0)
        yaw += 180;
    return (yaw - 90) % 360;
}

// Selects the visible objects of the classes inside the quadrilateral on the ground.
class CLuaDragRectQuery final : public IMapEnum {
public:
    int OnObject(GameObject* object) override
    {
        const KSL::Point name = object->pos;
        // Unlike in CLuaQuery, an empty class list here selects nothing.
        if (classes.empty() || !g_pClassManager ||
            !g_pClassManager->IsKindOfAny(object->classInfo ? object->classInfo->name : KSL::StrID(), classes))
            return 0;
        // The map is searched by the rectangle's bounding box, so this test decides once the
        // rectangle is turned. Height is left out to compare on the ground plane.
        if (!InsideOrOnEdge(KSL::Point(name.x, name.y, KSL::Point::NoHeight)))
            return 0;
        if (object->enumFlags & efVisible)
            results.push_back(object);
        return 0;
    }
    uint32_t GetRequiredFlags() override { return 1; }
    uint32_t GetAnyFlags() override { return 0xFFFFFFFFu; }

    // The polygon test holds the edges of one winding only: asked in both, an object on the
    // rectangle's edge is taken whichever corner the drag started from.
    bool InsideOrOnEdge(const KSL::Point& at) const
    {
        const KSL::Point reversed[4] = {corners[3], corners[2], corners[1], corners[0]};
        return KSL::IsPointInsidePoly2D(4, corners, at) || KSL::IsPointInsidePoly2D(4, reversed, at);
    }

    // These also go back to the script, which gets four points at 0, 0 when no rectangle was
    // built.
    KSL::Point corners[4] = {{0, 0, KSL::Point::NoHeight},
                             {0, 0, KSL::Point::NoHeight},
                             {0, 0, KSL::Point::NoHeight},
                             {0, 0, KSL::Point::NoHeight}};
    std::vector<GameObject*> results;
    ClassList classes;
    KSL::Box box;
};

int GetObjectsFromDragRect(lua_State* L)
{
    const char* list = nullptr;
    KSL::Point* a = nullptr;
    KSL::Point* b = nullptr;
    if (const char* error = LuaArgs::Read_Str_Point_Point(L, list, a, b).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    CLuaDragRectQuery q;
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    // Equal points span no rectangle: the class names are not even checked, and the object list
    // comes back empty.
    if (!(*a == *b)) {
        // Serves only as the class list AddClass writes to; the drag search takes no lease.
        CLuaQuery parsed;
        std::string unknown;
        const std::string names = list;
        for (size_t start = 0; start <= names.size();) {
            const size_t comma = names.find(", ", start);
            AddClass(parsed, names.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                     unknown);
            if (comma == std::string::npos)
                break;
            start = comma + 2;
        }
        if (!unknown.empty())
            LuaReportError(L, ("invalid class names given to query : " + unknown).c_str(), 1);
        q.classes = parsed.classes;
    }
    if (!(*a == *b) && map) {
        const int32_t minX = std::min(a->x, b->x), maxX = std::max(a->x, b->x);
        const int32_t minY = std::min(a->y, b->y), maxY = std::max(a->y, b->y);
        const int32_t none = KSL::Point::NoHeight;
        // Puts the ends of such a drag at corners 0 and 2, which the turn below leaves in place.
        // From (10, 0) to (0, 20) the corners are (10, 0), (0, 0), (0, 20), (10, 20). They wind
        // the opposite way to the other branch. A start point with a height takes the other
        // branch.
        const bool fromOtherCorner =
            !a->HasHeight() && ((a->x == maxX && a->y == minY) || (a->x == minX && a->y == maxY));
        if (fromOtherCorner) {
            q.corners[0] = {maxX, minY, none};
            q.corners[1] = {minX, minY, none};
            q.corners[2] = {minX, maxY, none};
            q.corners[3] = {maxX, maxY, none};
        } else {
            q.corners[0] = {minX, minY, none};
            q.corners[1] = {maxX, minY, none};
            q.corners[2] = {maxX, maxY, none};
            q.corners[3] = {minX, maxY, none};
        }
        const KSL::Box bounds(KSL::Point(minX, minY, none), KSL::Point(maxX, maxY, none));
        q.box = bounds;
        if (const int32_t yaw = CameraYaw()) {
            const KSL::Point centre = bounds.Center();
            // The drag's diagonal stays, and the other two corners move along the circle through
            // all four. Moving them by some angle turns the sides by half of it, hence the factor
            // 2. At a yaw of 90 the turn is 0.
            const int32_t turn = 2 * (90 - yaw);
            for (int i : {1, 3}) {
                const KSL::Point turned = KSL::Point(q.corners[i].x - centre.x, q.corners[i].y - centre.y).Rotate(turn);
                q.corners[i] = KSL::Point(centre.x + turned.x, centre.y + turned.y, none);
            }
            q.box = KSL::Box::FromPoint2D(q.corners[0]);
            for (const KSL::Point& corner : q.corners)
                q.box.AddPoint(corner);
        }
        // The box enumeration leaves out its upper edges: one further holds the rectangle's far
        // edges, and the map's own box its last row and column.
        q.box.max =
            KSL::Point(KSL::ClampToInt32(int64_t(q.box.max.x) + 1), KSL::ClampToInt32(int64_t(q.box.max.y) + 1), none);
        // Clips only the search; the returned corners may lie outside the realm.
        q.box.Intersect(realm->GetBox());
        q.results.reserve(512);
        map->EnumBox(q.box, q);
    }
    LuaPushObjList(L, q.results);
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; ++i) {
        LuaReturnPoint(L, q.corners[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

const luaL_Reg kFunctions[] = {
    {"GetObjectsFromDragRect", GetObjectsFromDragRect},
    {"GetObjects", GetObjects},
    {"FilterObjects", FilterObjects},
    {"CountObjects", CountObjects},
    {"FindMinObject", FindMinObject},
    {"FindNearest", FindNearest},
};

} // namespace

// The source fills in eye and target and returns whether it could. With a null source, or when it
// returns false, the rectangle stays parallel to the axes.
void SetDragRectCameraSource(DragRectCameraSource source)
{
    s_dragRectCamera = source;
}

void LuaRegisterQueries(lua_State* L)
{
    for (const luaL_Reg& function : kFunctions)
        lua_register(L, function.name, function.func);
}

} // namespace KGE
