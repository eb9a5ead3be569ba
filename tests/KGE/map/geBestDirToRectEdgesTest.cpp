/*
 * Checks the state that a BestDirToRectEdges search holds right after construction: its cell
 * rectangle, passability mask, queue and entries per target. World coordinates become cells of 50
 * units, and the mask is addressed row first, as Get(y, x).
 */
#include <gtest/gtest.h>

#include "KGE/map/queries/geBestDirToRectEdges.h"

using namespace KGE;
using KSL::Box;
using KSL::Point;

namespace {

constexpr int32_t NH = Point::NoHeight;

// A terrain of 33 x 33 points has 128 x 128 passability cells.
struct TerrainFixture {
    Terrain terrain;

    TerrainFixture()
    {
        // 33 points span 32 intervals of 4 cells each, hence 128.
        terrain.SetSize(33, 33);
        KSL::HierarchicalBitGrid64& water = *terrain.GetGrid(Terrain::kWaterPassable);
        KSL::HierarchicalBitGrid64& forced = *terrain.GetGrid(Terrain::kForcedImpassable);
        water.SetBit(50, 60, false); // a water-blocked cell...
        forced.SetBit(50, 60, true); // ...that the forced grid opens again
        water.SetBit(70, 70, false);
    }
};

} // namespace

TEST(BestDirToRectEdges, PreparesTheMaskQueueAndTargets)
{
    TerrainFixture f;
    BestDirToRectEdges search(f.terrain, Point(1525, 2010, 40), Box(Point(500, 1000), Point(4000, 3000)),
                              {Point(1525, 3010, 40), Point(0, 0, NH)}, 3, 100);
    // 500 / 50 = 10 and 4000 / 50 = 80; the rows follow in the same way from 1000 and 3000.
    EXPECT_EQ(search.X0(), 10);
    EXPECT_EQ(search.X1(), 80);
    EXPECT_EQ(search.Y0(), 20);
    EXPECT_EQ(search.Y1(), 60);
    const auto& mask = search.Mask();
    EXPECT_TRUE(mask.Get(50, 60));  // combined with the forced grid
    EXPECT_FALSE(mask.Get(70, 70)); // outside the ring, as the water grid has it
    // The blocked ring lies one cell outside the rectangle, on rows 19 and 61 and columns 9 and
    // 81.
    for (int32_t x = 9; x <= 81; ++x) {
        EXPECT_FALSE(mask.Get(19, x));
        EXPECT_FALSE(mask.Get(61, x));
    }
    for (int32_t y = 19; y <= 61; ++y) {
        EXPECT_FALSE(mask.Get(y, 9));
        EXPECT_FALSE(mask.Get(y, 81));
    }
    EXPECT_TRUE(mask.Get(20, 10));
    // Beyond the ring the mask keeps the terrain's passability.
    EXPECT_TRUE(mask.Get(18, 9));

    ASSERT_EQ(search.Queue().size(), 5u * 128);
    EXPECT_EQ(search.QueueCount(), 1u);
    // Row in the high 16 bits, column in the low: 2010 / 50 gives 40 and 1525 / 50 gives 30,
    // rounded down.
    EXPECT_EQ(search.Queue()[0], (40u << 16) | 30u);
    EXPECT_EQ(search.StartCell(), Point(30, 40, 0));
    using Direction = KGE::BestDirToRectEdges::Direction;
    // Target minus start: 3010 - 2010 = 1000. The second target has NH for its height and gets 0
    // and false.
    EXPECT_EQ(search.Directions()[0], (Direction{0, 1000, 0, true}));
    EXPECT_EQ(search.Directions()[1], (Direction{-1525, -2010, 0, false}));
    EXPECT_EQ(search.BestScores(), (std::vector<int64_t>{0x7fffffff, 0x7fffffff}));
    EXPECT_EQ(search.Results()[1], Point(0, 0, NH));
    EXPECT_EQ(search.Depth(), 0);
    EXPECT_EQ(search.LevelCount(), 1);
    // The terrain's own grids are only read.
    EXPECT_FALSE(f.terrain.GetGrid(Terrain::kWaterPassable)->Get(50, 60));
    // This cell lies on the ring, so a mask that shared the terrain's grid would have cleared it.
    EXPECT_TRUE(f.terrain.GetGrid(Terrain::kWaterPassable)->Get(19, 30));
}

TEST(BestDirToRectEdges, RectanglesAreClampedInsideTheTerrain)
{
    TerrainFixture f;
    // The corners would be cells -20 and 2000; clamping to 1 and 126 leaves room for the ring on 0
    // and 127.
    BestDirToRectEdges wide(f.terrain, Point(100, 100), Box(Point(-1000, -1000), Point(100000, 100000)), {}, 0, 1);
    EXPECT_EQ(wide.X0(), 1);
    EXPECT_EQ(wide.X1(), 126);
    EXPECT_EQ(wide.Y0(), 1);
    EXPECT_EQ(wide.Y1(), 126);
    EXPECT_FALSE(wide.Mask().Get(0, 5));
    EXPECT_FALSE(wide.Mask().Get(127, 5));
    EXPECT_TRUE(wide.Mask().Get(1, 5));
    // A rectangle wholly beyond the terrain touches no cell outside the mask.
    BestDirToRectEdges beyond(f.terrain, Point(100, 100), Box(Point(900000, 900000), Point(950000, 950000)), {}, 0, 1);
    // 900000 / 50 = 18000 stays as it is while the far edge is clamped, so X0 exceeds X1 and the
    // rectangle is empty.
    EXPECT_EQ(beyond.X0(), 18000);
    EXPECT_EQ(beyond.X1(), 126);
}
