// The renderer's script functions: device facts, splines, debug drawing, value graphs, the road
// network of the current realm and the per-object functions. Objects reach the script as tables
// holding their address under "__cobject"; object lists are such tables marked "objlist".
#include "WorldFixture.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/scene/exports/krEngineExports.h"
#include "KR/scene/overlays/krValueGraphs.h"
#include "KR/world/cameras/krCamera.h"
#include "KSL/term/crTerminal.h"
#include "KSL/math/crSpline.h"
#include "support/LogCapture.h"

#include <map>
#include <string>
#include <vector>

namespace {

// The objects of the running test: they stand for those the game-object subsystem holds.
const std::vector<KGE::GameObject*>* s_madeObjects = nullptr;

// Compares addresses without reading through the given one, so a pointer that belongs to no object
// of the test gives null instead of a bad access. The list must be set first, which the fixture
// does.
KGE::GameObject* MadeObjectAt(const void* address)
{
    for (KGE::GameObject* object : *s_madeObjects)
        if (object == address)
            return object;
    return nullptr;
}

void PushObjectTable(lua_State* L, KGE::GameObject* object)
{
    // Every push makes a new table, so two tables for one object are not equal in Lua; the tests
    // compare the addresses inside them. The finished table is left on top of the stack, as a push
    // function must.
    lua_newtable(L);
    lua_pushlightuserdata(L, object);
    lua_setfield(L, -2, "__cobject");
}

// Roads joined as the test says; every call that is no search is counted by name.
class FakeRoads final : public KGE::IRoadSystem {
public:
    void AddRoad(KGE::GameObject*) override {}
    void RemoveRoad(KGE::GameObject*) override {}
    void FreeSegment(KGE::GameObject*) override {}
    void Update() override { ++calls["Update"]; }
    // Counted under two names, so a test can tell that the script's boolean arrived the right way
    // round.
    void Lock(bool lock) override { calls[lock ? "Lock" : "Unlock"]++; }
    bool IsCrossroad(KGE::GameObject*) const override { return false; }
    void InvalidateRoad(KGE::GameObject*) override { ++calls["InvalidateRoad"]; }
    bool RebuildRoad(KGE::GameObject*) override
    {
        ++calls["RebuildRoad"];
        return false;
    }
    int32_t GetLength(KGE::GameObject*) const override { return 1234; }
    KSL::Point GetClosestPoint(KGE::GameObject*, const KSL::Point& point, int32_t& parameter,
                               int32_t steps) const override
    {
        // The step count is handed back in the parameter, which lets a test see what the script
        // function passed: 500 means five steps. The point is moved by one so that it differs from
        // the one given.
        parameter = steps * 100;
        return {point.x + 1, point.y + 1, 0};
    }
    KSL::Point GetPointAt(KGE::GameObject*, int32_t) const override { return {}; }
    int GetConnectedRoads(KGE::GameObject* road, KGE::GameObject* out[4]) const override
    {
        // Counted even though the method is const, so that a test can show a search ended before
        // it asked for a neighbour.
        ++neighbourQueries;
        const auto found = links.find(road);
        if (found == links.end())
            return 0;
        // `out` has room for four roads, so no entry of `links` may hold more.
        for (size_t i = 0; i < found->second.size(); ++i)
            out[i] = found->second[i];
        return int(found->second.size());
    }
    void GetSplinePoints(KGE::GameObject*, KSL::Point out[4]) const override
    {
        // Each point differs from the others: the fourth, which Lua indexes as 4, is (30, 60).
        for (int i = 0; i < 4; ++i)
            out[i] = {i * 10, i * 20, 0};
    }
    void GetRoadEnds(KGE::GameObject*, KGE::GameObject*& a, KGE::GameObject*& b) const override
    {
        a = nullptr;
        b = nullptr;
    }
    void SetRoadTypeMask(KGE::GameObject*, int32_t, int32_t) override { ++calls["SetRoadTypeMask"]; }
    void SetSortKey(KGE::GameObject*, int32_t) override { ++calls["SetSortKey"]; }
    void FindRoadsNear(const KSL::Point&, int32_t, int32_t, std::vector<KGE::GameObject*>& out) const override
    {
        // `found` here is the member; the local of the same name in GetConnectedRoads and
        // GetSegmentIndex is an iterator.
        out = found;
    }
    void FindCrossroadsNear(const KSL::Point&, int32_t, int32_t, std::vector<KGE::GameObject*>&) const override {}
    void FindRoadsAtPoint(const KSL::Point&, KGE::GameObject*&, std::vector<KGE::GameObject*>&, KGE::GameObject*,
                          int32_t) const override
    {}
    void FindRoadObjectsAt(const KSL::Point&, int32_t, std::vector<KGE::GameObject*>&) const override {}
    KGE::GameObject* FindRoadThroughPoint(const KSL::Point&, int32_t, int32_t&) const override { return nullptr; }
    void GetBounds(KGE::GameObject*, KSL::Box&, int32_t&) const override {}
    void GetRoadSurfaces(KGE::GameObject*, int32_t, std::vector<KGE::Entity::Surface>&) const override {}
    void DebugCheck(const char*, KGE::GameObject*) const override {}
    int32_t GetSegmentIndex(KGE::GameObject* road) const override
    {
        const auto found = segments.find(road);
        return found == segments.end() ? -1 : found->second;
    }

