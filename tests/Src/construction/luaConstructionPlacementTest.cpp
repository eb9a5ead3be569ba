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
