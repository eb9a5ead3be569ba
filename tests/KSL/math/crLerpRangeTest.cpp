#include <gtest/gtest.h>

#include "KSL/math/crLerpRange.h"

using namespace KSL;

TEST(LerpRange, ClampedLinearMapping)
{
    const LerpRange r{10, 20, 0, 100};
    EXPECT_EQ(LerpRange::Eval(r, -5), 10);
    EXPECT_EQ(LerpRange::Eval(r, 50), 15);
    EXPECT_EQ(LerpRange::Eval(r, 500), 20);
    const LerpRange flat{3, 9, 7, 7};
    EXPECT_EQ(LerpRange::Eval(flat, -100), 3);
    EXPECT_EQ(LerpRange::Eval(flat, 100), 3);
    EXPECT_EQ(LerpRange::Eval({100, 0, 0, 3}, 1), 67);
    // 64-bit product: wide value and input ranges stay exact.
    EXPECT_EQ(LerpRange::Eval({0, 2000000000, 0, 2000000000}, 1999999999), 1999999999);
    // Differences across the whole 32-bit range neither wrap nor overflow the product.
    EXPECT_EQ(LerpRange::Eval({INT32_MIN, INT32_MAX, 0, 100000}, 100000), INT32_MAX);
    EXPECT_EQ(LerpRange::Eval({INT32_MIN, INT32_MAX, 0, 100000}, 50000), -1);
    EXPECT_EQ(LerpRange::Eval({0, 1000, INT32_MIN, INT32_MAX}, INT32_MAX), 1000);
    EXPECT_EQ(LerpRange::Eval({0, 1000, INT32_MIN, INT32_MAX}, 0), 500);
    EXPECT_EQ(LerpRange::Eval({INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, INT32_MAX), INT32_MIN);
    // A reversed input range clamps to input0 first.
    EXPECT_EQ(LerpRange::Eval({0, 100, 10, 0}, 5), 0);
}

TEST(LerpRange, ColourFromFourRanges)
{
    const LerpRange ranges[4] = {{0, 255, 0, 10}, {255, 0, 0, 10}, {128, 128, 0, 10}, {0, 510, 0, 10}};
    EXPECT_EQ(LerpRange::EvalColor(0, ranges, false), 0x0000FF80u);
    EXPECT_EQ(LerpRange::EvalColor(10, ranges, false), 0xFEFF0080u); // alpha 510 keeps its low 8 bits
    EXPECT_EQ(LerpRange::EvalColor(0, ranges, true), 0x0000FF37u);
}

TEST(LerpRange, GammaAndInterpolation)
{
    EXPECT_EQ(GammaToLinear(0), 0u);
    EXPECT_EQ(GammaToLinear(255), 255u);
    EXPECT_EQ(GammaToLinear(128), 55u);
    uint32_t mid = LerpColorARGB(0xFF000000u, 0xFFFFFFFFu, 0.5f);
    EXPECT_EQ(mid, 0xFF7F7F7Fu);
    EXPECT_EQ(LerpColorARGB(0x12345678u, 0x9ABCDEF0u, 0.0f), 0x12345678u);
    EXPECT_EQ(LerpColorARGB(0x12345678u, 0x9ABCDEF0u, 1.0f), 0x9ABCDEF0u);
    EXPECT_EQ(LerpColorARGB(0x00000000u, 0x00000080u, 2.0f) & 0xFF, 0u); // 256 wraps in 8 bits
}

TEST(LerpRange, PackedHsv)
{
    auto hsv = [](uint32_t h, uint32_t s, uint32_t v) { return h << 20 | s << 10 | v; };
    EXPECT_EQ(PackedHSVToRGB(hsv(0, 0, 1023)), 0xFFFFFFu);
    EXPECT_EQ(PackedHSVToRGB(hsv(0, 1023, 1023)), 0xFF0000u);
    EXPECT_EQ(PackedHSVToRGB(hsv(1020, 1023, 1023)), 0u);
    EXPECT_EQ(PackedHSVToRGB(hsv(340, 1023, 1023)), 0x00FF00u);
    EXPECT_EQ(PackedHSVToRGB(hsv(680, 1023, 1023)), 0x0000FFu);
    EXPECT_EQ(PackedHSVToRGB(hsv(0, 0, 512)), 0x808080u);
}
