// Placement heights and carrying objects, called as the scripts call them.
#include "ConstructionWorldFixture.h"

#include "KGE/map/passability/geWalkableSurfaces.h"
#include "Src/construction/PlacementHeights.h"
#include "Src/construction/luaConstruction.h"

namespace {

using KSL::Point;

class ConstructionPlacementTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        ConstructionWorldTest::SetUp();
        LuaRegisterConstruction(L);
    }
    // The walkable surfaces of the objects placed so far.
    void RebuildWalkable()
    {
        KGE::WalkableSurfaces::InvalidateRect(KSL::Box(Point(0, 0), Point(3200, 3200)));
        KGE::WalkableSurfaces::Update();
    }
    static int32_t Ground(const Point& p) { return KGE::WalkableSurfaces::GetHeight(p, false); }
};

TEST_F(ConstructionPlacementTest, FlatGroundGivesItsHeightLessTheToleranceAndSpotsOverrideIt)
{
    Object("slab", "Slab", Point(1000, 1000, 0));
    Object("lookout", "Lookout", Point(2000, 2000, 0));
    const int32_t ground = Ground(Point(1300, 1300));
    EXPECT_EQ(Call("GetPlaceZMinMax(slab)"), std::to_string(ground - 50) + ", " + std::to_string(ground));
    // The spot 100 above the base gives the maximum alone, without the tolerance.
    EXPECT_EQ(Call("GetPlaceZMinMax(lookout)"),
              std::to_string(Ground(Point(2300, 2300)) - 100) + ", " + std::to_string(Ground(Point(2300, 2300))));
    ExpectCalls({{"GetPlaceZMinMax(slab, 1)", "false"}, {"select('#', GetStairsConnectedZMinMax(slab))", "0"}});
}

TEST_F(ConstructionPlacementTest, FootprintSamplesRingTheOutlineAndFillWideInteriors)
{
    KGE::GameObject* slab = Place("Slab", Point(1000, 1000, 0));
    KGE::GameObject* shed = Place("Shed", Point(2000, 1000, 0));
    std::vector<Point> border, interior;
    FootprintSamples(MakePlaceDesc(slab), 0, border, &interior);
    // Shrunk by 5: a 590-unit square, sampled every 100 units.
    EXPECT_EQ(border.size(), 24u);
    for (const Point& p : border) {
        EXPECT_TRUE(p.x == 1005 || p.x == 1595 || p.y == 1005 || p.y == 1595) << p.x << ", " << p.y;
        EXPECT_EQ(p.z, 0);
    }
    EXPECT_FALSE(interior.empty());
    std::vector<Point> narrowBorder, narrowInterior;
    FootprintSamples(MakePlaceDesc(shed), 0, narrowBorder, &narrowInterior);
    EXPECT_FALSE(narrowBorder.empty());
    EXPECT_TRUE(narrowInterior.empty());
}

// A footprint grown to the ends of the range is sampled coarser, with a few thousand points on its
// outline and some tens of thousands inside, spread over the whole of it; an ordinary one keeps the
// full rate (above).
TEST_F(ConstructionPlacementTest, HugeFootprintsTakeABoundedNumberOfSamples)
{
    KGE::GameObject* slab = Place("Slab", Point(1000, 1000, 0));
    for (const int32_t grow : {100000, 10000000, 1000000000, INT32_MAX}) {
        SCOPED_TRACE(grow);
        std::vector<Point> border, interior;
        FootprintSamples(MakePlaceDesc(slab), grow, border, &interior);
        EXPECT_LE(border.size(), 4096u + 8);
        EXPECT_GE(border.size(), std::min<size_t>(4096, size_t(grow) / 100));
        EXPECT_LE(interior.size(), 4u * 65536);
        EXPECT_FALSE(interior.empty());
        // The outline reaches out to the grown bounds on every side.
        int64_t minX = INT64_MAX, maxX = INT64_MIN;
        for (const Point& p : border) {
            minX = std::min<int64_t>(minX, p.x);
            maxX = std::max<int64_t>(maxX, p.x);
        }
        const int64_t reach = std::min<int64_t>(grow, OctBounds::kLargestGrowth);
        EXPECT_LE(minX, 1000 - reach + 1000);
        EXPECT_GE(maxX, 1600 + reach - 1000);
    }
}

// Points along segments that span the whole range, worked by hand: the offsets times the distance
// along them need more than 64 bits.
TEST(PlacementSamples, PointsAlongSegmentsAcrossTheRange)
{
    struct Case {
        Point from, to;
        int64_t t, length;
        Point expected;
    } cases[] = {
        {Point(-2000000000, 7, 5), Point(2000000000, 7, 9), 1000000000, 4000000000, Point(-1000000000, 7, 5)},
        {Point(0, INT32_MAX, 0), Point(0, INT32_MIN, 0), 4294967295, 4294967295, Point(0, INT32_MIN, 0)},
        {Point(0, INT32_MAX, 0), Point(0, INT32_MIN, 0), 0, 4294967295, Point(0, INT32_MAX, 0)},
        // 3-4-5 triangles scaled by 10^9 / 2: halfway is the middle.
        {Point(-1500000000, -2000000000, 1), Point(1500000000, 2000000000, 1), 2500000000, 5000000000, Point(0, 0, 1)},
    };
    for (const Case& c : cases) {
        const Point p = PointAlong(c.from, c.to, c.t, c.length);
        EXPECT_TRUE(p == c.expected) << p.x << ", " << p.y << ", " << p.z;
    }
    // The step widens only past the bound.
    EXPECT_EQ(SampleStep(1000, 50, 4096), 50);
    EXPECT_EQ(SampleStep(4096 * 50, 50, 4096), 50);
    EXPECT_EQ(SampleStep(4096 * 50 + 1, 50, 4096), 51);
    EXPECT_EQ(SampleStep(6074000999, 50, 4096), 1482911);
}

TEST_F(ConstructionPlacementTest, WalkablePlaceObjectsNameTheCarriers)
{
    // The hut's deck lies 100 above the ground it stands on.
    Object("hut", "Hut", Point(1000, 1000, Ground(Point(1000, 1000))));
    Object("shed", "Shed", Point(1100, 1100, 0));
    Object("apart", "Shed", Point(2500, 2500, 0));
    RebuildWalkable();
    ExpectCalls({
        {"Names(GetWalkablePlaceObjects(List(shed, apart), 0))", "hut"},
        {"Names(GetWalkablePlaceObjects(List(apart), 0))", ""},
        {"Names(GetWalkablePlaceObjects(7, 0))", ""},
    });
}

TEST_F(ConstructionPlacementTest, StairsConnectWhenTheirTopEdgeLeadsOntoAPlatform)
{
    const int32_t ground = Ground(Point(1150, 1620));
    Object("steps", "Steps", Point(1000, 1000, 0));
    RebuildWalkable();
    // The top edge (y = 1600) leads onto bare ground: not connected; the ground lies 200 below the top.
    const std::string bare = std::to_string(ground - 200);
    EXPECT_EQ(Call("GetStairsConnectedZMinMax(steps)"), "false, " + bare + ", " + bare);
    // A deck whose top meets the stairway's top edge.
    Object("deck", "Deck", Point(950, 1600, Ground(Point(950, 1600)) + 100));
    RebuildWalkable();
    const std::string level = std::to_string(Ground(Point(1150, 1620)) - 200);
    EXPECT_EQ(Call("GetStairsConnectedZMinMax(steps)"), "true, " + level + ", " + level);
    ExpectCalls({{"GetStairsConnectedZMinMax(steps, 1)", "false"}});
}

} // namespace
