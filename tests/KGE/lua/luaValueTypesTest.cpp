/*
 * Checks the point, box, math, intersection and geometry functions offered to scripts. Larger sets
 * of cases live in Lua files that return a list of failure messages, and RunCases turns those into
 * test failures. Other tests compute a result directly with the KSL functions and compare it, as
 * text, with what the script call gives. The world is replaced by two callbacks installed in SetUp
 * and removed in TearDown, since they are set outside the Lua state.
 */
#include <deque>
#include <string>
#include <vector>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaGeometryExports.h"
#include "KGE/lua/math/luaIntersectExports.h"
#include "KGE/lua/math/luaMathExports.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KSL/core/crText.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/core/crWrapInt.h"
#include "KSL/math/crRandom.h"
#include "ScriptStateFixture.h"

namespace {

// Stand-ins for the world: the surface rises with x + y, and an object is a light userdata
// pointing at its position.
std::deque<KSL::Point> g_objectPositions;

bool SurfaceHeight(int32_t x, int32_t y, int32_t& height)
{
    // Plain signed addition would be undefined on overflow. With wrapping, 2147483647 + 1 gives
    // -2147483648.
    height = KSL::WrapAdd(x, y); // the probes reach the corners of the coordinate range
    return true;
}

KSL::Point ObjectPosition(KGE::GameObject* object)
{
    // The pointer was never a GameObject: MakeObject stored the address of a Point, so it is cast
    // back before being read.
    return *reinterpret_cast<KSL::Point*>(object);
}

int MakeObject(lua_State* L)
{
    // A deque keeps the addresses of its elements when more are added at the end, so pointers
    // handed to scripts earlier stay valid. A vector could move its elements.
    g_objectPositions.emplace_back(static_cast<int32_t>(lua_tointeger(L, 1)),
                                   static_cast<int32_t>(lua_tointeger(L, 2)));
    lua_newtable(L);
    g_standInObjects.insert(&g_objectPositions.back());
    lua_pushlightuserdata(L, &g_objectPositions.back());
    // Setting the field pops the pointer and leaves the new table on top as the single result.
    lua_setfield(L, -2, "__cobject");
    return 1;
}

class ScriptValueTypes : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::LuaRegisterMathFunctions(L);
        KGE::LuaRegisterIntersectionFunctions(L);
        KGE::LuaRegisterGeometryFunctions(L);
        lua_register(L, "MakeObject", MakeObject);
        KGE::LuaSetSurfaceHeightSource(SurfaceHeight);
        KGE::LuaSetObjectPositionSource(ObjectPosition);
        CaptureConsole();
    }
    void TearDown() override
    {
        KGE::LuaSetSurfaceHeightSource(nullptr);
        KGE::LuaSetObjectPositionSource(nullptr);
        // A test may have installed a generator that is one of its own locals, so the pointer must
        // not outlive that test.
        KGE::LuaSetSyncRandom(nullptr);
        ScriptStateTest::TearDown();
    }

    // Runs the shared helpers and then one case file; each failed case becomes a test failure.
    void RunCases(const char* file)
    {
        // The helpers run first in the same state, so the globals they define are there for the
        // case file.
        std::string helpers = Fixture("values/cases.lua");
        ASSERT_EQ(luaL_dofile(L, helpers.c_str()), 0) << lua_tostring(L, -1);
        std::string path = Fixture((std::string("values/") + file).c_str());
        ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << lua_tostring(L, -1);
        // Asking for exactly one result keeps the stack predictable: a case file that returns
        // nothing yields nil and fails the table check below.
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        ASSERT_TRUE(lua_istable(L, -1));
        int failures = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= failures; ++i) {
            lua_rawgeti(L, -1, i);
            ADD_FAILURE() << file << ": " << lua_tostring(L, -1);
            // Dropping the message puts the list back at index -1 for the next lua_rawgeti.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    // The points of a script list as text, in the form of the point's own text.
    std::string ListText(const char* expression)
    {
        // The expression becomes the argument of a function called on the spot, so only its first
        // result is used. ipairs also stops at the first nil entry.
        return Eval((std::string("(function(list) local t = {} for i, p in ipairs(list) do t[i] = tostring(p) end "
                                 "return table.concat(t, ' ') end)(") +
                     expression + ")")
                        .c_str());
    }

    static std::string Text(const std::vector<KSL::Point>& points)
    {
        std::string text;
        for (const KSL::Point& p : points) {
            if (!text.empty())
                text += ' ';
            // This must match the script's tostring for points exactly: two numbers without a
            // height, three with one.
            text += p.HasHeight() ? KSL::FormatString("(%d, %d, %d)", p.x, p.y, p.z)
                                  : KSL::FormatString("(%d, %d)", p.x, p.y);
        }
        return text;
    }
};

TEST_F(ScriptValueTypes, PointCases)
{
    RunCases("point.lua");
}
TEST_F(ScriptValueTypes, BoxCases)
{
    RunCases("box.lua");
}
TEST_F(ScriptValueTypes, MathCases)
{
    RunCases("math.lua");
}
TEST_F(ScriptValueTypes, IntersectionCases)
{
    RunCases("intersect.lua");
}
TEST_F(ScriptValueTypes, GeometryCases)
{
    RunCases("geometry.lua");
}
TEST_F(ScriptValueTypes, DegenerateArgumentsNeverTrap)
{
    RunCases("degenerate.lua");
}