    // Links run one way: a road listed under another does not lead back unless it has an entry of
    // its own.
    std::map<KGE::GameObject*, std::vector<KGE::GameObject*>> links;
    std::vector<KGE::GameObject*> found;
    std::map<KGE::GameObject*, int32_t> segments;
    std::map<std::string, int> calls;
    mutable int neighbourQueries = 0;
};

// Puts a Lua state with the exported functions on top of a drawable world. Objects travel both
// ways through the two hooks set here: the pusher turns an object into a table, the resolver turns
// an address back into an object. The road network is the fake one, so a test decides how roads
// join and sees which calls arrive.
class EngineExports : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        L = KGE::g_pLuaState = KGE::LuaCreateState();
        // The base library brings `tostring`, `type` and `select`, on which Eval and many of the
        // checks rest.
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterPointFunctions(L);
        KGE::LuaRegisterBox(L);
        KGE::LuaSetObjectPusher(PushObjectTable);
        s_madeObjects = &objects;
        KGE::LuaSetObjectResolver(MadeObjectAt);
        // The smallest object list that will do: a table whose `userdatatype__` marks it.
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
        KR::RegisterKREngineLua(L);
        KGE::SetCurrentRoadSystem(&roads);
        roadClass = &MakeClass("road", nullptr);
    }
    void TearDown() override
    {
        // The road system and the hooks are global while `roads` and the objects belong to this
        // test, so they are taken back before either goes away.
        KGE::SetCurrentRoadSystem(nullptr);
        KGE::LuaSetObjectPusher(nullptr);
        KGE::LuaSetObjectResolver(nullptr);
        KR::DeleteAllValueGraphs();
        KR::DbgClearVectors();
        WorldTest::TearDown();
        // Closed after the world, so the state is still there while the world's objects are torn
        // down.
        KGE::LuaCloseState();
    }
    void Run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }
    // The first result of an expression as `tostring` spells it.
    std::string Eval(const std::string& expression)
    {
        // Emptied first so that the result is at index 1. The inner parentheses in the chunk cut
        // the expression to one value: a call that returns nothing reads as "nil", and one that
        // returns three shows its first. To count results the tests use select('#', ...).
        lua_settop(L, 0);
        Run("return tostring((" + expression + "))");
        const std::string result = lua_tostring(L, 1);
        lua_settop(L, 0);
        return result;
    }
    // A road object known to the script as the global `name`.
    KGE::GameObject& Road(const std::string& name)
    {
        KGE::GameObject& road = MakeObject(*roadClass, {0, 0});
        // Marks the object as a road. The mask and sort key functions check the visual class and
        // refuse others, as the test with the building shows.
        ExOf(road).visualClass = 5;
        Bind(name, road);
        return road;
    }
    void Bind(const std::string& name, KGE::GameObject& object)
    {
        PushObjectTable(L, &object);
        lua_setglobal(L, name.c_str());
    }
    // The objects of the array the expression gives, by their "__cobject".
    std::vector<KGE::GameObject*> Objects(const std::string& expression)
    {
        lua_settop(L, 0);
        Run("return " + expression);
        std::vector<KGE::GameObject*> objects;
        EXPECT_TRUE(lua_istable(L, 1));
        // The table test is repeated in the condition because a failed EXPECT goes on, and asking
        // the length of a non-table would mean nothing.
        for (int i = 1; lua_istable(L, 1) && i <= int(lua_objlen(L, 1)); ++i) {
            lua_rawgeti(L, 1, i);
            lua_getfield(L, -1, "__cobject");
            objects.push_back(static_cast<KGE::GameObject*>(lua_touserdata(L, -1)));
            // Takes off both the address and the element's table, so the array stays at index 1
            // for the next round.
            lua_pop(L, 2);
        }
        lua_settop(L, 0);
        return objects;
    }

    testsupport::LogCapture log{"kr_engine_exports"};
    lua_State* L = nullptr;
    FakeRoads roads;
    KGE::ClassInfo* roadClass = nullptr;
};

