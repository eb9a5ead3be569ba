// The patch grid of a small map: its sizes, the height bounds under each block, the water flags of
// the tiles, object cells and the visible-patch walk.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/terrain/trTerrainPatchGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A 65 x 65-point map (4 x 4 patches) of height 1000 with a pond of water at 1500 in its low corner.
class PatchGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        terrain.SetSize(65, 65);
        std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
        terrain.VisibleHeights()[5 * 65 + 40] = 3000;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                terrain.Water()[size_t(y) * size_t(terrain.WaterPointsAcross()) + size_t(x)] = 1500;
        grid = std::make_unique<KR::TerrainPatchGrid>(terrain);
    }

    KGE::Terrain terrain;
    std::unique_ptr<KR::TerrainPatchGrid> grid;
};

struct Object : KR::IRenderObj {};

TEST_F(PatchGrid, SizesFollowTheMap)
{
    EXPECT_EQ(grid->PatchesPerSide(), 4);
    EXPECT_EQ(grid->PatchColumns(), 4);
    EXPECT_EQ(grid->SamplesPerSide(), 65);
    EXPECT_EQ(grid->GridSize(), 12800);
    EXPECT_EQ(grid->TileColumns(), 16);
    EXPECT_EQ(grid->PyramidLevels(), 4);
    EXPECT_EQ(grid->Nodes().size(), 21u);
    EXPECT_FALSE(KR::TerrainPatchGrid::IsSizeSupported(4113, 17));
    EXPECT_TRUE(KR::TerrainPatchGrid::IsSizeSupported(4097, 4097));
}

TEST_F(PatchGrid, BoundsCoverTheSamplesAndTheWater)
{
    const auto& nodes = grid->Nodes();
    // Root, then the leaves of the low-x low-y quarter: patch (0, 0) holds the pond.
    EXPECT_FLOAT_EQ(nodes[0].lowest, 10.0f);
    EXPECT_FLOAT_EQ(nodes[0].highest, 30.0f);
    EXPECT_FLOAT_EQ(nodes[5].highest, 15.0f);
    EXPECT_EQ(nodes[5].coarse, 1);
    EXPECT_EQ(nodes[0].coarse, 0);
    // The peak at column 40, row 5 is in patch (2, 0): node 2's first leaf.
    EXPECT_FLOAT_EQ(nodes[4 * 2 + 1].highest, 30.0f);
    // An edit only ever widens the bounds.
    terrain.VisibleHeights()[5 * 65 + 40] = 500;
    grid->UpdateHeightBounds(KSL::Box(KSL::Point(7800, 800), KSL::Point(8200, 1200)));
    EXPECT_FLOAT_EQ(nodes[4 * 2 + 1].highest, 30.0f);
    EXPECT_FLOAT_EQ(nodes[4 * 2 + 1].lowest, 5.0f);
    EXPECT_FLOAT_EQ(nodes[0].lowest, 5.0f);
}

TEST_F(PatchGrid, WaterFlagsMarkTheTilesAndTheirBlocks)
{
    EXPECT_EQ(grid->PyramidByte(0, 0, 0) & 1, 1);
    EXPECT_EQ(grid->PyramidByte(0, 10, 10), 2);
    EXPECT_TRUE(grid->HasWaterNear(KSL::Point(100, 100)));
    EXPECT_FALSE(grid->HasWaterNear(KSL::Point(11000, 11000)));
    EXPECT_TRUE(grid->TestBlockFlags(0, 0, 0, false));
    EXPECT_FALSE(grid->TestBlockFlags(3, 3, 0, false));
    EXPECT_TRUE(grid->TestBlockFlags(3, 3, 0, true));
    EXPECT_TRUE(grid->TestRectFlags(KSL::Box(KSL::Point(0, 0), KSL::Point(3200, 3200)), false));
    EXPECT_FALSE(grid->TestRectFlags(KSL::Box(KSL::Point(6400, 6400), KSL::Point(12000, 12000)), false));
    // An empty range answers false.
    EXPECT_FALSE(grid->TestRectFlags(KSL::Box(KSL::Point(800, 800), KSL::Point(800, 800)), false));
    // Draining the pond clears the flags of its tiles after an update.
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
    grid->UpdateWaterFlags(KSL::Box(KSL::Point(0, 0), KSL::Point(3200, 3200)));
    EXPECT_FALSE(grid->TestBlockFlags(0, 0, 0, false));
}

TEST_F(PatchGrid, ObjectsKeepTheirCellInTheirUserValue)
{
    Object a, b, c;
    const float inside[2] = {40.0f, 8.0f}, outside[2] = {-5.0f, 500.0f};
    grid->AddObject(&a, inside);
    grid->AddObject(&b, inside);
    EXPECT_EQ(a.GetUserValue(), 0 | 1 << 8 | 0 << 16);
    EXPECT_EQ(b.GetUserValue(), 0 | 1 << 8 | 1 << 16);
    // Outside the map: the nearest edge cell (column 0, row 3).
    grid->AddObject(&c, outside);
    EXPECT_EQ(c.GetUserValue(), 3);
    // Same cell: nothing changes.
    grid->AddObject(&a, inside);
    EXPECT_EQ(a.GetUserValue(), 1 << 8);
    // Moving the first object: the last one takes its place.
    grid->AddObject(&a, outside);
    EXPECT_EQ(b.GetUserValue(), 1 << 8);
    EXPECT_EQ(grid->CellSize(1, 0), 1u);
    EXPECT_EQ(a.GetUserValue(), 3 | 1 << 16);
    grid->DetachAll();
    for (Object* object : {&a, &b, &c})
        EXPECT_EQ(object->GetUserValue(), -1);
    EXPECT_EQ(grid->CellSize(0, 3), 0u);
}

TEST_F(PatchGrid, WithoutLevelsOfDetailEveryPatchIsARecordWithItsNeighbours)
{
    std::vector<KR::TerrainPatchRecord> records;
    KR::TerrainView view;
    view.cameraPos[0] = 10, view.cameraPos[1] = 10, view.cameraPos[2] = 50;
    view.shadowRange = 40;
    view.records = &records;
    grid->CollectVisible(view, 0, 0);
    ASSERT_EQ(records.size(), 16u);
    for (const KR::TerrainPatchRecord& record : records) {
        EXPECT_TRUE(record.IsSelected());
        EXPECT_EQ(record.size, 1);
    }
    // Nearest first; the camera's own patch is at distance 0.
    EXPECT_EQ(records[0].x, 0);
    EXPECT_EQ(records[0].y, 0);
    EXPECT_FLOAT_EQ(records[0].distanceSq, 0.0f);
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const auto& a, const auto& b) { return a.distanceSq < b.distanceSq; }));
    // The shadow range is measured on a 31-metre pitch: patch (1, 0) is 21 m away, (3, 3) is not within 40.
    const auto find = [&](int32_t x, int32_t y) {
        return *std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.x == x && r.y == y; });
    };
    EXPECT_TRUE(find(1, 0).flags & KR::TerrainPatchRecord::kInShadowRange);
    EXPECT_FALSE(find(3, 3).flags & KR::TerrainPatchRecord::kInShadowRange);
}

} // namespace
