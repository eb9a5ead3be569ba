// The normal map export the map's scripts ask for, written through the engine's file system.
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KGE/obj/WorldFixture.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainRendering.h"

#include <algorithm>
#include <filesystem>

namespace {

using NormalMapExport = objtest::WorldTest;

// The normal map export the scripts ask for: a 32-bit TGA of level 0, bottom row first, alpha 255
// where the ground is dry.
TEST_F(NormalMapExport, TheNormalMapExportIsA32BitPictureOfLevelZero)
{
    KGE::Terrain ground;
    ground.SetSize(33, 33);
    std::fill(ground.VisibleHeights(), ground.VisibleHeights() + ground.HeightCount(), uint16_t(1000));
    std::fill(ground.Water(), ground.Water() + ground.WaterCount(), uint16_t(0));
    ground.Water()[0] = 5000; // the corner sample under water
    KR::TerrainRendering::Register();
    {
        KR::Terrain terrain(nullptr, &ground, nullptr);
        terrain.UpdateNormalTexture(KSL::Box(KSL::Point(0, 0), KSL::Point(6400, 6400)));
        std::filesystem::create_directories("write");
        KGE::GetTerrainRendering()->SaveNormalMapToTGA();
    }
    KR::TerrainRendering::Unregister();
    const std::string file = testsupport::ReadFile("write/terrain.norm.tga");
    ASSERT_EQ(file.size(), 18u + 32u * 32u * 4u);
    EXPECT_EQ(file.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x20\0\x20\0\x20\0", 18));
    // Flat ground: blue 31, green and red 16, widened; the last row first, so texel (0, 0) comes last
    // but one row.
    const std::string dry = file.substr(18, 4), wet = file.substr(18 + 31 * 32 * 4, 4);
    EXPECT_EQ(dry, std::string("\xff\x84\x84\xff", 4));
    EXPECT_EQ(wet, std::string("\xff\x84\x84\x00", 4));
}

} // namespace