TEST_F(EngineExports, RegistersGlobalsGraphTableAndObjectFunctions)
{
    for (const char* name : {"GetRenderStatistics", "KR_Test", "BS3_BBox", "Road_FindPath", "DbgAddTerrainRect",
                             "EndAAMotionBlurMovie", "Road_GetNaerbyRoads"})
        EXPECT_EQ(Eval(std::string("type(") + name + ")"), "function") << name;
    EXPECT_EQ(Eval("type(DSG.SetColors)"), "function");
    EXPECT_EQ(Eval("type(g_CObjectFuncs.IsErrorState)"), "function");

    // Replaces the table with one that holds a foreign entry, then registers again: the entry must
    // survive next to the added functions.
    Run("g_CObjectFuncs = {Own = 1}");
    KR::RegisterKREngineLua(L);
    EXPECT_EQ(Eval("g_CObjectFuncs.Own"), "1") << "an existing table is extended";
    EXPECT_EQ(Eval("type(g_CObjectFuncs.Road_GetLength)"), "function");
}

TEST_F(EngineExports, DeviceFactsAndTheResourceFailureFlag)
{
    EXPECT_EQ(Eval("GetNumAntialiasingModes()"), "4");
    for (const char* call :
         {"IsAntialiasingModeSupported(7)", "IsAntialiasingModeSupported(-1)", "IsAntialiasingModeSupported('many')"})
        EXPECT_EQ(Eval(call), "false") << call;
    // Other functions here log a complaint when an argument has the wrong type. This one answers
    // false for 7, -1 and a string alike, without a message.
    EXPECT_EQ(log.Text().find("expected"), std::string::npos) << "a bad mode reports nothing";
    EXPECT_EQ(Eval("select('#', GetRenderStatistics())"), "3");

    KR::g_bResourceFailure = true;
    EXPECT_EQ(Eval("DoResourceFailed()"), "true");
    // The flag stays set when read and is cleared only by this call. Clearing it also keeps the
    // global from reaching the next test.
    Run("ClearResourceFailureStatus()");
    EXPECT_FALSE(KR::g_bResourceFailure.load());
    EXPECT_EQ(Eval("DoResourceFailed()"), "false");
}

