// Terrain shaping and water editing: area statistics, height circles, flattening under triangles,
// scaling, water flood and drain, and the scan conversion they share.
#include "KGE/map/terrain/geScanConvert.h"
#include "KGE/map/terrain/geTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

using KGE::Terrain;
using KSL::Box;
using KSL::Point;

// A 33 x 33-point terrain (6400 units) at one height, with no water.
struct Flat {
    Terrain terrain;
    explicit Flat(uint16_t height = 500)
    {
        terrain.SetSize(33, 33);
        std::fill(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), height);
        std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), height);
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
    }
    uint16_t& Visible(int32_t i, int32_t j) { return terrain.VisibleHeights()[j * 33 + i]; }
    uint16_t& Water(int32_t i, int32_t j) { return terrain.Water()[j * terrain.WaterPointsAcross() + i]; }
};

TEST(ScanConverter, RowsSpanTheColumnsATriangleReachesAndDropRowsOffTheTable)
{
    KGE::ScanConverter scan;
    scan.Convert(Point(0, 0, 0), Point(1000, 0, 100), Point(0, 1000, 200), 200);
    ASSERT_EQ(scan.FirstRow(), 0);
    ASSERT_EQ(scan.LastRow(), 5);
    const int32_t expected[][2] = {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
    for (int32_t row = 0; row < 6; ++row) {
        EXPECT_EQ(scan.At(row).minColumn, expected[row][0]) << row;
        EXPECT_EQ(scan.At(row).maxColumn, expected[row][1]) << row;
    }
    EXPECT_EQ(scan.At(0).maxZ, 100);
    // Corners far below and above the table: only the rows it has are written.
    scan.Convert(Point(0, -100000, 0), Point(100, 900000, 0), Point(50, 0, 0), 50);
    EXPECT_EQ(scan.FirstRow(), 0);
    EXPECT_EQ(scan.LastRow(), KGE::ScanConverter::kMaxRows - 1);
    EXPECT_FALSE(scan.At(100).IsEmpty());
}

TEST(TerrainShaping, AreaHeightsSampleEveryHundredUnits)
{
    Flat flat;
    flat.Visible(10, 10) = 900;
    flat.Water(2, 2) = 700;
    const auto plain = flat.terrain.GetAreaHeights(Point(2000, 2000), 100, false);
    // The samples at 1900 and 2000 each way: three on the slope up to the raised point.
    EXPECT_EQ(plain.lowest, 700);
    EXPECT_EQ(plain.highest, 900);
    EXPECT_EQ(plain.average, (900 + 3 * 700) / 4);
    const auto wet = flat.terrain.GetAreaHeights(Point(1600, 1600), 100, true);
    EXPECT_EQ(wet.lowest, 500);
    EXPECT_EQ(wet.highest, 700);
}

// A sample off the map reads the map's edge, as every height query does: it counts in the area's
// statistics and in the water search like any other, however far the area reaches.
TEST(TerrainShaping, AreasReachingOffTheMapReadItsEdge)
{
    Flat flat;
    for (int32_t j = 0; j < 33; ++j)
        flat.Visible(0, j) = 900;
    // x samples -200, -100 and 0 read 900, 100 reads 700, 200 and 300 read 500.
    const auto edge = flat.terrain.GetAreaHeights(Point(100, 3200), 300, false);
    EXPECT_EQ(edge.lowest, 500);
    EXPECT_EQ(edge.highest, 900);
    EXPECT_EQ(edge.average, (3 * 900 + 700 + 2 * 500) / 6);
    Flat level;
    const auto huge = level.terrain.GetAreaHeights(Point(3200, 3200), INT32_MAX, true);
    EXPECT_EQ(huge.lowest, 500);
    EXPECT_EQ(huge.highest, 500);
    EXPECT_EQ(huge.average, 500);

    // Water at the map's left edge is found from a circle lying wholly off the map.
    level.Water(0, 4) = 700;
    EXPECT_TRUE(level.terrain.IsWaterInRange(Point(-150, 3200), 100));
    EXPECT_FALSE(level.terrain.IsWaterInRange(Point(-150, 4400), 100));
    EXPECT_FALSE(level.terrain.IsWaterInRange(Point(-150, 3200), 0));
    EXPECT_TRUE(level.terrain.IsWaterInRange(Point(3200, 3200), INT32_MAX));
}

TEST(TerrainShaping, HeightCircleSetsTheDiscAndBlendsTheRing)
{
    Flat flat;
    flat.terrain.HeightCircle(flat.terrain.VisibleHeights(), Point(2000, 2000), 400, 400, 100);
    EXPECT_EQ(flat.Visible(10, 10), 100);
    EXPECT_EQ(flat.Visible(12, 10), 100);
    EXPECT_EQ(flat.Visible(13, 10), 500);
    EXPECT_EQ(flat.Visible(11, 12), 500); // 447 units away
    Box dirty;
    ASSERT_TRUE(flat.terrain.TakeHeightDirty(dirty));
    EXPECT_EQ(dirty.min, Point(1600, 1600));

    Flat ring;
    ring.terrain.HeightCircle(ring.terrain.VisibleHeights(), Point(2000, 2000), 200, 600, 100);
    EXPECT_EQ(ring.Visible(11, 10), 100);
    EXPECT_EQ(ring.Visible(12, 10), 100 + 400 * 1 / 2); // halfway between the radii
    EXPECT_EQ(ring.Visible(13, 10), 500);
}

TEST(TerrainShaping, TrianglesFlattenOntoTheirPlaneAndRestore)
{
    Flat flat;
    const Point slope[3] = {Point(0, 0, 1000), Point(2000, 0, 3000), Point(0, 2000, 1000)};
    flat.terrain.SetHeightsToTriangle(slope, 2);
    EXPECT_EQ(flat.Visible(0, 0), 1000);
    EXPECT_EQ(flat.Visible(5, 0), 2000);
    EXPECT_EQ(flat.Visible(5, 3), 2000);
    EXPECT_EQ(flat.terrain.Heights()[5], 500); // base heights untouched
    EXPECT_EQ(flat.Visible(20, 20), 500);      // outside the triangle
    flat.terrain.SetHeightsToTriangle(slope, 0);
    EXPECT_EQ(flat.Visible(5, 0), 500);

    const Point upright[3] = {Point(0, 0, 0), Point(1000, 0, 0), Point(0, 0, 1000)};
    flat.terrain.SetHeightsToTriangle(upright, 3);
    EXPECT_EQ(flat.Visible(2, 0), 0);
    EXPECT_EQ(flat.terrain.Heights()[2], 0);
}

TEST(TerrainShaping, ScalingMultipliesEveryValueAndRefusesAZeroDenominator)
{
    Flat flat(501);
    flat.Water(1, 1) = 301;
    ASSERT_TRUE(flat.terrain.ScaleHeights(1, 2));
    EXPECT_EQ(flat.Visible(3, 3), 250);
    EXPECT_EQ(flat.terrain.Heights()[0], 250);
    EXPECT_EQ(flat.Water(1, 1), 150);
    EXPECT_FALSE(flat.terrain.ScaleHeights(3, 0));
    EXPECT_FALSE(flat.terrain.ScaleHeights(-1, 2));
    ASSERT_TRUE(flat.terrain.ScaleHeights(1000, 1));
    EXPECT_EQ(flat.Visible(3, 3), 0xffff);
    EXPECT_EQ(flat.Water(0, 0), 0);
}

// A basin: ground 100 in water points 2..4 each way, 900 elsewhere.
struct Basin : Flat {
    Basin() : Flat(900)
    {
        for (int32_t j = 0; j <= 16; ++j)
            for (int32_t i = 0; i <= 16; ++i)
                if (i >= 8 && i <= 16 && j >= 8 && j <= 16)
                    Visible(i, j) = 100;
    }
};

TEST(TerrainWater, FloodFillsGroundBelowTheLevelAndWetsTheShore)
{
    Basin basin;
    Box changed;
    EXPECT_EQ(basin.terrain.FloodFillWater(Point(0, 0), changed, 1000, 500), 0); // ground above the level

    const int32_t filled = basin.terrain.FloodFillWater(Point(2400, 2400), changed, 1000, 500);
    for (int32_t j = 0; j < basin.terrain.WaterPointsDown(); ++j)
        for (int32_t i = 0; i < basin.terrain.WaterPointsAcross(); ++i) {
            const bool wet = i >= 1 && i <= 5 && j >= 1 && j <= 5;
            EXPECT_EQ(basin.Water(i, j), wet ? 500 : 0) << i << ", " << j;
        }
    EXPECT_EQ(filled, 25);
    EXPECT_EQ(changed, Box(Point(800, 800), Point(4000, 4000)));

    Basin once;
    EXPECT_EQ(once.terrain.FloodFillWater(Point(1600, 1600), changed, 1, 500), 6);
    EXPECT_EQ(once.Water(2, 2), 500);
    EXPECT_EQ(once.Water(1, 1), 500); // shore
    EXPECT_EQ(once.Water(3, 1), 500); // shore
    EXPECT_EQ(once.Water(3, 2), 0);   // queued, never filled
    EXPECT_EQ(once.Water(3, 3), 0);   // a diagonal below the level is not queued
}

TEST(TerrainWater, DrainClearsOnlyWaterConnectedAtTheStartLevel)
{
    Flat flat;
    for (int32_t i = 0; i < 4; ++i)
        flat.Water(i, 1) = 300;
    flat.Water(4, 1) = 200;
    flat.Water(5, 1) = 300;
    Box changed;
    EXPECT_EQ(flat.terrain.DrainWater(Point(800, 800), changed, Box()), 4);
    EXPECT_EQ(flat.Water(3, 1), 0);
    EXPECT_EQ(flat.Water(4, 1), 200);
    EXPECT_EQ(flat.Water(5, 1), 300);
    EXPECT_EQ(flat.terrain.DrainWater(Point(4000, 800), changed, Box(Point(0, 0), Point(1600, 1600))), 0);
    EXPECT_EQ(flat.terrain.DrainWater(Point(0, 0), changed, Box()), 0);
}

TEST(TerrainWater, RecomputeAfterAnEditRefloodsAtTheOldLevel)
{
    Basin wider;
    Box changed;
    wider.terrain.FloodFillWater(Point(2400, 2400), changed, 1000, 500);
    Box box(Point(1600, 1600), Point(3200, 3200));
    wider.terrain.RecomputeWaterInRect(box, [&] {
        for (int32_t j = 8; j <= 16; ++j)
            for (int32_t i = 17; i <= 24; ++i)
                wider.Visible(i, j) = 100; // the basin grows east by two water points
    });
    EXPECT_EQ(wider.Water(6, 3), 500);
    EXPECT_EQ(wider.Water(7, 3), 500); // the new shore
    EXPECT_EQ(wider.Water(8, 3), 0);
    EXPECT_EQ(box.max.x, 7 * 800);

    Basin filled;
    filled.terrain.FloodFillWater(Point(2400, 2400), changed, 1000, 500);
    box = Box(Point(1600, 1600), Point(3200, 3200));
    filled.terrain.RecomputeWaterInRect(
        box, [&] { std::fill(filled.terrain.VisibleHeights(), filled.terrain.VisibleHeights() + 33 * 33, 900); });
    // Ground above the level: the lake inside the box is gone; the shore outside it was not drained.
    for (int32_t k = 2; k <= 4; ++k)
        EXPECT_EQ(filled.Water(k, k), 0) << k;
    EXPECT_EQ(filled.Water(5, 5), 500);
}

} // namespace
