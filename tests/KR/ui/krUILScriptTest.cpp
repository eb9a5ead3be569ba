// The scripts' table "UIL" and the class "KGE.Bink", called from script text: argument forms and
// defaults, the errors scripts see, the script renderers, and the values returned.
#include "GeometryScript.h"
#include "InterfaceFixture.h"

#include "KGE/lua/luaState.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/ui/krBinkWrapper.h"
#include "KR/ui/krUILScript.h"
#include "platform/video/vidDecoder.h"
#include "support/LogCapture.h"

namespace {

using namespace KR::UIL;

// Runs short pieces of script against the interface's script bindings and checks three outcomes:
// the text of a raised error, the value an expression gives, and the draw records left in the
// interface state. SetUp builds the script state on top of the interface fixture, and TearDown
// takes both down in the opposite order. Run and Eval work on that one state, so globals set by
// one piece of text are there for the next. Script output is caught in the table `printed`, which
// tells printed complaints from raised errors.
class Script : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // LuaCloseState in TearDown takes no argument, so the state has to be stored in the
        // engine's global; L is a copy of that pointer and must not be used after the close.
        KGE::g_pLuaState = KGE::LuaCreateState();
        L = KGE::g_pLuaState;
        ASSERT_NE(L, nullptr);
        uitest::OpenGeometry(L);
        KGE::LuaOpenUIL(L);
        Run("printed = {} print = function(text) table.insert(printed, tostring(text)) end");
        uitest::WriteImage("ui/icon.tga", 8, 8, 0xFF336699u);
    }
    void TearDown() override
    {
        KGE::LuaCloseState();
        InterfaceTest::TearDown();
    }
    // Runs script text; answers its error, or "" when it ran.
    std::string Run(const std::string& text)
    {
        std::string error;
        // Loading and calling both leave their message on the stack when they fail, and the ||
        // skips the call if the text does not compile. An error value that is not text, such as a
        // table, is answered as "?", so that it still differs from the empty answer of success.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }
    // The value passes through the script's own tostring, which needs an argument, so a call that
    // may return nothing is measured with select('#', ...): 0 for no value, 1 for a nil. Run's
    // error is dropped here, so calls expected to raise go through Run itself.
    std::string Eval(const std::string& expression)
    {
        Run("result = tostring(" + expression + ")");
        lua_getglobal(L, "result");
        const std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    const std::vector<DrawRecord>& Records() { return State().records; }

    lua_State* L = nullptr;
};

TEST_F(Script, RenderersAreRegisteredOncePerNameAndRecordTheInterface)
{
    Run("function RenderUIL() UIL.DrawSolidRect(box(0, 0, 5, 5)) end");
    Run("function Overlay() UIL.DrawSolidRect(box(1, 1, 2, 2), -1, 3) end");
    // One chunk holds all four calls, so an error raised over the text priority or the number 5
    // would keep Invalidate from being reached.
    Run("UIL.Register('Overlay', 'not a number') UIL.Register('Overlay') UIL.Register(5) UIL.Invalidate()");
    ASSERT_GE(State().renderers.size(), 2u);
    EXPECT_EQ(State().renderers[1].size(), 1u) << "priority 0, once";
    ++KR::g_PresentCount;
    UpdatePerFrame();
    ASSERT_EQ(Records().size(), 2u) << "RenderUIL first (priority -1), then Overlay";
    EXPECT_EQ(Records()[0].box, (KSL::Box{{0, 0}, {5, 5}}));
    EXPECT_EQ(Records()[1].desaturation, 3);
}

// A desaturation runs from 0 (full colour) to 255 (grey): the current one refuses a value past
// either end and keeps the one it had; a drawing's own is held at the end it passed.
TEST_F(Script, DesaturationsPastAByteAreRefusedOrHeldAtItsEnds)
{
    // The rows run in order on one current value. 256 and 65536 follow 255 and must still read
    // 255, where keeping just the low byte would give 0. 128 is then set so that the negative rows
    // show a kept value, not one moved to 0 or 255.
    const struct {
        const char* value;
        const char* read;
    } cases[] = {{"0", "0"},
                 {"255", "255"},
                 {"256", "255"},
                 {"65536", "255"},
                 {"2147483647", "255"},
                 {"128", "128"},
                 {"-1", "128"},
                 {"-2147483647 - 1", "128"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run(std::string("UIL.SetDesaturation(") + c.value + ")"), "") << c.value;
        EXPECT_EQ(Eval("UIL.GetDesaturation()"), c.read) << c.value;
    }
    Run("function Overlay() UIL.DrawSolidRect(box(1, 1, 2, 2), -1, 300) UIL.DrawSolidRect(box(1, 1, 2, 2), -1, -5) end "
        "UIL.Register('Overlay') UIL.Invalidate()");
    ++KR::g_PresentCount;
    UpdatePerFrame();
    // Makes size() - 2 valid below: the size is unsigned and would wrap round for fewer than two
    // records.
    ASSERT_GE(Records().size(), 2u);
    EXPECT_EQ(Records()[Records().size() - 2].desaturation, 255);
    EXPECT_EQ(Records().back().desaturation, 0);
}

TEST_F(Script, DrawImageReadsItsFormsByCountAndReducesAngles)
{
    // 400 degrees is reduced by a full turn to 40, while -30 keeps its sign and does not become
    // 330.
    EXPECT_EQ(Run("UIL.DrawImage('ui/icon.tga', box(0, 0, 8, 8), box(0, 0, 4, 4), -1, 0, 400)"), "");
    EXPECT_EQ(Run("UIL.DrawImage('ui/icon.tga', box(0, 0, 8, 8), box(0, 0, 4, 4), -1, 0, -30)"), "");
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_FLOAT_EQ(Records()[0].angle, 40.0f);
    EXPECT_FLOAT_EQ(Records()[1].angle, -30.0f);
    // A written nil still counts as the seventh argument, so it selects the form with animation
    // parameters and fails there; a number in the same place fails with a different message.
    EXPECT_NE(Run("UIL.DrawImage('ui/icon.tga', box(0, 0, 8, 8), box(0, 0, 4, 4), -1, 0, 0, nil)")
                  .find("table with animation parameters expected."),
              std::string::npos);
    EXPECT_NE(
        Run("UIL.DrawImage('ui/icon.tga', box(0, 0, 8, 8), box(0, 0, 4, 4), -1, 0, 0, 5)").find("'table' expected"),
        std::string::npos);
    EXPECT_EQ(Run("UIL.DrawImage('ui/icon.tga', box(0, 0, 8, 8), box(0, 0, 8, 8), -1, 0, 0, {columns = 2})"), "");
    EXPECT_EQ(Records().back().animation, 0);
    EXPECT_EQ(Eval("UIL.MeasureImage('')"), Eval("box(0, 0, 1, 1)"));
    EXPECT_EQ(Eval("UIL.GetTextCacheUsage()"), "0");
}

TEST_F(Script, FontsAreIdsOrDescriptionsAndUnknownIdsAreRefused)
{
    EXPECT_EQ(Eval("UIL.GetFontID(12)"), "12");
    EXPECT_EQ(Eval("UIL.GetFontID('12')"), "12");
    const std::string id = Eval("UIL.GetFontID('DejaVu Sans, 30')");
    Run("UIL.SetFont(" + id + ")");
    EXPECT_EQ(Eval("UIL.GetFont()"), "DejaVu Sans, 30");
    // sizey is a height. The current font has size 30 and the named one 8, so equal heights show
    // that the second argument played no part once a third was given.
    Run("w1 = UIL.MeasureText('Wide', 'DejaVu Sans, 8', 'ignored'):sizey() w2 = UIL.MeasureText('Wide'):sizey()");
    EXPECT_EQ(Eval("w1 == w2"), "true") << "three arguments measure in the current font";
    EXPECT_NE(Run("UIL.SetFont(99999)").find("unknown font id"), std::string::npos);
    EXPECT_NE(Run("UIL.GetFontDescription(99999)").find("unknown font id"), std::string::npos);
}

TEST_F(Script, TransitionCallsCheckSlotsAndAnswerAsScriptsExpect)
{
    Run("function RealTime() return 0 end slot = UIL.CreateTransition({alpha = 0, time = 100})");
    EXPECT_EQ(Eval("slot"), "1");
    Run("UIL.SetTransition(slot)");
    EXPECT_NE(State().transition, nullptr);
    Run("UIL.SetTransition(-1)");
    EXPECT_NE(State().transition, nullptr) << "a negative slot changes nothing";
    Run("UIL.SetTransition()");
    EXPECT_EQ(State().transition, nullptr);
    EXPECT_EQ(Eval("select('#', UIL.IsTransitionFinished(0))"), "0");
    EXPECT_EQ(Eval("select('#', UIL.IsTransitionFinished('x'))"), "0");
    EXPECT_EQ(Eval("UIL.IsTransitionFinished(slot)"), "false");
    EXPECT_NE(Run("UIL.SetTransition(3000)").find("out of range"), std::string::npos);
    EXPECT_NE(Run("UIL.CancelTransition(2048)").find("out of range"), std::string::npos);
    EXPECT_NE(Run("UIL.CreateTransition(5)").find("table with interpolation parameters expected."), std::string::npos);
    // Slot 0 is not handed out, so 2047 of the 2048 slots can be used, and the transition above
    // has taken one.
    EXPECT_EQ(Eval("UIL.CountFreeTransitions()"), "2046");
}

// GetTransitionRect reads the slot alone (at the scripts' clock) or with a time; a call that fits
// neither form reports the two-argument form's error, returns nil and does not ask the clock.
TEST_F(Script, TransitionRectanglesAreReadAtTheClockOrAGivenTime)
{
    testsupport::LogCapture log("uil-transition-rect");
    Run("clock = 0 asked = 0 function RealTime() asked = asked + 1 return clock end");
    // Created while the clock reads 0, so the move lasts from 0 to 100 and a clock of 50 stands
    // halfway. `asked` counts the calls to RealTime.
    Run("slot = UIL.CreateTransition({rect = box(0, 0, 10, 10), transrect = box(100, 0, 110, 10), time = 100})");
    Run("clock = 50");
    EXPECT_EQ(Eval("UIL.GetTransitionRect(slot)"), Eval("UIL.GetTransitionRect(slot, 50)"));
    EXPECT_NE(Eval("UIL.GetTransitionRect(slot, 0)"), Eval("UIL.GetTransitionRect(slot, 50)")) << "it moves";
    Run("asked = 0");
    EXPECT_EQ(Eval("select('#', UIL.GetTransitionRect('x'))"), "1");
    EXPECT_EQ(Eval("UIL.GetTransitionRect('x')"), "nil");
    EXPECT_EQ(Eval("asked"), "0");
    EXPECT_NE(log.Text().find("Invalid number of arguments - 2 expected, got 1"), std::string::npos) << log.Text();
    // A negative slot fits the one-argument form, so it gives no value at all where the misfit
    // above gave one nil.
    EXPECT_EQ(Eval("select('#', UIL.GetTransitionRect(-1))"), "0");
}

TEST_F(Script, SmallCallsKeepTheirQuirks)
{
    Run("UIL.DrawHRect(box(0, 0, 1, 1), 'VERTICAL')");
    EXPECT_EQ(Eval("#printed"), "0");
    Run("UIL.DrawHRect(box(0, 0, 1, 1), 'diagonal')");
    EXPECT_NE(Eval("printed[1]").find("bad parameter #2 in DrawHRect"), std::string::npos);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Eval("select('#', UIL.RGBtoHSV(1, 2))"), "1");
    EXPECT_EQ(Eval("UIL.RGBtoHSV(1, 2)"), "0");
    Run("h, s, v = UIL.RGBtoHSV(255, 0, 0)");
    EXPECT_EQ(Eval("h .. ',' .. s .. ',' .. v"), "0,255,255");
}