TEST_F(EngineExports, SplinesFromAnArrayOrFourPoints)
{
    const KSL::Point control[4] = {{0, 0, 0}, {1000, 0, 0}, {2000, 1000, 0}, {3000, 1000, 0}};
    Run("p = {point(0, 0, 0), point(1000, 0, 0), point(2000, 1000, 0), point(3000, 1000, 0)}");
    // The expected text comes from the same spline code the script function should reach, so this
    // checks how the arguments are passed, not the length itself.
    const std::string length = std::to_string(KSL::CubicSpline::GetLength(control));
    EXPECT_EQ(Eval("BS3_GetSplineLength(p)"), length);
    EXPECT_EQ(Eval("BS3_GetSplineLength(p[1], p[2], p[3], p[4])"), length);

    // A wrong argument raises no Lua error: the message comes back as the function's result and
    // the failed condition goes to the log.
    EXPECT_EQ(Eval("BS3_GetSplineLength({p[1], p[2], p[3]})"), "table with 4 points expected");
    EXPECT_NE(log.Text().find("spline.size() == 4"), std::string::npos);
    // With four separate points a bad one is answered differently from a bad array: the length is
    // 0, and the closest point gives no results at all.
    EXPECT_EQ(Eval("BS3_GetSplineLength(p[1], p[2], 7, p[4])"), "0");
    EXPECT_EQ(Eval("select('#', BS3_GetSplineClosestPoint(p[1], p[2], 7, p[4], p[1]))"), "0");

    EXPECT_EQ(Eval("BS3_GetSplineCoefForLength(p, 10, 'yes')"), "boolean expected");
    EXPECT_NE(log.Text().find("lua_isboolean(L, 3)"), std::string::npos);
    EXPECT_EQ(Eval("BS3_GetSplineCoefForLength(p, 0)"), "0");

    // The point lies 50 beside the spline's start, so the nearest place is the start itself, at
    // parameter 0.
    Run("closest, t = BS3_GetSplineClosestPoint(p, point(0, -50, 0))");
    EXPECT_EQ(Eval("t"), "0");
    EXPECT_EQ(Eval("closest:x()"), "0");
    // Precisions of 2^28 and more end after one round of probes; a range spanning all parameters ends.
    for (const char* call : {"BS3_GetSplineClosestPoint(p, point(3000, 1000, 0), 0, 4096, 268435456)",
                             "BS3_GetSplineClosestPoint(p, point(3000, 1000, 0), 0, 4096, 2147483647)"}) {
        // Parameters run from 0 to 4096, and the target is the last control point, where the curve
        // ends. The exact answer must come out even though the precision is far larger than the
        // whole range.
        Run(std::string("closest, t = ") + call);
        EXPECT_EQ(Eval("closest:x() .. ' ' .. closest:y() .. ' ' .. t"), "3000 1000 4096") << call;
    }
    // This range is 4294967294 wide, more than 32 bits with a sign can hold. Two results show that
    // the search came to an end; their values are not looked at.
    EXPECT_EQ(Eval("select('#', BS3_GetSplineClosestPoint(p, p[1], -2147483647, 2147483647, 1))"), "2");
    Run("b = BS3_BBox(p)");
    const KSL::Box box = KSL::Box::FromSplinePoints(control);
    EXPECT_EQ(Eval("b:minx() .. ' ' .. b:maxx()"), std::to_string(box.min.x) + " " + std::to_string(box.max.x));
}

TEST_F(EngineExports, DebugListsFillAndEmpty)
{
    Run("DbgAddVector(point(100, 100), point(200, 200, 40), 255)");
    // The second argument is a number where a point belongs. The chunk still runs without an
    // error, but the vector is not added and the count stays at 1.
    Run("DbgAddVector(point(100, 100), 5, 255)");
    EXPECT_EQ(KR::DbgVectorsRenderable::Get().GetCount(), 1u);
    Run("DbgAddSplineVector({point(0, 0, 0), point(1, 0, 0), point(2, 0, 0)}, 255)");
    EXPECT_NE(log.Text().find("spline.size() == 4"), std::string::npos);
    Run("DbgClearVectors()");
    EXPECT_EQ(KR::DbgVectorsRenderable::Get().GetCount(), 0u);
}

TEST_F(EngineExports, ValueGraphsByName)
{
    Run("DSG.Create('fps')");
    ASSERT_NE(KR::FindValueGraph(KSL::StrID("fps")), nullptr);
    // The box is turned into a place and a size: x 10, y 20, 110 - 10 = 100 values and a height of
    // 70 - 20 = 50.
    Run("DSG.SetWindow('fps', box(10, 20, 0, 110, 70, 0))");
    Run("DSG.SetValueRange('fps', 0, 60)");
    Run("DSG.PushValue('fps', 30)");
    Run("DSG.SetColors('fps', 1, 2, 3)");
    // Pushing to a name without a graph must pass quietly, so that scripts need not check first.
    Run("DSG.PushValue('missing', 30)");
    const KR::ValueGraph* graph = KR::FindValueGraph(KSL::StrID("fps"));
    EXPECT_EQ(graph->x, 10);
    EXPECT_EQ(graph->y, 20);
    EXPECT_EQ(graph->count, 100);
    EXPECT_EQ(graph->height, 50);
    EXPECT_EQ(graph->maximum, 60.0f);
    EXPECT_EQ(graph->values[0], 30.0f);
    EXPECT_EQ(graph->colours[2], 3u);
    // The right edge at 5 lies left of the edge at 10. The width of -5 becomes 0 instead of being
    // used as a number of values.
    Run("DSG.SetWindow('fps', box(10, 20, 0, 5, 10, 0))");
    EXPECT_EQ(graph->count, 0) << "an upside-down box keeps no values";
    Run("DSG.Delete('fps')");
    // Looked up again by name, since `graph` is no longer valid after the deletion.
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("fps")), nullptr);
}

