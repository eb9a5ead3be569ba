// The renderer's terrain kept in step with the map: per-patch water levels by majority vote, and
// changed heights taken from the map's dirty box once per frame.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainRendering.h"
#include "KSL/math/crBox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A 33 x 33-point map (2 x 2 patches) of height 1000 without water; water samples are 9 x 9.
class TerrainUpdates : public ::testing::Test {
protected:
    void SetUp() override
    {
        map.SetSize(33, 33);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
    }
    void SetWater(int32_t x, int32_t y, uint16_t level) { map.Water()[size_t(y) * 9 + size_t(x)] = level; }
    static KSL::Box WholeMap() { return KSL::Box(KSL::Point(0, 0), KSL::Point(6400, 6400)); }

    KGE::Terrain map;
};

TEST_F(TerrainUpdates, ThePatchLevelIsTheMajorityOfTheSamplesAboveTheGround)
{
    // Patch (0, 0): three samples at 1200, two at 1300, one at 900 (below the ground, not counted).
    for (int32_t x : {0, 1, 2})
        SetWater(x, 0, 1200);
    SetWater(3, 0, 1300);
    SetWater(4, 1, 1300);
    SetWater(0, 2, 900);
    // Patch (1, 1): only water below the ground.
    SetWater(6, 6, 800);
    KR::Terrain terrain(nullptr, &map, nullptr);
    EXPECT_EQ(terrain.GetWaterLevel(0, 0), 1200);
    EXPECT_EQ(terrain.GetWaterLevel(1, 0), 1300) << "the shared edge sample (4, 1) is the patch's only one";
    EXPECT_EQ(terrain.GetWaterLevel(1, 1), 0);
    EXPECT_EQ(terrain.GetWaterLevel(2, 0), 0) << "outside the grid";
}

TEST_F(TerrainUpdates, AReplacedCandidateDoesNotCountItself)
{
    // In visiting order 1100, 1400: the first becomes the candidate with a count of 0, so the second
    // replaces it. With 1100 twice first the count is 1 and the 1400 only lowers it.
    SetWater(0, 0, 1100);
    SetWater(1, 0, 1400);
    KR::Terrain terrain(nullptr, &map, nullptr);
    EXPECT_EQ(terrain.GetWaterLevel(0, 0), 1400);
    SetWater(1, 0, 1100);
    SetWater(2, 0, 1400);
    terrain.UpdateWaterLevels(WholeMap());
    EXPECT_EQ(terrain.GetWaterLevel(0, 0), 1100);
}

TEST_F(TerrainUpdates, ChangedHeightsAreTakenOncePerFrameAndUpdateTheWaterLevels)
{
    for (int32_t y = 4; y <= 8; ++y)
        for (int32_t x = 4; x <= 8; ++x)
            SetWater(x, y, 1100);
    KR::Terrain terrain(nullptr, &map, nullptr);
    ASSERT_EQ(terrain.GetWaterLevel(1, 1), 1100);
    KSL::Box ignored;
    map.TakeHeightDirty(ignored);
    // The ground of patch (1, 1) rises over its water: without the frame's update nothing changes.
    std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1500));
    EXPECT_EQ(terrain.GetWaterLevel(1, 1), 1100);
    map.InvalidateHeightRect(KSL::Box(KSL::Point(3200, 3200), KSL::Point(6400, 6400)));
    terrain.ApplyTerrainChanges();
    EXPECT_EQ(terrain.GetWaterLevel(1, 1), 0);
    EXPECT_FALSE(map.TakeHeightDirty(ignored)) << "the dirty box was taken";
}

} // namespace

namespace {

// The map's scripts reach the terrain being drawn through the registered requests, and nothing
// once it is gone.
TEST_F(TerrainUpdates, ScriptRequestsReachTheCurrentTerrainOnly)
{
    KR::TerrainRendering::Register();
    KGE::ITerrainRendering* requests = KGE::GetTerrainRendering();
    ASSERT_NE(requests, nullptr);
    {
        KR::Terrain terrain(nullptr, &map, nullptr);
        terrain.ClearLayersChanged();
        requests->MarkLayersChanged();
        EXPECT_TRUE(terrain.HaveLayersChanged());
    }
    requests->MarkLayersChanged();
    requests->SaveNormalMapToTGA();
    KR::TerrainRendering::Unregister();
    EXPECT_EQ(KGE::GetTerrainRendering(), nullptr);
}

} // namespace

namespace {

// The reflection mirrors the water of the nearest selected record whose level is not above the camera.
TEST_F(TerrainUpdates, TheReflectionHeightIsTheNearestWaterBelowTheCamera)
{
    // Patch (0, 0) at 1200 (12 m), patch (1, 1) at 1300 (13 m): three samples each.
    for (int32_t x : {0, 1, 2})
        SetWater(x, 0, 1200);
    for (int32_t x : {5, 6, 7})
        SetWater(x, 5, 1300);
    KR::Terrain terrain(nullptr, &map, nullptr);
    std::vector<KR::TerrainPatchRecord> records(3);
    records[0].x = 1, records[0].y = 0, records[0].distanceSq = 10; // dry
    records[1].x = 1, records[1].y = 1, records[1].distanceSq = 20;
    records[2].x = 0, records[2].y = 0, records[2].distanceSq = 30;
    for (KR::TerrainPatchRecord& record : records)
        record.flags = KR::TerrainPatchRecord::kSelected;
    KR::TerrainView view;
    view.records = &records;
    view.cameraPos[2] = 50;
    EXPECT_FLOAT_EQ(terrain.UpdateReflectionHeight(view), 13.0f);
    EXPECT_EQ(terrain.GetVisibleWaterLevel(nullptr), 13);

    view.cameraPos[2] = 12.5f;
    EXPECT_FLOAT_EQ(terrain.UpdateReflectionHeight(view), 12.0f) << "water above the camera does not count";
    records[2].flags = 0;
    EXPECT_FLOAT_EQ(terrain.UpdateReflectionHeight(view), 0.0f) << "only selected records count";
    EXPECT_EQ(terrain.GetVisibleWaterLevel(nullptr), 0);

    // A coarse block covers its patches.
    records.assign(1, KR::TerrainPatchRecord());
    records[0].size = 2, records[0].flags = KR::TerrainPatchRecord::kSelected;
    view.cameraPos[2] = 50;
    EXPECT_FLOAT_EQ(terrain.UpdateReflectionHeight(view), 13.0f) << "row by row, the last water found wins";
}

} // namespace
