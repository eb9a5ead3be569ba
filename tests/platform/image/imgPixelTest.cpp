/*
 * Checks pixel conversion and box filtering on small hand-made images. Surfaces go from packed
 * bytes through DecodeSurface to four floats a pixel, in red, green, blue, alpha order, and back
 * through EncodeSurface, while the block functions work on 8-bit RGBA instead. The scaling tests
 * average such floats directly, then through a whole compressed mip chain. Results are compared
 * exactly where the format can hold them and with a tolerance where it rounds.
 */
#include "platform/image/imgPixels.h"
#include "platform/image/imgScale.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;

TEST(Pixels, FixedPointFormatsRoundTripTheirOwnValues)
{
    // One pixel in memory order, low byte first, so {0x34, 0x12} is the 16-bit value 0x1234. As
    // the surface is 1x1, the length of the byte list also serves as its pitch.
    struct Case {
        GfxFormat format;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {GfxFormat::A8R8G8B8, {0x11, 0x22, 0x33, 0x44}},
        {GfxFormat::R5G6B5, {0x34, 0x12}},
        {GfxFormat::A1R5G5B5, {0x34, 0x92}},
        {GfxFormat::A4R4G4B4, {0x34, 0x12}},
        {GfxFormat::A8, {0x7F}},
        {GfxFormat::R16F, {0x00, 0x3C}},
    };
    for (const Case& c : cases) {
        std::vector<float> rgba;
        ASSERT_TRUE(DecodeSurface(c.format, c.bytes.data(), uint32_t(c.bytes.size()), 1, 1, &rgba));
        std::vector<uint8_t> back(c.bytes.size());
        ASSERT_TRUE(EncodeSurface(c.format, rgba.data(), 1, 1, back.data(), uint32_t(back.size())));
        EXPECT_EQ(back, c.bytes) << GfxFormatName(c.format);
    }
}

TEST(Pixels, ConversionsFollowTheChannelRules)
{
    uint32_t argb = 0x80FF8000u;
    std::vector<float> rgba;
    DecodeSurface(GfxFormat::A8R8G8B8, reinterpret_cast<uint8_t*>(&argb), 4, 1, 1, &rgba);
    uint16_t rgb565;
    // Green 128 scales to 128 / 255 * 63 = 31.6 and must round up to 32; cutting it off would give
    // 31.
    EncodeSurface(GfxFormat::R5G6B5, rgba.data(), 1, 1, reinterpret_cast<uint8_t*>(&rgb565), 2);
    EXPECT_EQ(rgb565, 0xFC00); // red 31, green 32, blue 0
    uint8_t lum;
    EncodeSurface(GfxFormat::L8, rgba.data(), 1, 1, &lum, 1);
    // Blue is 0 here, so red and green alone count: 54.19 + 91.57 + 0.5 = 146.26, which the cast
    // cuts to 146.
    EXPECT_EQ(lum, uint8_t(0.2125f * 255 + 0.7154f * 128.0f + 0.5f));
    // Channels a format lacks read as one.
    uint8_t l8 = 0x40;
    DecodeSurface(GfxFormat::L8, &l8, 1, 1, 1, &rgba);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0x40 / 255.0f);
}

TEST(Pixels, HalfFloatsConvertExactlyWhereTheyCan)
{
    // The table covers the edges of the half range: 65504 is the largest finite half, 5.96e-08 (2
    // to the power -24) the smallest above zero, and 1e9 overflows to infinity.
    struct Case {
        float f;
        uint16_t h;
    } cases[] = {{0.0f, 0x0000},           {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF},
                 {5.9604645e-08f, 0x0001}, {0.5f, 0x3800}, {1e9f, 0x7C00}};
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.f), c.h) << c.f;
        // Infinity cannot turn back into 1e9, so that entry is checked one way.
        if (c.h != 0x7C00) {
            EXPECT_EQ(HalfToFloat(c.h), c.f) << c.h;
        }
    }
}

TEST(Pixels, DxtBlocksDecodeToTheirEndpointsAndInterpolants)
{
    // Colour 0 red, colour 1 blue; texel indices 0, 1, 2, 3 along the first row.
    uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    uint8_t rgba[64];
    ASSERT_TRUE(DecodeBlocks(GfxFormat::DXT1, block, 4, 4, rgba));
    // Colour 0 is the larger 16-bit number (0xF800 against 0x001F), which selects the mode with
    // two interpolants at thirds: 255 * 2 / 3 = 170 and 255 / 3 = 85.
    const uint8_t expected[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[i * 4 + c], expected[i][c], 1) << i << c;

    // Flat colours that 5:6:5 holds exactly survive compression.
    uint8_t flat[16 * 16 * 4];
    for (int i = 0; i < 256; ++i) {
        // Columns 0 to 7 are green and 8 to 15 red. The edge falls on a multiple of four, so each
        // 4x4 block holds a single colour.
        uint8_t v = (i % 16) < 8 ? 0 : 255;
        flat[i * 4 + 0] = v, flat[i * 4 + 1] = 255 - v, flat[i * 4 + 2] = 0, flat[i * 4 + 3] = 255;
    }
    for (GfxFormat f : {GfxFormat::DXT1, GfxFormat::DXT3, GfxFormat::DXT5})
        for (bool fast : {false, true}) {
            std::vector<uint8_t> blocks(GfxSurfaceBytes(f, 16, 16));
            ASSERT_TRUE(EncodeBlocks(f, flat, 16, 16, blocks.data(), fast));
            uint8_t back[sizeof flat];
            ASSERT_TRUE(DecodeBlocks(f, blocks.data(), 16, 16, back));
            EXPECT_EQ(std::memcmp(back, flat, sizeof flat), 0) << GfxFormatName(f) << fast;
        }
}

TEST(Scale, BoxHalvingAveragesWhatEachTexelCovers)
{
    // 3x1 halves to 1x1 from the first two texels; 1xN halves along its height only.
    float src[3 * 4] = {0, 0, 0, 0, 1, 1, 1, 1, 9, 9, 9, 9};
    std::vector<float> dst;
    // The third texel is 9, so the average would leave 0.5 if it were counted.
    BoxHalve(src, 3, 1, &dst);
    ASSERT_EQ(dst.size(), 4u);
    EXPECT_FLOAT_EQ(dst[0], 0.5f);
    float column[2 * 4] = {0, 0, 0, 0, 1, 0.5f, 0.25f, 1};
    BoxHalve(column, 1, 2, &dst);
    EXPECT_FLOAT_EQ(dst[1], 0.25f);
}

TEST(Scale, MipChainsOfCompressedImages)
{
    // Five levels take 16x16 down to 1x1: 16, 8, 4, 2, 1.
    Image img(GfxFormat::DXT5, 16, 16, 5);
    std::vector<float> rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        bool left = (i / 4) % 16 < 8;
        rgba[i] = left ? 1.0f : 0.0f, rgba[i + 1] = 0, rgba[i + 2] = left ? 0.0f : 1.0f, rgba[i + 3] = 1;
    }
    ASSERT_TRUE(EncodeSurface(GfxFormat::DXT5, rgba.data(), 16, 16, img.Bits(0, 0), img.Pitch(0)));
    ASSERT_TRUE(GenerateMips(&img));
    std::vector<float> last;
    ASSERT_TRUE(DecodeSurface(GfxFormat::DXT5, img.Bits(0, 4), img.Pitch(4), 1, 1, &last));
    // Half red, half blue at the 1x1 level, within what the block encoding keeps.
    EXPECT_NEAR(last[0], 0.5f, 0.03f);
    EXPECT_NEAR(last[2], 0.5f, 0.03f);
}
