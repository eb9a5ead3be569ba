// The terrain's normal texture: its size and levels, the texel rule (5-bit channels of the normal,
// the dry bit), the averaged higher levels, partial rewrites under edits and the exported pixels.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrainNormalTexture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using KR::TerrainNormalTexture;

// Packs channels the way the texture stores them: dry flag in bit 15, then red, green and blue at
// 5 bits each. The channels are not masked, so each must stay within 0 to 31; a blue of 32 would
// show up as green plus one.
uint16_t Texel(int red, int green, int blue, bool dry)
{
    return uint16_t((dry ? 0x8000 : 0) | red << 10 | green << 5 | blue);
}

class NormalTexture : public ::testing::Test {
protected:
    // A flat map of 65 x 65 points at height 1000 without water.
    void SetUp() override { Resize(65, 65); }
    // Sets every height and water point again, so a test can call it midway to wipe its own slope
    // or lake. The counts are read after SetSize so that the fills cover the new grid.
    void Resize(int32_t w, int32_t h)
    {
        map.SetSize(w, h);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
    }
    KSL::Box WholeMap() const { return KSL::Box(KSL::Point(0, 0), KSL::Point(map.Width(), map.Height())); }

    KGE::Terrain map;
};

TEST_F(NormalTexture, SizeAndLevelsFollowTheHeightGrid)
{
    struct Case {
        int32_t w, h;
        uint32_t width, height, levels;
    };
    // A side has one texel fewer than it has height points, and levels go on while the shorter
    // side is at least 32: 256 gives 256, 128, 64, 32, while 128 x 64 stops at 64 x 32. A side of
    // 16 is too small for even one level, so the size is 0 as well.
    for (const Case& c : {Case{65, 65, 64, 64, 2}, Case{129, 65, 128, 64, 2}, Case{257, 257, 256, 256, 4},
                          Case{33, 33, 32, 32, 1}, Case{17, 17, 0, 0, 0}}) {
        Resize(c.w, c.h);
        TerrainNormalTexture texture(map);
        EXPECT_EQ(texture.Width(), c.width) << c.w << " x " << c.h;
        EXPECT_EQ(texture.Height(), c.height) << c.w << " x " << c.h;
        EXPECT_EQ(texture.LevelCount(), c.levels) << c.w << " x " << c.h;
    }
}

TEST_F(NormalTexture, TexelsHoldTheNormalAndWhetherTheGroundIsDry)
{
    // Heights rise by 200 a column: n = (-2, 0, 1) / sqrt(5) by the fast inverse square root.
    for (int32_t row = 0; row < 65; ++row)
        for (int32_t column = 0; column < 65; ++column)
            map.VisibleHeights()[row * 65 + column] = uint16_t(1000 + 200 * column);
    // Water at 1500 over the first water points: the low columns are wet.
    for (int32_t row = 0; row < map.WaterPointsDown(); ++row)
        map.Water()[row * map.WaterPointsAcross()] = 1500;
    TerrainNormalTexture texture(map);
    // Column 10 stands at 1000 + 200 * 10 = 3000, clear of the water. A channel of 16 means zero,
    // so ground climbing along x pulls red down to 2 and leaves green at 16.
    EXPECT_EQ(texture.ComputeTexel(10, 10), Texel(2, 16, 23, true));
    EXPECT_EQ(texture.ComputeTexel(0, 10), Texel(2, 16, 23, false)) << "ground 1000 under water 1500";

    Resize(65, 65);
    TerrainNormalTexture flat(map);
    EXPECT_EQ(flat.ComputeTexel(5, 5), Texel(16, 16, 31, true)) << "the fast root keeps blue below 31.5";
}

TEST_F(NormalTexture, HigherLevelsAverageTheirSourcesWithoutSpillingIntoTheNextChannel)
{
    const uint16_t up = Texel(16, 16, 31, true);
    EXPECT_EQ(TerrainNormalTexture::Average(up, up, up, up), Texel(16, 16, 31, true))
        << "a normal of exactly (0, 0, 1) would round to 32";
    const uint16_t wet = Texel(16, 16, 31, false);
    // Two dry sources of four are enough to make the average dry, one is not.
    EXPECT_EQ(TerrainNormalTexture::Average(up, up, wet, wet) & TerrainNormalTexture::kDry, TerrainNormalTexture::kDry);
    EXPECT_EQ(TerrainNormalTexture::Average(up, wet, wet, wet) & TerrainNormalTexture::kDry, 0);
    // Opposite slopes in x cancel: (-15, 0, 15) + (15, 0, 15) sums straight up.
    EXPECT_EQ(TerrainNormalTexture::Average(Texel(1, 16, 31, false), Texel(31, 16, 31, false), Texel(1, 16, 31, false),
                                            Texel(31, 16, 31, false)),
              Texel(16, 16, 31, false));
}

TEST_F(NormalTexture, AnEditRewritesOnlyTheTexelsUnderItAndTheLevelsAbove)
{
    TerrainNormalTexture texture(map);
    std::vector<KSL::Box> changed;
    texture.Update(WholeMap(), changed);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], KSL::Box(KSL::Point(0, 0), KSL::Point(64, 64)));
    EXPECT_EQ(changed[1], KSL::Box(KSL::Point(0, 0), KSL::Point(32, 32)));

    // A ridge along column 40: only texels reading column 40 tilt.
    for (int32_t row = 0; row < 65; ++row)
        map.VisibleHeights()[row * 65 + 40] = 3000;
    // Level 0 is copied before Update rewrites it; the ridge is so far only in the map.
    const std::vector<uint16_t> before = texture.Level(0);
    texture.Update(KSL::Box(KSL::Point(8000, 2000), KSL::Point(8001, 4000)), changed);
    // The box is in world units, 200 to a height point: x 8000 is column 40 and y 2000 to 4000 is
    // rows 10 to 20. Each texel also reads the next column and row, so the area starts one
    // earlier, at 39 and 9; its maximum is exclusive.
    EXPECT_EQ(changed[0], KSL::Box(KSL::Point(39, 9), KSL::Point(41, 20)));
    // Halved outwards to cover every source texel: 39 / 2 goes down to 19, 41 / 2 up to 21.
    EXPECT_EQ(changed[1], KSL::Box(KSL::Point(19, 4), KSL::Point(21, 10)));
    for (int32_t v = 0; v < 64; ++v)
        for (int32_t u = 0; u < 64; ++u) {
            // The ridge runs the whole map, but rows outside the box keep their old texels.
            const bool inside = u >= 39 && u < 41 && v >= 9 && v < 20;
            EXPECT_EQ(texture.Level(0)[v * 64 + u] != before[v * 64 + u], inside) << u << ", " << v;
        }
}

TEST_F(NormalTexture, ExportWidensTheChannelsAndMarksDryTexelsOpaque)
{
    Resize(33, 33);
    std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(5000));
    TerrainNormalTexture texture(map);
    std::vector<KSL::Box> changed;
    texture.Update(WholeMap(), changed);
    const std::vector<uint8_t> pixels = texture.ExportPixels();
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    // Blue 31, green 16, red 16, under water.
    EXPECT_EQ(pixels[0], 255);
    // The top bits are repeated in the low ones, so 16 becomes 128 + 4 = 132 and 31 reaches the
    // full 255.
    EXPECT_EQ(pixels[1], (16 << 3) | (16 >> 2));
    EXPECT_EQ(pixels[2], (16 << 3) | (16 >> 2));
    EXPECT_EQ(pixels[3], 0);
}

} // namespace
