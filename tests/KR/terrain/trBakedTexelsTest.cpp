// The baked terrain's CPU levels: which levels exist, the texels a world rectangle covers, the
// rounded 2 x 2 average the levels are rebuilt with, the blocks a rectangle is compressed in and the
// 24-bit export.
#include "KR/terrain/trBakedTexels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(BakedTexels, LevelsOfThreeTexelsOrLessDoNotExist)
{
    struct Case {
        int32_t width, height;
        int levels;
    } cases[] = {{2048, 2048, 10}, {64, 64, 5}, {64, 16, 3}, {3, 64, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KR::BakedTexels(c.width, c.height).LevelCount(), c.levels) << c.width << " x " << c.height;
}

TEST(BakedTexels, TheAverageRoundsEachChannelOfItsFourTexels)
{
    struct Case {
        uint16_t a, b, c, d, average;
    } cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
        {0xF800, 0x0000, 0x0000, 0x0000, 0x4000}, // red 31 / 4 rounds to 8
        {0x07E0, 0x07E0, 0x0000, 0x0000, 0x0400}, // green 63 x 2 / 4 rounds to 32
        {0x001F, 0x0001, 0x0000, 0x0000, 0x0008}, // blue (31 + 1 + 2) / 4
        {0x0801, 0x0000, 0x0000, 0x0000, 0x0000}, // a quarter of one step rounds down
        {0x1002, 0x1002, 0x0000, 0x0000, 0x0801}, // half a step rounds up
    };
    for (const Case& c : cases)
        EXPECT_EQ(KR::BakedTexels::Average(c.a, c.b, c.c, c.d), c.average) << std::hex << c.a << " " << c.b;
}

TEST(BakedTexels, RectanglesMapToTexelsAndWholeBlocks)
{
    const KR::BakedTexels texels(64, 64);
    const KR::BakedTexelRect r = texels.ToTexels(100, 100, 1000, 6400, 6400, 6400);
    EXPECT_EQ(r.x0, 1);
    EXPECT_EQ(r.y0, 1);
    EXPECT_EQ(r.x1, 10) << "the end rounds up";
    EXPECT_EQ(r.y1, 64);
    const KR::BakedTexelRect level0 = texels.BlockRect(r, 0);
    EXPECT_EQ(level0.x0, 0);
    EXPECT_EQ(level0.x1, 12);
    const KR::BakedTexelRect level2 = texels.BlockRect(r, 2); // 16 x 16: texels 0 to 3
    EXPECT_EQ(level2.x0, 0);
    EXPECT_EQ(level2.x1, 4);
    EXPECT_EQ(level2.y1, 16);
}

TEST(BakedTexels, MipsAreRebuiltOverTheRectangleOnly)
{
    KR::BakedTexels texels(16, 16);
    std::vector<uint16_t>& top = texels.Level(0);
    std::fill(top.begin(), top.end(), uint16_t(0xF800));
    // Only the left half is rebuilt: the right half of the levels keeps its zeroes.
    texels.RebuildMips({0, 0, 8, 16});
    EXPECT_EQ(texels.Level(1)[0], 0xF800);
    EXPECT_EQ(texels.Level(1)[3], 0xF800);
    EXPECT_EQ(texels.Level(1)[4], 0x0000);
    EXPECT_EQ(texels.Level(2)[1], 0xF800);
    EXPECT_EQ(texels.Level(2)[2], 0x0000);
    // A rectangle's end reaches the texel above it that it touches.
    texels.RebuildMips({15, 15, 16, 16});
    EXPECT_EQ(texels.Level(1)[63], 0xF800);
    EXPECT_EQ(texels.Level(2)[15], 0x4000) << "one rebuilt texel below it and three never rebuilt";
}

TEST(BakedTexels, TheExportWidensFiveAndSixBitChannels)
{
    KR::BakedTexels texels(4, 4);
    texels.Level(0)[0] = 0xFFFF;
    texels.Level(0)[1] = uint16_t(1 << 11 | 1 << 5 | 16);
    const std::vector<uint8_t> pixels = texels.ExportPixels();
    ASSERT_EQ(pixels.size(), 48u);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 255);
    EXPECT_EQ(pixels[3], 0x84) << "blue 16 as (16 << 3) | (16 >> 2)";
    EXPECT_EQ(pixels[4], 0x04) << "green 1 as (1 << 2) | (1 >> 4)";
    EXPECT_EQ(pixels[5], 0x08) << "red 1 as (1 << 3) | (1 >> 2)";
}

} // namespace