// A window is as wide as the values its graph keeps: one wider than the widest screens is refused
// with the graph as it was, also where its width needs more than 32 bits, and values go on into the
// ring it kept. Windows at the ends of the range keep their place and heights without wrapping.
TEST_F(EngineExports, AValueGraphsWindowIsBounded)
{
    Run("DSG.Create('wide')");
    Run("DSG.SetWindow('wide', box(10, 20, 0, 110, 70, 0))");
    Run("DSG.PushValue('wide', 7)");
    const KR::ValueGraph* graph = KR::FindValueGraph(KSL::StrID("wide"));
    // Counts how often the refusal stands in the whole log so far, so each check below compares
    // with the number before it.
    const auto refusals = [&] {
        const std::string text = log.Text(), refusal = "DSG.SetWindow: a window wider than 16384 pixels is refused";
        size_t count = 0;
        for (size_t at = text.find(refusal); at != std::string::npos; at = text.find(refusal, at + 1))
            ++count;
        return count;
    };
    size_t refused = refusals();
    // The first is one past the limit of 16384. The last is 2147483647 + 2147483648 = 4294967295
    // wide, which in 32 bits would wrap to -1 and slip under the limit.
    for (const char* window : {"box(0, 0, 0, 16385, 10, 0)", "box(0, 0, 0, 250000000, 10, 0)",
                               "box(-2147483648, 0, 0, 2147483647, 10, 0)"}) {
        Run(std::string("DSG.SetWindow('wide', ") + window + ")");
        // Each window must add exactly one refusal; the counter moves along with it.
        EXPECT_EQ(refusals(), ++refused) << window << ": " << log.Text();
        EXPECT_EQ(graph->count, 100) << window;
        EXPECT_EQ(graph->x, 10) << window;
        EXPECT_EQ(graph->values[0], 7.0f) << window;
    }
    Run("DSG.PushValue('wide', 8)");
    // 7 went into slot 0, so 8 in slot 1 shows that the refused windows left the write position
    // alone too.
    EXPECT_EQ(graph->values[1], 8.0f);

    Run("DSG.SetWindow('wide', box(0, -2147483648, 0, 16384, 2147483647, 0))");
    EXPECT_EQ(graph->count, 16384) << "the widest window is kept";
    // The height is 2147483647 + 2147483648 = 4294967295 and is held at INT32_MAX.
    EXPECT_EQ(graph->height, INT32_MAX) << "a height past the integers stays at their end";
    Run("DSG.SetWindow('wide', box(2147483000, 2147483000, 0, 2147483647, 2147483647, 0))");
    // 2147483647 - 2147483000 = 647 in both directions: large coordinates do not matter as long as
    // their difference is small.
    EXPECT_EQ(graph->count, 647);
    EXPECT_EQ(graph->height, 647);
    Run("DSG.Create('below')");
    // The next free row would lie past 2147483000 + 647, which is already the largest integer, so
    // the new graph is held there instead of wrapping to a negative row.
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("below"))->y, INT32_MAX)
        << "a graph below one that reaches the end of the rows";
    Run("DSG.Delete('below')");
    Run("DSG.Delete('wide')");
}

TEST_F(EngineExports, FindPathKeepsAsManyRoadsPendingAsTheNetworkNeeds)
{
    // Four roads from every road, five deep: 1024 roads wait at the deepest level.
    KGE::GameObject& start = Road("start");
    std::vector<KGE::GameObject*> level{&start};
    for (int depth = 0; depth < 5; ++depth) {
        std::vector<KGE::GameObject*> next;
        for (KGE::GameObject* road : level)
            for (int i = 0; i < 4; ++i) {
                KGE::GameObject& child = MakeObject(*roadClass, {0, 0});
                // Linked downwards only, so the network is a tree and exactly one path leads to
                // each road. With the start it has 1 + 4 + 16 + 64 + 256 + 1024 = 1365 roads.
                roads.links[road].push_back(&child);
                next.push_back(&child);
            }
        level = next;
    }
    // The last road of the last level, so a search that goes level by level has to get through all
    // the others first.
    KGE::GameObject* goal = level.back();
    Bind("goal", *goal);
    // The last argument picks the form of the answer: false gives whether there is a path, true
    // gives the roads along it.
    EXPECT_EQ(Eval("Road_FindPath(1, start, goal, false, objlist.new(), false)"), "true");
    const std::vector<KGE::GameObject*> path = Objects("Road_FindPath(2, start, goal, false, objlist.new(), true)");
    // The start and one road from each of the five levels.
    ASSERT_EQ(path.size(), 6u);
    EXPECT_EQ(path.front(), &start);
    EXPECT_EQ(path.back(), goal);
    // Every road must be linked from the one before it, which rules out a list of the right length
    // with gaps in it.
    for (size_t i = 1; i < path.size(); ++i) {
        const std::vector<KGE::GameObject*>& links = roads.links[path[i - 1]];
        EXPECT_NE(std::find(links.begin(), links.end(), path[i]), links.end()) << i;
    }
}

