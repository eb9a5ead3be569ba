// The construction globals called as the scripts call them, on buildings, units and trees of a
// small world.
#include "ConstructionWorldFixture.h"

#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/math/luaBox.h"
#include "Src/construction/luaConstruction.h"
#include "support/ExtremeInts.h"

namespace {

using KSL::Point;

class ConstructionLuaTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        ConstructionWorldTest::SetUp();
        KGE::LuaRegisterBox(L);
        LuaRegisterConstruction(L);
    }

    KSL::Box BoxOf(const std::string& expression)
    {
        EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
        KSL::Box box(KSL::Point(-1, -1, -1), KSL::Point(-1, -1, -1));
        if (lua_isuserdata(L, -1))
            box = *KGE::LuaCheckBox(L, -1);
        else
            ADD_FAILURE() << expression << " gave no box";
        lua_settop(L, 0);
        return box;
    }
};

TEST_F(ConstructionLuaTest, AllTwentyGlobalsAreRegistered)
{
    // In the order the application registers them.
    for (const char* name : {"GetIntersections",
                             "GetPlaceZMinMax",
                             "GetStairsConnectedZMinMax",
                             "IntersectObjectWithSpline",
                             "IntersectObjectWithPoly",
                             "GetCompositeIntersections",
                             "GetPlatfromIntersections",
                             "GetCompositeSurfaceIntersections",
                             "GetSnapPositions",
                             "GetWalkablePlaceObjects",
                             "GetBorderBuildPoints",
                             "GetBuildBox",
                             "GetBuildCenter",
                             "GetBuildBoxEntity",
                             "TerrainBlock",
                             "IsPointInsideObject",
                             "RoadSmoothTerrain",
                             "CrossroadSmoothTerrain",
                             "GetRelativeSurfacesPoly",
                             "TerrainBlockHash"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ConstructionLuaTest, IntersectionsTestHeightsWithTenUnitsOfSlackThenFootprintsAndServiceAreas)
{
    // The house spans z 0 .. 30 above its base.
    Object("a", "House", Point(1000, 1000, 0));
    Object("above", "House", Point(1100, 1000, 20));
    Object("touching", "House", Point(1100, 1000, 19));
    Object("apart", "House", Point(2000, 1000, 0));
    // Its footprint meets only the service area of the house at (1000, 1000).
    Object("service", "Shed", Point(990, 1200, 0));
    ExpectCalls({
        {"Names(GetIntersections(a, List(a, above, touching, apart, service), false))", "a touching service"},
        {"Names(GetIntersections(apart, List(a, above), true))", ""},
        {"Names(GetIntersections(a, 7, true))", ""},
    });
}

TEST_F(ConstructionLuaTest, CompositeIntersectionsGrowByTheOffsetBeyondTwenty)
{
    Object("a", "House", Point(1000, 1000, 0));
    Object("b", "House", Point(1500, 1000, 0));
    Object("near", "Shed", Point(1710, 1000, 0));
    Object("oak", "Oak", Point(1250, 1150, 0));
    ExpectCalls({
        {"Names(GetCompositeIntersections(List(a, b), List(near, oak), 20, false))", "oak"},
        {"Names(GetCompositeIntersections(List(a, b), List(near), 40, false))", "near"},
        {"Names(GetCompositeIntersections(List(a, b), List(near), 40, false, false))", "near"},
        // Three or six arguments: the count error and an empty list.
        {"Names(GetCompositeIntersections(List(a, b), List(near), 40))", ""},
        {"Names(GetCompositeIntersections(List(a, b), List(near), 40, false, false, 1))", ""},
        {"Names(GetCompositeIntersections(List(), List(near), 40, false))", ""},
        // An offset at the bottom of the range is the widest shrink, never a growth round the end.
        {"Names(GetCompositeIntersections(List(a, b), List(near, oak), -2147483629, false))", ""},
        {"Names(GetCompositeIntersections(List(a, b), List(near, oak), -2147483647 - 1, false))", ""},
        {"Names(GetCompositeIntersections(List(oak, b), List(near, oak), -2147483647 - 1, false, true))", ""},
        {"Names(GetCompositeSurfaceIntersections(List(a, b), List(near, oak), -2147483629, true))", ""},
        // The composite's state box (around all the houses' surfaces) joins its footprint.
        {"Names(GetCompositeSurfaceIntersections(List(a, b), List(near, oak), 40, true))", "near oak"},
    });
}

TEST_F(ConstructionLuaTest, PolygonPointAndSplineQueries)
{
    Object("a", "House", Point(1000, 1000, 0));
    ExpectCalls({
        // True or no value at all.
        {"IntersectObjectWithPoly(a, {point(1100, 900), point(1300, 900), point(1300, 1300)})", "true"},
        {"select('#', IntersectObjectWithPoly(a, {point(3100, 900), point(3300, 900), point(3300, 1300)}))", "0"},
        {"IntersectObjectWithPoly(a, 5)", "false"},
        {"IsPointInsideObject(a, point(1000, 1000), 0, false)", "true"},
        // The bounds end at the footprint's largest x, which is outside.
        {"IsPointInsideObject(a, point(1200, 1000), 0, false)", "false"},
        {"IsPointInsideObject(a, point(1205, 1000), 10, false)", "true"},
        {"IsPointInsideObject(a, point(1215, 1000), 10, false)", "false"},
        {"IntersectObjectWithSpline(a, {point(0, 1000), point(700, 1000), point(1300, 1000), point(2000, 1000)}, "
         "50)",
         "true"},
        {"IntersectObjectWithSpline(a, {point(0, 2000), point(700, 2000), point(1300, 2000), point(2000, 2000)}, "
         "50)",
         "false"},
        {"IntersectObjectWithSpline(a, {point(0, 1050), point(700, 1050), point(1300, 1050), point(2000, 1050)}, "
         "60)",
         "true"},
        // 50 from the footprint but 150 from the position, and the house's state has no radius to allow for.
        {"IntersectObjectWithSpline(a, {point(0, 1150), point(700, 1150), point(1300, 1150), point(2000, 1150)}, "
         "60)",
         "false"},
        {"IntersectObjectWithSpline(a, {point(0, 1150), point(700, 1150)}, 60)", "false"},
    });
}

TEST_F(ConstructionLuaTest, PlatformsCarryingObjectsNearTheirHeight)
{
    // Walkable tops at 100 (hut), 0 (shed) and 500 (loft); the guard stands at 100.
    Object("hut", "Hut", Point(1000, 1000, 0));
    Object("shed", "Shed", Point(1000, 1000, 0));
    Object("loft", "Hut", Point(1000, 1000, 400));
    Object("far", "Hut", Point(3000, 1000, 0));
    Object("guard", "Guard", Point(1100, 1100, 100));
    ExpectCalls({
        {"Names(GetPlatfromIntersections(List(hut, far, loft, shed), List(guard), false))", "hut shed"},
        {"Names(GetPlatfromIntersections(List(hut, far, loft, shed), List(guard), true))", "hut loft shed"},
        {"Names(GetPlatfromIntersections(List(hut), 3, true))", ""},
    });
}

TEST_F(ConstructionLuaTest, BuildBoxesCornersAndCentre)
{
    Object("a", "House", Point(1000, 1000, 0));
    Object("guard", "Guard", Point(3000, 1000, 0));
    Object("nearEnd", "Shed", Point(INT32_MAX - 50, 0, 0));
    Object("atEnd", "Shed", Point(INT32_MAX - 10, 0, 0));
    EXPECT_EQ(BoxOf("GetBuildBox(a)"), KSL::Box(Point(800, 900, 0), Point(1200, 1100, 30)));
    EXPECT_EQ(BoxOf("GetBuildBox(a, 50)"), KSL::Box(Point(750, 850, 0), Point(1250, 1150, 30)));
    // Shrinking past nothing leaves the centre.
    EXPECT_EQ(BoxOf("GetBuildBox(a, -150)"), KSL::Box::FromPoint(Point(1000, 1000, 15)));
    // The largest growth whose box the coordinates hold; one more is refused rather than wrapped.
    EXPECT_EQ(BoxOf("GetBuildBox(a, 2147482447)"),
              KSL::Box(Point(800 - 2147482447, 900 - 2147482447, 0), Point(INT32_MAX, 1100 + 2147482447, 30)));
    EXPECT_EQ(Call("GetBuildBox(a, 2147482448)"), "");
    EXPECT_EQ(BoxOf("GetBuildBox(a, -2147483647 - 1)"), KSL::Box::FromPoint(Point(1000, 1000, 15)));
    EXPECT_EQ(Call("GetBuildBoxEntity('House', 2147483647)"), "");
    EXPECT_EQ(BoxOf("GetBuildBoxEntity('House')"), KSL::Box(Point(-200, -100, 0), Point(200, 100, 30)));
    EXPECT_EQ(BoxOf("GetBuildBoxEntity('')"), KSL::Box());
    EXPECT_EQ(BoxOf("GetBuildBoxEntity('NoSuchEntity')"), KSL::Box(Point(0, 0), Point(1, 1)));
    ExpectCalls({
        // The unit's octagon: its first corner is where the diagonal cut meets the low-y edge.
        {"#GetBorderBuildPoints(guard), GetBorderBuildPoints(guard)[1]", "8, (2965, 749)"},
        // Shrunk past nothing: the corners of the centre point.
        {"GetBorderBuildPoints(a, -500)[7]", "(1000, 1000)"},
        {"GetBorderBuildPoints(a, -2147483647 - 1)[7]", "(1000, 1000)"},
        {"GetBorderBuildPoints(a, 2147483647)[7], GetBorderBuildPoints(a, 67108864)[7]",
         "(-67108064, 67109964), (-67108064, 67109964)"},
        {"GetBuildCenter(a)", "(1000, 1000, 15)"},
        // The shed's footprint centre lies 50 units off its position: placed past the coordinates
        // it is refused rather than wrapped to the far end.
        {"GetBuildCenter(nearEnd)", "(2147483647, 50, 25)"},
        {"GetBuildCenter(atEnd)", ""},
        {"GetBuildCenter(a, 1)", ""},
        {"GetBuildBox(a, 1, 2)", ""},
    });
}

// An object taken off the map stands at the smallest coordinates: its bounds and heights leave 32
// bits (which the sanitizers' build would report), it meets nothing, and its corners still come.
TEST_F(ConstructionLuaTest, ObjectsTakenOffTheMapMeetNothing)
{
    Object("hut", "Hut", Point(1000, 1000, 0));
    Object("off", "Guard", Point(INT32_MIN, INT32_MIN, INT32_MIN));
    ExpectCalls({
        {"Names(GetPlatfromIntersections(List(hut), List(off), false))", ""},
        {"Names(GetPlatfromIntersections(List(off), List(off), true))", ""},
        {"#GetBorderBuildPoints(off, 100)", "8"},
        {"IsPointInsideObject(off, point(-2147483647 - 1, -2147483647 - 1), 10, false)", "false"},
        {"IsPointInsideObject(off, point(2147483647, 2147483647), 10, false)", "false"},
    });
}

// GetBuildBox against its definition in 64-bit integers, from the footprint box it grows: the sides
// move out by the growth in x and y; a box turned inside out becomes the one-point box of the
// footprint's centre; a box past the coordinates is refused.
TEST_F(ConstructionLuaTest, BuildBoxesGrowAsTheExactModelForEveryGrowth)
{
    KGE::GameObject* house = Object("a", "House", Point(1000, 1000, 0));
    testsupport::ExtremeInts ints(4123);
    for (int i = 0; i < testsupport::Cases(5000); ++i) {
        const bool far = ints.Below(2) == 0;
        // Near the range's ends the house stays where the diagonal sums of its 1000-unit shape fit.
        house->SetPosImmediate(far ? Point(ints.Below(2) ? INT32_MAX - 2000 - int32_t(ints.Below(10000))
                                                         : INT32_MIN + 2000 + int32_t(ints.Below(10000)),
                                           int32_t(ints.Below(2000)) - 1000, 0)
                                   : Point(int32_t(ints.Below(20000)), int32_t(ints.Below(20000)), 0));
        const int32_t grow = ints.Any();
        const KSL::Box base = BoxOf("GetBuildBox(a)");
        const int64_t x0 = int64_t(base.min.x) - grow, x1 = int64_t(base.max.x) + grow;
        const int64_t y0 = int64_t(base.min.y) - grow, y1 = int64_t(base.max.y) + grow;
        const std::string call = "GetBuildBox(a, " + (grow == INT32_MIN ? std::string("-2147483647 - 1") : std::to_string(grow)) + ")";
        const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (grow != 0 && (x0 > x1 || y0 > y1)) {
            const Point centre(int32_t((int64_t(base.min.x) + base.max.x) / 2), int32_t((int64_t(base.min.y) + base.max.y) / 2),
                               (base.min.z + base.max.z) / 2);
            EXPECT_EQ(BoxOf(call), KSL::Box(centre, Point(centre.x + 1, centre.y + 1, centre.z + 1))) << call;
        } else if (fits(x0) && fits(x1) && fits(y0) && fits(y1)) {
            EXPECT_EQ(BoxOf(call), KSL::Box(Point(int32_t(x0), int32_t(y0), base.min.z), Point(int32_t(x1), int32_t(y1), base.max.z)))
                << call << " at " << house->pos.x;
        } else {
            EXPECT_EQ(Call(call), "") << call << " at " << house->pos.x;
        }
    }
}

} // namespace
