// The terrain renderer's statistics report.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/world/cameras/krCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The renderer's report: the drawn views' patches per frame, zero frames giving zeros and 100 %
// baked, and the counts starting again after each report.
TEST(TerrainStats, TheReportCountsTheDrawnViewsPerFrame)
{
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    KR::TerrainPatchGrid grid(terrain);
    KR::TerrainRenderer renderer(terrain, grid);
    char text[512];
    ASSERT_GT(renderer.GetStats(0, 0, 1, text, sizeof text), 0);
    // Only the first 75 characters are compared, so whatever follows "memo" is left unchecked.
    EXPECT_EQ(std::string(text).substr(0, 75),
              "Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches, 0 memo");

    std::vector<KR::TerrainPatchRecord> records(4);
    // Only this record is flagged here, yet 4 visible and 1 shadow patches are expected below: the
    // visible count follows the view's records, the shadow count the flag.
    records[0].flags = KR::TerrainPatchRecord::kSelected | KR::TerrainPatchRecord::kInShadowRange;
    KR::Camera camera;
    KR::TerrainView view;
    // The view keeps plain pointers, so the camera and the records must outlive the draws.
    view.camera = &camera;
    view.records = &records;
    renderer.SetupView(view);
    // One setup serves both draws. Two frames of 4 records sum to 8, and the report for 2 frames
    // divides that back to 4.
    for (int frame = 0; frame < 2; ++frame)
        renderer.RenderTerrain();
    renderer.GetStats(2, 0, 1, text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 45), "Terrain: 4 patches visible, 1 shadow patches,");
    renderer.GetStats(2, 0, 1, text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 45), "Terrain: 0 patches visible, 0 shadow patches,");
    EXPECT_EQ(renderer.GetStats(2, 0, 0, text, sizeof text), 0) << "nothing below detail 1";
    EXPECT_EQ(KR::TerrainRenderer::ByteSizeText(1023), "1023");
    // Sizes from 1024 bytes up are scaled by 1024 with two decimals: 1536 / 1024 = 1.50.
    EXPECT_EQ(KR::TerrainRenderer::ByteSizeText(1536), "1.50 Kb");
    EXPECT_EQ(KR::TerrainRenderer::ByteSizeText(3u << 20), "3.00 Mb");
}

} // namespace