TEST_F(Script, TheTextureSlotOverlayIsRecordedIntoTheInterface)
{
    EXPECT_EQ(Run("UIL.l_dbgDrawSlots(box(0, 0, 100, 80), 64)"), "");
    EXPECT_TRUE(Records().empty()) << "nothing without the dynamic texture manager";

    KR::g_pTextureManager->EnableDtm(true);
    vars.Set(KR::cv::DTM_forced_dxt1_64, 1);
    KR::g_pDtm->ResetSlots();
    EXPECT_EQ(Run("UIL.l_dbgDrawSlots(box(0, 0, 100, 80), 64)"), "");
    vars.Set(KR::cv::DTM_forced_dxt1_64, 0);
    KR::g_pTextureManager->EnableDtm(false);

    // One idle slot: a 58-pixel cell framed in the DXT1 colour, then its priority and texture id.
    using Box = KSL::Box;
    std::vector<std::pair<Box, uint32_t>> rects;
    std::vector<uint32_t> texts;
    for (const DrawRecord& record : Records())
        if (record.kind == kDrawSolidRect)
            rects.emplace_back(record.box, record.color);
        else if (record.kind == kDrawText)
            texts.push_back(record.color);
    // The size of 64 leaves a 60-pixel frame from 3 to 63, box ends being exclusive, around the 58
    // pixels from 4 to 62. The upper and lower bars take the corners and the side bars stop short
    // of them, so no pixel of the translucent frame is covered twice.
    const std::vector<std::pair<Box, uint32_t>> expected = {
        {Box{{0, 0}, {100, 80}}, 0xbf000000u}, {Box{{3, 3}, {63, 4}}, 0xbf7f00ffu},
        {Box{{3, 62}, {63, 63}}, 0xbf7f00ffu}, {Box{{3, 4}, {4, 62}}, 0xbf7f00ffu},
        {Box{{62, 4}, {63, 62}}, 0xbf7f00ffu}, {Box{{4, 4}, {62, 62}}, 0xff000000u},
    };
    EXPECT_EQ(rects, expected);
    EXPECT_FALSE(texts.empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), 0xffffffffu), std::ptrdiff_t(texts.size()));
}