TEST_F(ScriptValueTypes, ValuesHaveTheLayoutOfTheFoundationTypes)
{
    Run("p = point(1, -2, 3) b = box(4, 5, 6, 7, 8, 9)");
    // The payload beside the type's tag.
    lua_getglobal(L, "p");
    // The pointer leads straight to the numbers, so a point reads as three consecutive 32-bit
    // integers and a box as six, which puts the box's last value at b[5].
    auto* p = static_cast<const int32_t*>(KGE::LuaToUserdataByKey(L, -1, KGE::kLuaPointMetaKey));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], -2);
    EXPECT_EQ(p[2], 3);
    lua_getglobal(L, "b");
    auto* b = static_cast<const int32_t*>(KGE::LuaToUserdataByKey(L, -1, KGE::kLuaBoxMetaKey));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[5], 9);
    lua_pop(L, 2);

    // lua_rawgeti takes a signed index, so 0xB8000001 is looked up as -1207959551.
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<int32_t>(0xB8000001u));
    lua_getfield(L, -1, "__index");
    // The table is its own __index, so lookups that miss on a value continue in that same table.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
}

TEST_F(ScriptValueTypes, IncZWithoutRealmStartsFromZero)
{
    // With no height source the point's missing height counts as 0, so adding 5 gives 5.
    KGE::LuaSetSurfaceHeightSource(nullptr);
    EXPECT_EQ(Eval("point(10, 20):IncZ(5)"), "(10, 20, 5)");
}

TEST_F(ScriptValueTypes, SyncRandDrawsFromTheSessionGenerator)
{
    KSL::RandomGenMercenneTwister session, peer;
    KGE::LuaSetSyncRandom(&session);
    peer.Seed(99);
    // The script seeds the session generator with the number given to peer, so both produce one
    // sequence. The loop below must draw from peer exactly once per step to stay aligned.
    Run("SyncSetSeed(99) drawn = {} for i = 1, 20 do drawn[i] = SyncRand(1000) end");
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(Eval(KSL::FormatString("drawn[%d]", i).c_str()), std::to_string(peer.Below(1000))) << i;
}

TEST_F(ScriptValueTypes, SuperFastHashIsTheFoundationHash)
{
    // The unsigned hash is shown to scripts as a signed 32-bit number, hence the cast.
    EXPECT_EQ(Eval("SuperFastHash('town hall')"),
              std::to_string(static_cast<int32_t>(KSL::HashBuffer("town hall", 9))));
    // A number is hashed as its decimal text, so -45 is the three characters "-45".
    EXPECT_EQ(Eval("SuperFastHash(-45)"), std::to_string(static_cast<int32_t>(KSL::HashBuffer("-45", 3))));
}

TEST_F(ScriptValueTypes, PolygonExportsGiveTheFoundationResults)
{
    // The cloud includes an interior point, (250, 250), and a duplicate, (410, 610), so the hull
    // has to drop points rather than just order them.
    const std::vector<KSL::Point> cloud = {{0, 0},     {300, -40}, {520, 260}, {410, 610}, {90, 480},
                                           {250, 250}, {-60, 200}, {300, 600}, {410, 610}};
    Run("cloud = {point(0, 0), point(300, -40), point(520, 260), point(410, 610), point(90, 480), "
        "point(250, 250), point(-60, 200), point(300, 600), point(410, 610)}");

    std::vector<KSL::Point> hull;
    KSL::ConvexHull2D(cloud.data(), static_cast<int32_t>(cloud.size()), hull);
    EXPECT_EQ(ListText("ConvexHull2D(cloud)"), Text(hull));

    std::vector<KSL::Point> grown;
    // The script call below chains the same two steps, so the grown outline starts from an equal
    // hull on both sides.
    KSL::OffsetConvexPoly2D(hull.data(), static_cast<int32_t>(hull.size()), 25, grown);
    EXPECT_EQ(ListText("OffsetConvexPoly2D(ConvexHull2D(cloud), 25)"), Text(grown));

    std::vector<KSL::Point> crossings;
    bool any = KSL::IntersectPolyWithCircle2D(static_cast<int32_t>(hull.size()), hull.data(), KSL::Point(250, 250), 300,
                                              crossings);
    Run("any, crossings = IntersectPolyWithCircle2D(ConvexHull2D(cloud), point(250, 250), 300)");
    EXPECT_EQ(Eval("any"), any ? "true" : "false");
    EXPECT_EQ(ListText("crossings"), Text(crossings));

    KSL::Point circle;
    KSL::Poly2DBoundingCircle(static_cast<int32_t>(cloud.size()), cloud.data(), circle);
    EXPECT_EQ(Eval("Poly2DBoundingCircle(cloud)"), Text({circle}));
}

TEST_F(ScriptValueTypes, ComposeRotationGivesTheFoundationResult)
{
    KSL::Point axis;
    int32_t minutes = 0;
    // The direct call takes angles in minutes of arc, 30 * 60 = 1800 and 75 * 60 = 4500, where the
    // script passes degrees. Axes have a length of about 4096: the square root of 2896² + 2896² is
    // 4095.6.
    KSL::CombineAxisAngle(KSL::Point(4096, 0, 0), KSL::Point(0, 2896, 2896), axis, minutes, 30 * 60, 75 * 60);
    Run("axis, angle = ComposeRotation(point(4096, 0, 0), 30, point(0, 2896, 2896), 75)");
    EXPECT_EQ(Eval("axis"), Text({axis}));
    // The angle is cut to whole degrees, not rounded: 5430 minutes, or 90.5 degrees, would give
    // 90. The same float arithmetic is repeated so that both sides cut at the same place.
    EXPECT_EQ(Eval("angle"), std::to_string(static_cast<int32_t>(static_cast<float>(minutes) * (1.0f / 60.0f))));
}

} // namespace
