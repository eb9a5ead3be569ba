// The levels of the water beyond the map: measured along each edge where water stands above the
// ground, combined at the corners, and the horizon's grid.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trHorizonWater.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using KR::TerrainBorderLevels;

class BorderLevels : public ::testing::Test {
protected:
    // 33 x 33 points (water 9 x 9) at height 1000, dry.
    void SetUp() override
    {
        map.SetSize(33, 33);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
    }
    KGE::Terrain map;
};

TEST_F(BorderLevels, AMapWithoutWaterAtItsEdgesHasNoLevels)
{
    map.Water()[4 * 9 + 4] = 3000; // a lake in the middle
    const TerrainBorderLevels levels = TerrainBorderLevels::Measure(map);
    EXPECT_EQ(levels.mapWaterLevel, 0);
    for (const TerrainBorderLevels::Region& region : levels.Regions()) {
        EXPECT_EQ(region.water, 0);
        EXPECT_EQ(region.ground, 0) << "so every seabed region is drawn";
    }
}

TEST_F(BorderLevels, EdgesKeepTheirLowestWaterAboveTheGroundAndCornersCombineThem)
{
    // High dry ground, low only along parts of two edges: x = 0 (ground 600 under water 1500) and
    // y = 0 (ground 800 under water 1200 and, nearer the corner, 1500).
    std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(5000));
    for (int32_t k = 5; k <= 27; ++k) {
        map.VisibleHeights()[k * 33] = 600;
        map.VisibleHeights()[k] = 800;
    }
    for (int32_t j = 0; j < 9; ++j)
        map.Water()[j * 9] = 1500;
    for (int32_t i = 1; i < 8; ++i)
        map.Water()[i] = 1200;
    const TerrainBorderLevels levels = TerrainBorderLevels::Measure(map);
    EXPECT_EQ(levels.edgeWater[0], 1500);
    EXPECT_EQ(levels.edgeGround[0], 600);
    EXPECT_EQ(levels.edgeWater[1], 1200);
    EXPECT_EQ(levels.edgeGround[1], 800);
    EXPECT_EQ(levels.edgeWater[2], 0) << "water below the ground does not count";
    EXPECT_EQ(levels.edgeWater[3], 0);
    // (0, 0) from x = 0 and y = 0; (0, max) from x = 0 and the dry y = max; (max, 0) from the dry
    // x = max and y = 0.
    EXPECT_EQ(levels.cornerWater[0], 1500);
    EXPECT_EQ(levels.cornerGround[0], 600);
    EXPECT_EQ(levels.cornerWater[1], 1500);
    EXPECT_EQ(levels.cornerGround[1], 0);
    EXPECT_EQ(levels.cornerWater[2], 1200);
    EXPECT_EQ(levels.cornerWater[3], 0);
    EXPECT_EQ(levels.mapWaterLevel, 1500);
    const auto regions = levels.Regions();
    EXPECT_EQ(regions[1].dx, -1);
    EXPECT_EQ(regions[1].dy, 0);
    EXPECT_EQ(regions[1].water, 1500);
    EXPECT_EQ(regions[3].water, 1200);
    EXPECT_EQ(regions[5].water, 1200) << "corner (max, 0)";
}

TEST(HorizonGrid, TenStripsOfElevenRowsJoinedByDegenerateVertices)
{
    const std::vector<float> grid = KR::HorizonWater::Grid();
    ASSERT_EQ(grid.size(), 480u);
    EXPECT_EQ(std::vector<float>(grid.begin(), grid.begin() + 6),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f}));
    EXPECT_FLOAT_EQ(grid[478], 1.0f);
    EXPECT_FLOAT_EQ(grid[479], 1.0f);
}

// The visible boxes of the ground stand on the water along the map's edges, lowered by the
// underwater height (16 m): a block of ground from 0 to 20 m beside water 30 m high reaches down to
// 14 m only.
TEST_F(BorderLevels, VisibleBoxesReachDownToTheEdgeWaterLessTheUnderwaterHeight)
{
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 0; i < 33; ++i)
            map.VisibleHeights()[j * 33 + i] = i % 2 ? 2000 : 0;
    for (int32_t j = 0; j < 9; ++j)
        map.Water()[j * 9] = 3000;
    KR::Terrain terrain(nullptr, &map, nullptr);
    EXPECT_EQ(KR::TerrainRenderer::MeasureMapBorders(), 3000);
    std::vector<KR::TerrainPatchRecord> records;
    KR::TerrainView view;
    view.cameraPos[0] = 10, view.cameraPos[1] = 10, view.cameraPos[2] = 50;
    view.records = &records;
    terrain.CollectVisible(view);
    ASSERT_FALSE(records.empty());
    for (const KR::TerrainPatchRecord& record : records) {
        EXPECT_FLOAT_EQ(record.lowest, 14.0f);
        EXPECT_FLOAT_EQ(record.highest, 20.0f);
    }
}

} // namespace
