// Ambient occlusion of the terrain: the horizon scan's exact sums, the grey of a texel, the bake of
// flat and hollow ground, the DDS it is kept as, and the file written into the realm's folder and
// loaded back - a file that cannot be decoded is reported.
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/WorldFixture.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainAO.h"
#include "platform/image/imgFile.h"

#include <algorithm>
#include <fstream>

namespace {

namespace AO = KR::TerrainAO;

// A wall of height 2 (2000 x 0.001) along column 3 of a flat 8 x 8 grid.
TEST(TerrainAO, TheHorizonScanSumsTheSteepestSlopeOfEachDirection)
{
    std::vector<uint16_t> heights(64, 0);
    for (int32_t y = 0; y < 8; ++y)
        heights[size_t(y) * 8 + 3] = 2000;
    const std::vector<uint16_t> occlusion = AO::HorizonScan(heights, 8, 8, 2.0f, 0.001f, 70);
    // Next to the wall: slope 1 along the row (127) and 0.7071 along both diagonals (99 each).
    EXPECT_EQ(occlusion[4 * 8 + 4], 127 + 99 + 99);
    // One further: slope 0.5 two samples back (75) and 0.3536 on the diagonals (55 each).
    EXPECT_EQ(occlusion[4 * 8 + 5], 75 + 55 + 55);
    EXPECT_EQ(occlusion[4 * 8 + 3], 0) << "the wall itself sees nothing higher";
    // The window: a wall 70 samples back still counts, 71 back no longer.
    std::vector<uint16_t> row(80, 0);
    row[0] = 60000;
    const std::vector<uint16_t> far = AO::HorizonScan(row, 80, 1, 2.0f, 0.001f, 70);
    EXPECT_GT(far[70], 0);
    EXPECT_EQ(far[71], 0);
}

TEST(TerrainAO, TexelGreysFollowContrastMinimumAndObjects)
{
    struct Case {
        uint32_t occlusion;
        int32_t contrast, minimum;
        uint8_t object, grey;
    };
    for (const Case& c : {Case{0, 500, 180, 0, 255}, Case{500, 500, 180, 0, 127}, Case{5000, 500, 180, 0, 127},
                          Case{500, 500, 255, 0, 255}, Case{0, 500, 180, 255, 0}, Case{250, 500, 180, 0, 186}})
        EXPECT_EQ(AO::TexelValue(c.occlusion, c.contrast, c.minimum, c.object), c.grey)
            << c.occlusion << " " << c.contrast << " " << c.minimum << " " << int(c.object);
}

class AOBake : public ::testing::Test {
protected:
    void SetUp() override
    {
        map.SetSize(65, 65);
        std::fill(map.Heights(), map.Heights() + map.HeightCount(), uint16_t(3000));
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(3000));
    }
    void DigPit()
    {
        for (int32_t y = 28; y < 36; ++y)
            for (int32_t x = 28; x < 36; ++x)
                map.Heights()[y * 65 + x] = 0;
    }
    KGE::Terrain map;
};

TEST_F(AOBake, FlatGroundIsWhiteAndAHollowIsDarkUnlessTheMinimumForbidsIt)
{
    std::vector<uint8_t> greys = AO::Bake(map, 500, 180, {});
    ASSERT_EQ(greys.size(), size_t(AO::kSize) * AO::kSize);
    EXPECT_TRUE(std::all_of(greys.begin(), greys.end(), [](uint8_t v) { return v == 255; }));

    DigPit();
    greys = AO::Bake(map, 500, 180, {});
    EXPECT_LT(greys[1024 * AO::kSize + 1024], 200) << "the pit's middle";
    EXPECT_EQ(greys[10 * AO::kSize + 10], 255) << "far from it";
    greys = AO::Bake(map, 500, 255, {});
    EXPECT_TRUE(std::all_of(greys.begin(), greys.end(), [](uint8_t v) { return v == 255; }));
}

