// The vertices roads and crossroads of a realm's road system claim in the terrain block grid, and
// crossroads meeting splines on their quad, called as the scripts call them.
#include "RoadWorldFixture.h"

#include "Src/construction/RoadRibbon.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "support/LogCapture.h"

#include <algorithm>

namespace {

using KGE::GameObject;
using KSL::Point;

TEST_F(RoadWorldTest, RoadsAndCrossroadsClaimTheVerticesUnderThem)
{
    // A road along y = 1000 from x 1000 to 2600, its ribbon 600 to each side.
    Object("road", "Road", Point(1000, 1000));
    Run("road.RoadSpline = {point(1000, 1000, 0), point(1533, 1000, 0), point(2066, 1000, 0), point(2600, 1000, 0)}");
    // With no road there, the crossroad's quad is centred on it, 1200 units square.
    Object("cross", "RoadCrossroad", Point(2600, 2600));
    KGE::GetCurrentRoadSystem()->Update();
    RebuildBlockGrid(*realm->GetTerrain());
    // The first sample lies 50 units along the road (x 1050, between vertices 5 and 6).
    ExpectBlockedRect(5, 13, 2, 8);
    for (int32_t y = 10; y <= 16; ++y)
        EXPECT_TRUE(Blocked(10, y) && Blocked(16, y)) << y;
    EXPECT_FALSE(Blocked(9, 13));

    ExpectCalls({{"RoadSmoothTerrain(road, 'clearblocked')", "true"}});
    EXPECT_FALSE(Blocked(9, 5));
    EXPECT_TRUE(Blocked(13, 13)) << "the crossroad keeps its vertices";
    ExpectCalls({{"RoadSmoothTerrain(road, 'setblocked')", "true"}});
    ExpectBlockedRect(5, 13, 2, 8);
}

TEST_F(RoadWorldTest, EveryRibbonWalkStartsFromAnEmptyRaster)
{
    // Rebuilding the grid walks the whole ribbon once; the next walk's first chunk (an eighth of the
    // road from x 1000) holds nothing of the last cross-section at x 2600 (vertex 13).
    GameObject* road = StraightRoad("road", "Road", {1000, 1000}, {2600, 1000});
    RebuildBlockGrid(*realm->GetTerrain());
    int32_t rows = 0, farthest = -1;
    RoadRibbon(road, RoadRaster(), [&](SpanRaster& raster, int32_t) {
        raster.ForEachSpan([&](int32_t, int32_t, int32_t xMax) {
            ++rows;
            farthest = std::max(farthest, xMax);
            return true;
        });
        return false;
    });
    EXPECT_EQ(rows, 7);
    EXPECT_LE(farthest, 7);
}

TEST_F(RoadWorldTest, ACrossroadMeetsASplineOnItsQuad)
{
    Object("cross", "RoadCrossroad", Point(1600, 1600));
    KGE::GetCurrentRoadSystem()->Update();
    ExpectCalls({
        {"IntersectObjectWithSpline(cross, {point(0, 1600), point(1000, 1600), point(2000, 1600), point(3000, 1600)}, "
         "10)",
         "true"},
        {"IntersectObjectWithSpline(cross, {point(0, 100), point(1000, 100), point(2000, 100), point(3000, 100)}, 10)",
         "false"},
    });
}

} // namespace

namespace {

// Blocking a crossroad's vertices checks first that the road system holds the crossroad: one it
// holds passes silently, an object it never took is logged under the caller's name.
TEST_F(RoadWorldTest, BlockingACrossroadChecksThatTheRoadSystemHoldsIt)
{
    testsupport::LogCapture log("crossroad-debug-check");
    KGE::GameObject* cross = Object("cross", "RoadCrossroad", KSL::Point(2600, 2600));
    KGE::GetCurrentRoadSystem()->Update();
    TerrainBlockBits& grid = EnsureBlockGrid(*realm->GetTerrain());
    EXPECT_TRUE(CrossroadSetBlocked(cross, grid));
    EXPECT_EQ(log.Text().find("Road system: CrossroadSetBlocked"), std::string::npos);
    KGE::GameObject stranger;
    CrossroadSetBlocked(&stranger, grid);
    EXPECT_NE(log.Text().find("Road system: CrossroadSetBlocked: the road holds no segment of its own"),
              std::string::npos)
        << log.Text();
}

} // namespace
