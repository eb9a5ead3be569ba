// Reshaping the ground under roads and crossroads, called as the scripts call them.
#include "RoadWorldFixture.h"

namespace {

using KSL::Point;

class RoadSmoothingTest : public RoadWorldTest {
protected:
    // A ramp rising 50 a vertex eastwards, with a bump of 400 at (8, 8).
    void BumpyRamp()
    {
        SetGround([](int32_t x, int32_t y) { return 1000 + 50 * x + (x == 8 && y == 8 ? 400 : 0); });
    }
};

TEST_F(RoadSmoothingTest, ARoadIsSmoothedAlongItsLineAndItsVerticesClaimed)
{
    BumpyRamp();
    StraightRoad("lane", "Lane", {1200, 1600}, {2000, 1600});
    // The grid's rebuild claims the road's own vertices; the scripts free them before reshaping.
    RebuildBlockGrid(*realm->GetTerrain());
    ExpectCalls({{"RoadSmoothTerrain(lane, 'clearblocked')", "true"}});
    // Testing finds no failure and changes nothing, whether or not heights would change.
    ExpectCalls({{"RoadSmoothTerrain(lane, 'test')", ""}});
    EXPECT_EQ(Base(8, 8), 1800);
    // A walker standing on the bump takes the smoothed ground's height.
    KGE::GameObject* standing = Place("Scripted", Point(1600, 1600));
    standing->flags &= ~KGE::kGofPositionChanged;
    ExpectCalls({{"select('#', RoadSmoothTerrain(lane, 'smooth'))", "0"}});
    EXPECT_LT(Base(8, 8), 1500) << "the bump is gone";
    EXPECT_TRUE(standing->flags & KGE::kGofPositionChanged);
    // The vertices half a road width from the start are left to the neighbours' smoothing; along
    // the road the heights stay within those of the ramp at its two ends.
    EXPECT_FALSE(Blocked(6, 8));
    for (int32_t x = 7; x <= 9; ++x) {
        EXPECT_GE(Base(x, 8), 1300) << x;
        EXPECT_LE(Base(x, 8), 1500) << x;
        EXPECT_EQ(Base(x, 8), Visible(x, 8));
        EXPECT_TRUE(Blocked(x, 8)) << x;
    }
    EXPECT_EQ(Base(0, 0), 1000) << "vertices beyond the feathering stay as they were";
}

TEST_F(RoadSmoothingTest, RoadsNearTheBorderOrUnderWaterAreRefusedBeforeAnythingChanges)
{
    BumpyRamp();
    StraightRoad("edge", "Lane", {600, 1600}, {1600, 1600});
    StraightRoad("inland", "Lane", {1200, 1600}, {2000, 1600});
    const uint32_t before = realm->GetTerrain()->HashHeights();
    ExpectCalls({
        {"RoadSmoothTerrain(edge, 'smooth')", "outsideMap, false"},
        {"RoadSmoothTerrain(edge, 'stitch')", "outsideMap, true"},
    });
    KGE::Terrain& terrain = *realm->GetTerrain();
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(5000));
    ExpectCalls({{"RoadSmoothTerrain(inland, 'test')", "underWater, false"}});
    EXPECT_EQ(terrain.HashHeights(), before);
}

TEST_F(RoadSmoothingTest, ACrossroadOnItsOwnGetsThePlaneOfItsCornersAndFeathersItsSurroundings)
{
    // A bump inside the quad, away from its centre, whose height the corners take.
    SetGround([](int32_t x, int32_t y) { return x == 9 && y == 7 ? 1600 : 1000; });
    Object("cross", "RoadCrossroad", Point(1600, 1600));
    KGE::GetCurrentRoadSystem()->Update();
    ExpectCalls({{"CrossroadSmoothTerrain(cross, 'setblocked')", "true"}});
    EXPECT_EQ(Base(9, 7), 1600);
    ExpectCalls({{"CrossroadSmoothTerrain(cross, 'test')", "true"}});
    EXPECT_EQ(Base(9, 7), 1000) << "the plane is written in every mode";
    EXPECT_TRUE(Blocked(9, 7));
    SetGround([](int32_t x, int32_t y) { return x == 12 && y == 8 ? 1300 : 1000; });
    KGE::GameObject* standing = Place("Scripted", Point(2400, 1600));
    ExpectCalls({{"CrossroadSmoothTerrain(cross, 'test')", "false"}});
    standing->flags &= ~KGE::kGofPositionChanged;
    ExpectCalls({{"select('#', CrossroadSmoothTerrain(cross, 'smooth'))", "0"}});
    EXPECT_LT(Base(12, 8), 1300) << "feathered";
    EXPECT_TRUE(standing->flags & KGE::kGofPositionChanged) << "the feathered ground refreshes what stands on it";
    EXPECT_EQ(Base(12, 8), Visible(12, 8));
}

// A crossroad's plane leaves its spans in the shared raster; the road beside it in the same rows
// claims and frees only its own vertices, never the crossroad's or the gap between them.
TEST_F(RoadSmoothingTest, ARoadBesideACrossroadClaimsAndFreesOnlyItsOwnVertices)
{
    SetGround([](int32_t, int32_t) { return 1000; });
    Object("cross", "RoadCrossroad", Point(1600, 1600));
    StraightRoad("lane", "Lane", {2800, 1000}, {2800, 2400});
    Run("CrossroadSmoothTerrain(cross, 'smooth')");
    ASSERT_TRUE(Blocked(9, 7));
    ExpectCalls({{"RoadSmoothTerrain(lane, 'clearblocked')", "true"}});
    EXPECT_TRUE(Blocked(9, 7)) << "the crossroad keeps its vertices";
    EXPECT_TRUE(Blocked(11, 8));
    EXPECT_FALSE(Blocked(14, 8));
    Run("CrossroadSmoothTerrain(cross, 'smooth')");
    ExpectCalls({{"RoadSmoothTerrain(lane, 'setblocked')", "true"}});
    EXPECT_TRUE(Blocked(14, 8));
    EXPECT_FALSE(Blocked(12, 8)) << "the gap between them stays free";
}

TEST_F(RoadSmoothingTest, ACrossroadOnTheMapsEdgeFeathersOnlyInsideTheMap)
{
    SetGround([](int32_t x, int32_t y) { return 1000 + 10 * x + 10 * y; });
    Object("corner", "RoadCrossroad", Point(0, 3200));
    KGE::GetCurrentRoadSystem()->Update();
    const uint32_t before = realm->GetTerrain()->HashHeights();
    ExpectCalls({{"select('#', CrossroadSmoothTerrain(corner, 'smooth'))", "0"}});
    EXPECT_NE(realm->GetTerrain()->HashHeights(), before);
    EXPECT_TRUE(Blocked(0, 16));
}

} // namespace