TEST_F(EngineExports, FindPathFromTheGoalAndToAnExcludedGoal)
{
    KGE::GameObject& start = Road("start");
    KGE::GameObject& middle = Road("middle");
    KGE::GameObject& goal = Road("goal");
    // A single chain without a way round `middle`: excluding that one road has to cut the goal
    // off.
    roads.links[&start] = {&middle};
    roads.links[&middle] = {&goal};

    EXPECT_EQ(Eval("Road_FindPath(1, start, start, false, objlist.new(), false)"), "true");
    EXPECT_EQ(Objects("Road_FindPath(2, start, start, false, objlist.new(), true)"),
              std::vector<KGE::GameObject*>{&start});
    EXPECT_EQ(roads.neighbourQueries, 0) << "the start is the goal before any neighbour is asked for";

    // The fourth argument excludes a single road, here the goal itself, so the search fails
    // although the chain is whole.
    EXPECT_EQ(Eval("Road_FindPath(3, start, goal, goal, objlist.new(), false)"), "false");
    Run("excluded = objlist.new(); excluded[1] = middle");
    EXPECT_EQ(Eval("Road_FindPath(4, start, goal, false, excluded, false)"), "false");
    // The same search succeeds once nothing is excluded, so the failed searches before it left no
    // mark on the roads.
    EXPECT_EQ(Eval("Road_FindPath(5, start, goal, false, objlist.new(), false)"), "true");
}

TEST_F(EngineExports, RoadFunctionsReachTheRealmsRoads)
{
    KGE::GameObject& road = Road("road");
    roads.segments[&road] = 3;
    Run("UpdateRoadSystem() LockRoadSystem(true) LockRoadSystem(false)");
    Run("g_CObjectFuncs.Road_MarkForUpdate(road) g_CObjectFuncs.Road_UpdateShape(road)");
    EXPECT_EQ(roads.calls["Update"], 1);
    EXPECT_EQ(roads.calls["Lock"], 1);
    EXPECT_EQ(roads.calls["Unlock"], 1);
    EXPECT_EQ(roads.calls["InvalidateRoad"], 1);
    EXPECT_EQ(roads.calls["RebuildRoad"], 1);
    EXPECT_EQ(Eval("g_CObjectFuncs.Road_GetLength(road)"), "1234");
    EXPECT_EQ(Eval("g_CObjectFuncs.Road_GetSegIndex(road)"), "3");
    Run("p, t = g_CObjectFuncs.Road_GetClosestPoint(road, point(10, 20, 0))");
    // 11 and 21 are the fake's shift by one; 500 is its step count times 100, so the script
    // function asks for five steps.
    EXPECT_EQ(Eval("p:x() .. ' ' .. p:y() .. ' ' .. t"), "11 21 500") << "five steps";
    EXPECT_EQ(Eval("g_CObjectFuncs.Road_GetPoints(road)[4]:y()"), "60");

    // The fake returns this list whatever point and radius are asked for, so only the way back to
    // the script is tested.
    roads.found = {&road};
    EXPECT_EQ(Objects("Road_GetNaerbyRoads(point(0, 0), 100, 1)"), std::vector<KGE::GameObject*>{&road});
    EXPECT_EQ(Eval("Road_GetNaerbyRoads(point(0, 0), 100, 1).userdatatype__"), "objlist");

    Run("g_CObjectFuncs.Road_SetMasks(road, 1, 2) g_CObjectFuncs.Road_SetSortKey(road, 9)");
    EXPECT_EQ(roads.calls["SetRoadTypeMask"], 1);
    EXPECT_EQ(roads.calls["SetSortKey"], 1);

    // Without a road system the functions must still be callable: those that give a point or a
    // list return nothing, the length is 0.
    KGE::SetCurrentRoadSystem(nullptr);
    EXPECT_EQ(Eval("select('#', g_CObjectFuncs.Road_GetClosestPoint(road, point(1, 1)))"), "0");
    EXPECT_EQ(Eval("select('#', Road_GetNaerbyRoads(point(0, 0), 100, 1))"), "0");
    EXPECT_EQ(Eval("g_CObjectFuncs.Road_GetLength(road)"), "0");
}

