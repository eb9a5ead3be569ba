// Recording draw calls: which record a call makes, how a pending second texture is attached and
// cleared, the clip rectangle, the once-per-frame update and its invalidation, and the colour
// conversions.
#include "InterfaceFixture.h"

#include "KR/dev/device/krRenderDevice.h"

namespace {

using namespace KR::UIL;

// Checks what the draw calls leave in the record list, mostly without drawing a frame. The two
// images exist so that calls naming them can be recorded.
class Recording : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        uitest::WriteImage("ui/button.tga", 8, 4, 0xFF00FF00u);
        uitest::WriteImage("ui/grain.tga", 4, 4, 0xFF808080u);
    }
    // The live list and not a copy, so it shows what later calls add or clear.
    const std::vector<DrawRecord>& Records() { return State().records; }
};

TEST_F(Recording, ImagesAreTexturesOnlyWithoutASourceBox)
{
    const KSL::Box target{{10, 10}, {26, 18}};
    // An empty source box selects a texture record; the next call, with a box, selects an atlas
    // image.
    DrawImage(target, "ui/button.tga", {}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    DrawImage(target, "ui/button.tga", {{0, 0}, {4, 4}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    DrawImage(target, "ui/missing.tga", {{0, 0}, {4, 4}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    ASSERT_EQ(Records().size(), 2u) << "a missing image records nothing";
    EXPECT_EQ(Records()[0].kind, kDrawTexture);
    EXPECT_EQ(Records()[1].kind, kDrawImage);
    EXPECT_EQ(Records()[1].source, (KSL::Box{{0, 0}, {4, 4}}));

    // Here the source comes before the target, and an empty one does not change the kind of
    // record: it is widened to the full 8 x 4 image.
    DrawAtlasImage({}, target, FindImage("ui/button.tga"), 0xFFFFFFFFu, 0, 0.0f, nullptr);
    EXPECT_EQ(Records().back().source, (KSL::Box{{0, 0}, {8, 4}})) << "an empty source is the whole image";
}

TEST_F(Recording, APendingSecondTextureCoversCallsUntilAShapeClearsIt)
{
    // Stays pending after the call and is attached to each image drawn next, until a shape is
    // drawn.
    SetSecondTexture({{0, 0}, {2, 2}}, "ui/grain.tga", false, true, 0.0f, nullptr);
    const KSL::Box target{{0, 0}, {16, 8}};
    for (int i = 0; i < 2; ++i)
        DrawImage(target, "ui/button.tga", {{0, 0}, {8, 4}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    DrawSolidRect(target, 0xFF000000u, 0);
    DrawImage(target, "ui/button.tga", {{0, 0}, {8, 4}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    ASSERT_EQ(Records().size(), 4u);
    // Each record gets an entry of its own, 0 and then 1, since the mapping depends on the box of
    // the record it belongs to.
    EXPECT_EQ(Records()[0].secondTexture, 0);
    EXPECT_EQ(Records()[1].secondTexture, 1);
    EXPECT_EQ(Records()[2].secondTexture, -1);
    EXPECT_EQ(Records()[3].secondTexture, -1) << "the solid rectangle cleared it";
    const SecondTexture& second = State().secondTextures[0];
    EXPECT_EQ(second.isTexture, 0) << "a box and no transition make it an image";
    EXPECT_EQ(second.mapping, (KSL::Box{{0, 0}, {16, 8}})) << "unmapped: it spans the record";
}

TEST_F(Recording, AClipWithoutAFarCornerClipsOnlyNearSides)
{
    // The -1 in x alone marks the far corner as absent: the y of 0 is replaced by the large limit
    // too, or nothing would be left to draw.
    SetClipRect({{5, 6}, {-1, 0}});
    DrawSolidRect({{0, 0}, {4, 4}}, 0xFFFFFFFFu, 0);
    EXPECT_EQ(Records().back().clip, (KSL::Box{{5, 6}, {10000000, 10000000}}));
    // Also puts the clip back to the whole screen, which the next line reads.
    SetScreenSize();
    EXPECT_EQ(GetClipRect(), (KSL::Box{{0, 0}, {kWidth, kHeight}}));
}

// The safe area is the whole window at every size, also where the side times 100 leaves 32 bits.
TEST_F(Recording, TheSafeAreaIsTheWholeScreenAtEverySize)
{
    // 21474837 * 100 = 2147483700, just above the 32-bit limit of 2147483647; one less would still
    // fit.
    for (const int side : {kWidth, 21474837, INT32_MAX}) {
        KSL::Terminal::SetScreenSize(side, side, false);
        EXPECT_EQ(GetSafeArea(), (KSL::Box{{0, 0}, {side, side}})) << side;
    }
    // The size is shared state outside the fixture's records, so it goes back to the normal one.
    KSL::Terminal::SetScreenSize(kWidth, kHeight, false);
}

// Counts its calls and records one small rectangle, so a test can see both that the update ran and
// what it left in the list.
class CountingRenderer final : public KR::IUILRenderer {
public:
    explicit CountingRenderer(int& calls) : m_calls(calls) {}
    void Render() override
    {
        ++m_calls;
        DrawSolidRect({{0, 0}, {1, 1}}, 0xFFFFFFFFu, 0);
    }

private:
    // Refers to a variable of the test, which must still exist whenever Render runs.
    int& m_calls;
};

TEST_F(Recording, TheUpdateRunsOncePerPresentedFrameAndRecordsOnlyWhenInvalidated)
{
    int calls = 0;
    RegisterRenderer(-1, new CountingRenderer(calls));
    // An old record that the update must drop. If it stayed, the list would hold two records after
    // the renderer adds its own.
    DrawSolidRect({{0, 0}, {9, 9}}, 0xFFFFFFFFu, 0);
    Invalidate();
    // Stands for a presented frame. The second update below sees the same count and does nothing.
    ++KR::g_PresentCount;
    UpdatePerFrame();
    UpdatePerFrame();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Records().size(), 1u) << "the old list was emptied first";

    EnableInvalidate(false);
    // Made while invalidation is off, this request is kept and not lost: after it is enabled again
    // the renderer runs without a second Invalidate().
    Invalidate();
    ++KR::g_PresentCount;
    UpdatePerFrame();
    EXPECT_EQ(calls, 1) << "the request waits";
    EnableInvalidate(true);
    // Needed again, because the update has already run for the previous count.
    ++KR::g_PresentCount;
    UpdatePerFrame();
    EXPECT_EQ(calls, 2);
}

TEST(ColourConversions, HueSaturationValueOnTheByteScale)
{
    // Starts at -1, so a conversion that left an output unset would fail the first check. Black
    // has neither hue nor saturation, and both must come out as 0.
    int32_t h = -1, s = -1, v = -1;
    RGBtoHSV(0, 0, 0, h, s, v);
    EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{0, 0, 0}));
    RGBtoHSV(255, 0, 0, h, s, v);
    EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{0, 255, 255}));
    RGBtoHSV(0, 0, 255, h, s, v);
    // The full circle maps to 255, so 240 * 255 / 360 = 170.
    EXPECT_EQ(h, 170) << "240 degrees";
    int32_t r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
    // Both ends of the hue scale are the same point on the circle and must give the same colour.
    HSVtoRGB(255, 200, 180, r, g, b);
    HSVtoRGB(0, 200, 180, r2, g2, b2);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{r2, g2, b2})) << "hue 255 is hue 0";
    HSVtoRGB(170, 255, 255, r, g, b);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{0, 0, 255}));
    // Scripts may give any integer: the top of the range stays the top, never a wrapped value.
    RGBtoHSV(INT32_MAX, INT32_MAX, INT32_MAX, h, s, v);
    // Equal channels are a grey: no hue, no saturation, and the value is the largest channel.
    EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{0, 0, INT32_MAX}));
    // Without saturation each channel equals the value, so the limit must come back unchanged.
    HSVtoRGB(0, 0, INT32_MAX, r, g, b);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{INT32_MAX, INT32_MAX, INT32_MAX}));
}

} // namespace
