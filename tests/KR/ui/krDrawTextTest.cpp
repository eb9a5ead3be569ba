// The engine's own text: a text drawer's lines with their shadows, queued once per recording, and
// the smoothed frame time of the frame counter.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/ui/krDrawText.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krFpsCounter.h"

namespace {

using namespace KR::UIL;

class TextDrawer : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        drawer.reset(KR::CDrawText::Create());
    }
    void TearDown() override
    {
        drawer.reset();
        InterfaceTest::TearDown();
    }
    // Records the interface as its update does.
    void Record()
    {
        ++KR::g_PresentCount;
        UpdatePerFrame();
    }

    std::unique_ptr<KR::CDrawText> drawer;
};

TEST_F(TextDrawer, LinesGoDownOneLineHeightEachWithABlackShadow)
{
    drawer->SetPosition(5.5f, 90.9f);
    drawer->SetText("a\n\nb");
    drawer->Queue();
    EXPECT_TRUE(drawer->IsQueued());
    Record();
    EXPECT_FALSE(drawer->IsQueued()) << "the recording took it";
    const int32_t h = drawer->GetLineHeight();
    ASSERT_GT(h, 0);
    std::vector<std::pair<std::string, KSL::Point>> drawn;
    for (const DrawRecord& record : State().records)
        drawn.emplace_back(State().texts[size_t(record.item)].text, record.box.min);
    EXPECT_EQ(drawn, (std::vector<std::pair<std::string, KSL::Point>>{
                         {"a", {6, 91}}, {"a", {5, 90}}, {"b", {6, 90 + 2 * h + 1}}, {"b", {5, 90 + 2 * h}}}))
        << "each line's shadow one pixel right and down, under it";
    EXPECT_EQ(State().records[0].color, 0xFF000000u);
    EXPECT_EQ(State().records[1].color, 0xFFFFFFFFu);

    Invalidate();
    Record();
    EXPECT_TRUE(State().records.empty()) << "drawn once per queueing";
}

TEST_F(TextDrawer, SettingTextAsksForANewRecordingOnlyWhenSomethingChanged)
{
    State().invalidateRequest = false;
    drawer->SetText("");
    EXPECT_FALSE(State().invalidateRequest) << "empty stays empty";
    drawer->SetText("fps");
    EXPECT_TRUE(State().invalidateRequest);
    State().invalidateRequest = false;
    drawer->SetText("fps");
    EXPECT_TRUE(State().invalidateRequest) << "the same text asks again";
    EXPECT_EQ(drawer->GetText(), "fps");
    EXPECT_GT(drawer->GetWidth(), 0);
    EXPECT_EQ(GetFontDescriptionOf(drawer->GetFontID()), "Lucida Console,12,bold");
}

TEST(FrameCounter, TheSmoothedTimeConvergesAndIsShownAFewTimesASecond)
{
    krtest::ScriptValues vars;
    vars.Set(KR::cv::kr_FpsCounterSpan, 10);
    uint32_t now = 5000000, shown = 0;
    int changes = 0;
    for (int frame = 0; frame < 600; ++frame) { // ten seconds at 1667 units a frame
        const uint32_t value = KR::FpsCounter::UpdateAt(now);
        changes += value != shown;
        shown = value;
        now += 1667;
    }
    EXPECT_NEAR(double(shown), 1667.0, 10.0);
    EXPECT_LE(changes, 34);
}

// A steady frame time T settles at the lowest value the integer mean keeps, T - span, worked by hand:
// (span (T - span) + T) / (span + 1) = T - span + span / (span + 1), truncated. With the largest
// weight, 10000, the weighted sum passes 32 bits from a smoothed time of 429,497 on.
TEST(FrameCounter, TheSmoothedTimeHoldsAtHeavyWeightsAndLongFrames)
{
    krtest::ScriptValues vars;
    struct Case {
        int32_t span;
        uint32_t frameTime;
        int frames;
        uint32_t shown;
    } cases[] = {
        {10, 1667, 2000, 1657},
        {10000, 609772, 200000, 599772},
        {10000, UINT32_MAX, 300000, UINT32_MAX - 10000},
    };
    for (const Case& c : cases) {
        // With the weight 0 the smoothed time is the last frame's, here none.
        vars.Set(KR::cv::kr_FpsCounterSpan, 0);
        uint32_t now = 7000000;
        KR::FpsCounter::UpdateAt(now);
        KR::FpsCounter::UpdateAt(now);
        vars.Set(KR::cv::kr_FpsCounterSpan, c.span);
        uint32_t shown = 0;
        for (int frame = 0; frame < c.frames; ++frame) {
            now += c.frameTime; // the precise timer wraps round; the frame time is the difference
            shown = KR::FpsCounter::UpdateAt(now);
        }
        EXPECT_EQ(shown, c.shown) << c.span << " " << c.frameTime;
    }
}

} // namespace