TEST_F(EngineExports, RoadMasksOnABuildingChangeNothing)
{
    KGE::GameObject& building = MakeObject(MakeClass("house", nullptr), {0, 0});
    Bind("house", building);
    Run("g_CObjectFuncs.Road_SetMasks(house, 1, 2)");
    Run("g_CObjectFuncs.Road_SetSortKey(house, 4)");
    // The condition that failed is logged, and the empty call counts show that neither function
    // got as far as the road system.
    EXPECT_NE(log.Text().find("pObj->GetVisualClass() == KGE::GameObject::evcRoad"), std::string::npos);
    EXPECT_TRUE(roads.calls.empty());
}

TEST_F(EngineExports, InsideACylinderAboutTheObjectsAxis)
{
    KGE::GameObject& tower = MakeObject(MakeClass("tower", nullptr), {1000, 1000, 0});
    Bind("tower", tower);
    ExOf(tower);
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1000, 1000, 100))"), "false")
        << "no radius, no cylinder";

    // The radius comes from the object's script table. Until it is taken over the object has none,
    // and even a point on the axis lies outside.
    Run("tower_table = {radius = 200}");
    lua_getglobal(L, "tower_table");
    TakeScriptTable(L, tower);
    // 100 from the axis is within the radius of 200; the next point, at 300, is not. The two after
    // it lie on the axis but past the cylinder's lower and upper ends.
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1100, 1000, 100))"), "true");
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1300, 1000, 100))"), "false") << "outside r";
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1000, 1000, -100))"), "false") << "below";
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1000, 1000, 2100))"), "false") << "above 20";

    // Lying on its side along x: the cylinder's height runs along x.
    tower.axis[0] = 0;
    tower.axis[1] = 4096;
    tower.axis[2] = 0;
    tower.angle = 90 * 60;
    // Straight above the object, so upright this point would be inside; lying down it is 1000 from
    // the axis. The next point is 1000 along the axis and therefore inside.
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(1000, 1000, 1000))"), "false");
    EXPECT_EQ(Eval("g_CObjectFuncs.IsObjInsideCylinder(tower, point(2000, 1000, 0))"), "true");
}

TEST_F(EngineExports, BoundingSphereWithoutARenderObject)
{
    KGE::GameObject& rock = MakeObject(MakeClass("rock", nullptr, 321), {10, 20, 30});
    Bind("rock", rock);
    Run("c, r = g_CObjectFuncs.GetBSphere(rock)");
    // Without a render object the sphere falls back on the object's position and the radius its
    // class was made with.
    EXPECT_EQ(Eval("c:x() .. ' ' .. c:y() .. ' ' .. c:z() .. ' ' .. r"), "10 20 30 321");
    EXPECT_EQ(Eval("g_CObjectFuncs.GetNumVertices(rock)"), "0");
    // A number in place of an object counts as something without triangles, not as an error.
    EXPECT_EQ(Eval("g_CObjectFuncs.GetNumTris(5)"), "0");
    EXPECT_EQ(Eval("g_CObjectFuncs.IsErrorState(rock, 0)"), "false") << "no entity";
    // Leaving out the state answers true, unlike a valid question about an object without an
    // entity, which answers false.
    EXPECT_EQ(Eval("g_CObjectFuncs.IsErrorState(rock)"), "true") << "an argument error";
}