TEST_F(AOBake, TheBakeIsKeptAsADxt1DdsWithAFullMipChain)
{
    const std::vector<uint8_t> file = AO::EncodeDDS(AO::Bake(map, 500, 180, {}));
    plat::Image image;
    plat::ImageInfo info;
    ASSERT_TRUE(plat::LoadImageFromMemory(file.data(), file.size(), &image, &info));
    EXPECT_EQ(info.format, plat::GfxFormat::DXT1);
    EXPECT_EQ(info.width, 2048u);
    EXPECT_EQ(info.mipLevels, 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
}

// One object of radius 1000 standing on flat ground at its centre, in a 12800-unit realm: its spot
// reaches 1000 x percent / 100 units (160 texels at 100 %), darkest at the foot.
TEST_F(AOBake, ObjectsDarkenTheGroundRoundTheirFoot)
{
    const KSL::Box realm(KSL::Point(0, 0), KSL::Point(12800, 12800));
    AO::Occluder tower;
    tower.centre = KSL::Point(6400, 6400, 3000);
    tower.radius = 1000, tower.percent = 100, tower.z = 3000;
    std::vector<uint8_t> objects = AO::OccluderMap({tower}, realm, map, 180);
    EXPECT_EQ(objects[1024 * AO::kSize + 1024], 255 - 180);
    EXPECT_EQ(objects[1024 * AO::kSize + 1024 + 80], 255 - (80 * 75 / 160 + 180)) << "80 texels away";
    EXPECT_EQ(objects[1024 * AO::kSize + 1024 + 200], 0) << "beyond the spot";
    const std::vector<uint8_t> greys = AO::Bake(map, 500, 180, objects);
    EXPECT_EQ(greys[1024 * AO::kSize + 1024], AO::TexelValue(0, 500, 180, 255 - 180));
    tower.percent = 0;
    objects = AO::OccluderMap({tower}, realm, map, 180);
    EXPECT_TRUE(std::all_of(objects.begin(), objects.end(), [](uint8_t v) { return v == 0; }));
}

using AOFiles = objtest::WorldTest;

TEST_F(AOFiles, TheBakeGoesIntoTheRealmsFolderAndLoadsBack)
{
    KR::RenderDevice device;
    ASSERT_TRUE(device.Init(64, 64, 0, 0));
    {
        KR::Terrain terrain(map, realm->GetTerrain(), nullptr);
        ASSERT_EQ(terrain.BakeAO((base + "saved/Vale/").c_str()), nullptr) << "a folder not made yet";
        EXPECT_TRUE(std::filesystem::exists(folder / "saved" / "Vale" / "ao.dds"));
        ASSERT_EQ(terrain.BakeAO(realm->GetName().c_str()), nullptr);
        EXPECT_TRUE(std::filesystem::exists(folder / "realm" / "ao.dds"));
        EXPECT_EQ(terrain.LoadAO(realm->GetName().c_str()), nullptr);
        const plat::GfxTexture* loaded = terrain.GetAOTexture();
        EXPECT_NE(loaded, nullptr);
        // A load that fails keeps the map in force.
        EXPECT_NE(terrain.LoadAO((base + "missing/").c_str()), nullptr);
        EXPECT_EQ(terrain.GetAOTexture(), loaded) << "a missing file";
        std::filesystem::create_directories(folder / "broken");
        std::ofstream(folder / "broken" / "ao.dds") << "DDS but nothing a picture needs";
        EXPECT_NE(terrain.LoadAO((base + "broken/").c_str()), nullptr) << "a picture that cannot be decoded";
        EXPECT_EQ(terrain.GetAOTexture(), loaded) << "a picture that cannot be decoded";
    }
    // The realm's own map is loaded with its terrain.
    KR::Terrain loaded(map, realm->GetTerrain(), nullptr);
    EXPECT_NE(loaded.GetAOTexture(), nullptr);
}

} // namespace
