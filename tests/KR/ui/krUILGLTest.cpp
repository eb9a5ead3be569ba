// The interface drawn on OpenGL (Mesa's software rasteriser), read back through screenshots:
// pixel-exact rectangles, text, a nine-slice frame, a transition half-way and a turned image.
#include "InterfaceFixture.h"

#include "KR/ui/krUILParams.h"

#include <cstdlib>

namespace {

using namespace KR::UIL;

// Per channel within the tolerance; alpha is not compared.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 3)
{
    // The channels become signed before the subtraction, because an unsigned difference would wrap
    // whenever the actual value is the smaller one.
    for (int shift : {0, 8, 16})
        if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    return ::testing::AssertionSuccess();
}

TEST_F(InterfaceGLTest, SolidRectanglesCoverExactlyTheirPixels)
{
    // The far corner is exclusive: this covers columns 10 to 29 and rows 20 to 24. The checks read
    // two opposite corner pixels and then one pixel beyond each side.
    DrawSolidRect({{10, 20}, {30, 25}}, 0xFFFF0000u, 0);
    DrawSolidRect({{40, 40}, {50, 50}}, 0x800000FFu, 0);
    DrawLine({60, 70}, {100, 70}, 0xFF00FF00u, 0);
    Frame();
    const plat::Image image = Screenshot();
    EXPECT_EQ(Pixel(image, 10, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(image, 29, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(image, 9, 20), 0xFF000000u);
    EXPECT_EQ(Pixel(image, 30, 20), 0xFF000000u);
    EXPECT_EQ(Pixel(image, 10, 25), 0xFF000000u);
    EXPECT_EQ(Pixel(image, 10, 19), 0xFF000000u);
    // Alpha 0x80 is 128 of 255, so full blue over black comes out as about 128, or 0x80.
    EXPECT_TRUE(Near(Pixel(image, 45, 45), 0xFF000080u)) << "half alpha over black";
    // A line lies on the edge between two rows; either may take it.
    EXPECT_TRUE(Near(Pixel(image, 80, 70), 0xFF00FF00u) || Near(Pixel(image, 80, 69), 0xFF00FF00u));
}

TEST_F(InterfaceGLTest, TextShowsInkInItsColourWithinItsBox)
{
    DrawText({20, 30}, "DejaVu Sans, 24", "HIH", 0xFF00FF00u, 0, 0.0f, nullptr);
    Frame();
    const plat::Image image = Screenshot();
    const KSL::Box size = MeasureText("DejaVu Sans, 24", "HIH", nullptr);
    int green = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t pixel = Pixel(image, x, y);
            if (pixel == 0xFF000000u)
                continue;
            // The measured box starts at its own origin, so it is moved to the text position (20,
            // 30). Ink may pass the far sides by two columns and one row.
            const bool inside = x >= 20 && x < 20 + size.max.x + 2 && y >= 30 && y < 30 + size.max.y + 1;
            outside += !inside;
            green += Near(pixel, 0xFF00FF00u, 2) ? 1 : 0;
            // Smoothed edges may darken the green, but any red or blue would mean a wrong colour.
            EXPECT_EQ(pixel & 0x00FF00FFu, 0u) << std::hex << pixel << " at " << x << "," << y;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(green, 60) << "the stems of H and I are solid";
}

TEST_F(InterfaceGLTest, ANineSliceFrameKeepsItsCornersAndStretchesItsCentre)
{
    // A 12 x 12 frame image: red corners of 4 x 4, blue edges, a white centre.
    std::vector<uint32_t> pixels(144);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The middle third, 4 to 7, is no edge. A pixel that is an edge both ways belongs to a
            // corner.
            const bool edgeX = x < 4 || x >= 8, edgeY = y < 4 || y >= 8;
            pixels[size_t(y * 12 + x)] = edgeX && edgeY ? 0xFFFF0000u : edgeX || edgeY ? 0xFF0000FFu : 0xFFFFFFFFu;
        }
    uitest::WriteImage("ui/frame.tga", 12, 12, pixels);
    // Drawn 80 x 40, the corners keep 4 pixels: the far one covers columns 96 to 99 and rows 56 to
    // 59, which is why (98, 58) must be red. The centre stretches from 4 x 4 to 72 x 32.
    DrawFrame("ui/frame.tga", {{20, 20}, {100, 60}}, {{4, 4}, {8, 8}}, true, false);
    Frame();
    const plat::Image image = Screenshot();
    EXPECT_TRUE(Near(Pixel(image, 21, 21), 0xFFFF0000u));
    EXPECT_TRUE(Near(Pixel(image, 98, 58), 0xFFFF0000u));
    EXPECT_TRUE(Near(Pixel(image, 60, 21), 0xFF0000FFu)) << "top edge";
    EXPECT_TRUE(Near(Pixel(image, 21, 40), 0xFF0000FFu)) << "left edge";
    EXPECT_TRUE(Near(Pixel(image, 60, 40), 0xFFFFFFFFu)) << "centre";
    EXPECT_EQ(Pixel(image, 19, 40), 0xFF000000u);
}

TEST_F(InterfaceGLTest, ATransitionHalfWayDrawsTheRectangleHalfFaded)
{
    auto t = std::make_unique<TransitionRecord>();
    // Comes before the assignments, so that it cannot overwrite the values set below.
    KGE::InitUilTransitionParams(*t);
    t->flags = TransitionFlags::kAlpha | TransitionFlags::kSrcAlpha;
    t->startAlpha = 0;
    t->endAlpha = 255;
    t->durations[kChAlpha] = 1000;
    // Ownership passes to the call and t is empty afterwards; from here on the slot number stands
    // for the transition.
    const int32_t slot = CreateTransition(std::move(t));
    // Applies to the records made from here until slot 0 is set, so the second rectangle stays
    // opaque.
    SetTransition(slot);
    DrawSolidRect({{0, 0}, {50, 50}}, 0xFFFFFFFFu, 0);
    SetTransition(0);
    DrawSolidRect({{60, 0}, {110, 50}}, 0xFFFFFFFFu, 0);
    // Starts the transition at time 0; the next call takes it to 500 of 1000, where alpha is 255 *
    // 500 / 1000 = 127.5, cut to 127.
    AdvanceTransitions(0);
    AdvanceTransitions(500);
    Frame();
    const plat::Image image = Screenshot();
    // 127 * 255 / 256 is 126 after cutting, or 0x7E, and white at that alpha over black gives the
    // same value in each channel.
    EXPECT_TRUE(Near(Pixel(image, 25, 25), 0xFF7E7E7Eu, 2)) << "alpha 127 * 255 / 256";
    EXPECT_EQ(Pixel(image, 85, 25), 0xFFFFFFFFu) << "a record made without the transition";
}

TEST_F(InterfaceGLTest, ImagesComeFromTheAtlasAndTurnAboutTheirCentre)
{
    std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
    for (int x = 0; x < 16; ++x)
        pixels[size_t(x)] = 0xFFFF0000u; // a red top row
    uitest::WriteImage("ui/arrow.tga", 16, 16, pixels);
    // Drawn at twice its size, so the red row of the image covers rows 10 and 11 of the screen.
    DrawImage({{10, 10}, {42, 42}}, "ui/arrow.tga", {{0, 0}, {16, 16}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    DrawImage({{80, 10}, {112, 42}}, "ui/arrow.tga", {{0, 0}, {16, 16}}, 0xFFFFFFFFu, 0, 180.0f, nullptr);
    Frame();
    const plat::Image image = Screenshot();
    // The red band is two rows high and filtering may blend in a neighbouring colour, hence the
    // wide tolerance.
    EXPECT_TRUE(Near(Pixel(image, 26, 10), 0xFFFF0000u, 40)) << "red on top";
    EXPECT_TRUE(Near(Pixel(image, 26, 30), 0xFF00FF00u));
    // Half a turn about the centre leaves the box in place and moves the red band to rows 40 and
    // 41.
    EXPECT_TRUE(Near(Pixel(image, 96, 41), 0xFFFF0000u, 40)) << "turned half-way round: red at the bottom";
    EXPECT_TRUE(Near(Pixel(image, 96, 20), 0xFF00FF00u));
}

} // namespace