TEST_F(EngineExports, EntityFilesBySetsOfNames)
{
    MakeEntity("empty", {});
    Run("t, m, a = GetEntityFiles('empty')");
    // An entity without states still gives three tables, all of them empty, so a script can go
    // through them without a check.
    EXPECT_EQ(Eval("type(t) .. #t .. type(m) .. #m .. type(a) .. #a"), "table0table0table0");

    // "horse.msh" stands in two states but must be listed once, and the names come out sorted:
    // "dead.msh" before "horse.msh", "run.anm" before "walk.anm".
    KGE::Entity& horse = MakeEntity("horse", {State("horse.msh", nullptr, "walk.anm"),
                                              State("horse.msh", nullptr, "run.anm"), State("dead.msh", nullptr)});
    KGE::GameObject& object = MakeObject(MakeClass("horse", &horse), {0, 0});
    Bind("horse", object);
    // The argument is the object's table this time, not the entity's name as above; the entity is
    // found through its class.
    Run("t, m, a = GetEntityFiles(horse)");
    EXPECT_EQ(Eval("#t .. ' ' .. table.concat(m, ',') .. ' ' .. table.concat(a, ',')"),
              "0 dead.msh,horse.msh run.anm,walk.anm");
    EXPECT_EQ(Eval("GetEntityFiles(1, 2)"), "nil");
}

} // namespace

TEST_F(EngineExports, APixelRequestIsAnsweredOnlyAfterTheNextDrawnFrame)
{
    Run("RequestPixel(3, 4)");
    EXPECT_EQ(Eval("select('#', ReturnPixel())"), "0") << "nothing while the request waits";
    EXPECT_EQ(KR::g_PixelRequest.x.load(), 3);
    EXPECT_EQ(KR::g_PixelRequest.y.load(), 4);
    // Nothing stands in the world, so the pixel shows the clear colour.
    engine->GetDevice()->SetClearColor(0xFF102030u);
    Build();
    ASSERT_TRUE(Draw());
    // The colour reaches Lua as a number with a sign: 0xFF102030 reads as -15720400.
    EXPECT_EQ(Eval("ReturnPixel()"), std::to_string(int32_t(0xFF102030u)));

    // A pixel off the back buffer, at either end of the range, has no colour.
    for (const char* request : {"RequestPixel(2147483647, 4)", "RequestPixel(3, -2147483647 - 1)"}) {
        Run(request);
        // Each request needs a frame of its own, built and drawn, before it has an answer. That
        // answer is 0 rather than no result.
        Build();
        ASSERT_TRUE(Draw());
        EXPECT_EQ(Eval("ReturnPixel()"), "0") << request;
    }

    Run("RequestPixel('left', 4)");
    // One result means that no request is waiting: a queued one would give none until the next
    // frame, as at the start of this test.
    EXPECT_EQ(Eval("select('#', ReturnPixel())"), "1") << "a refused request raises nothing";
}

// The builder and the drawing read the biases: values read again are taken by the render thread
// before it hands the next frame to the builder.
TEST_F(EngineExports, ShadowBiasesReadAgainAreTakenBeforeTheNextFrame)
{
    KR::ShadowBias* bias = engine->m_pShadowBias;
    ASSERT_NE(bias, nullptr);
    const float before = bias->GetSet(1).ssrb;
    Run("ShadowBias = { Terrain = { ssrb = 7, faces = 'back' } }");
    // Only notes that the script's table is to be read again. The old value must hold until a
    // frame has been built and drawn, since the builder may be using it.
    bias->QueueReload();
    EXPECT_EQ(bias->GetSet(1).ssrb, before);
    Build();
    Draw();
    EXPECT_EQ(bias->GetSet(1).ssrb, 7.0f);
    EXPECT_EQ(bias->GetSet(1).cullMode, KR::ShadowBias::kBack);
}

TEST_F(EngineExports, CameraOffsetIsAPixelOffsetIn512thsOfTheScreen)
{
    KR::Camera camera;
    engine->SetGameCamera(&camera);
    const int width = KSL::Terminal::GetScreenWidth(), height = KSL::Terminal::GetScreenHeight();
    // One whole width gives 1/512 and minus two heights give -2/512, so both the division by the
    // screen and the sign are checked.
    Run("SetCameraOffset(" + std::to_string(width) + ", " + std::to_string(-2 * height) + ")");
    EXPECT_EQ(camera.projOffset[0], 0.0f) << "taken by the render thread before the next frame is built";
    Build();
    Draw();
    EXPECT_FLOAT_EQ(camera.projOffset[0], 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(camera.projOffset[1], -2.0f / 512.0f);
    // The camera lives on this stack and has to be detached before it goes. The change queued next
    // then finds no camera, and the offset of 1/512 from before must remain.
    engine->SetGameCamera(nullptr);
    Run("SetCameraOffset(1, 1)");
    Build();
    Draw();
    EXPECT_FLOAT_EQ(camera.projOffset[0], 1.0f / 512.0f) << "a change queued without a game camera changes nothing";
}