TEST_F(Script, VideosOpenWithTheirSoundTracksAndClampTheirVolume)
{
    plat::VideoSummary summary;
    summary.width = 4, summary.height = 4, summary.frames = 2, summary.frameRate = 10;
    std::vector<uint8_t> file = plat::MakeRawVideoHeader(summary, 1);
    file.resize(file.size() + 2 * (16 + 2 * 4), 0x80);
    uitest::WriteFile("video/clip.kvid", file);
    EXPECT_EQ(Eval("UIL.OpenBink('video/missing.kvid')"), "nil");
    // The further arguments are sound tracks read as numbers: '2' becomes 2 and 'x' becomes 0, as
    // the list {1, 2, 0} below shows.
    Run("video = UIL.OpenBink('video/clip.kvid', 1, '2', 'x')");
    EXPECT_EQ(Eval("video:GetVolume()"), "100");
    Run("video:SetVolume(250)");
    EXPECT_EQ(Eval("video:GetVolume()"), "200");
    Run("video:SetVolume(-10)");
    EXPECT_EQ(Eval("video:GetVolume()"), "0");
    EXPECT_EQ(Eval("video:GetFrameCount()"), "2");
    EXPECT_EQ(Eval("video:Measure()"), Eval("point(4, 4)"));
    Run("video:SetLoopPoints(1, 'x')");
    EXPECT_NE(Eval("printed[1]").find("number"), std::string::npos) << "bad further arguments are printed";
    // Called with a dot, so 5 takes the place of the object; this mistake is raised, unlike the
    // bad argument above.
    EXPECT_NE(Run("video.GetFrame(5)").find("'bink' expected"), std::string::npos);
    Run("video:Draw(box(0, 0, 8, 8))");
    ASSERT_EQ(Records().size(), 1u);
    ASSERT_NE(Records()[0].video, nullptr);
    EXPECT_EQ(Records()[0].video->GetSoundTracks(), (std::vector<int32_t>{1, 2, 0}));
    Run("video:Close()");
    EXPECT_TRUE(Records()[0].video->IsCloseRequested());
}

} // namespace
