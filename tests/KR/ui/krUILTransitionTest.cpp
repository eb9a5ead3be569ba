// Transitions on a clock of the test's own: the slots, the channel rules of the per-frame advance,
// what a running transition does to a record, and the parameter tables scripts write.
#include "KGE/lua/luaHeaders.h"
#include "GeometryScript.h"
#include "KR/ui/krUILParams.h"
#include "KR/ui/krUILState.h"

#include <gtest/gtest.h>

namespace {

using namespace KR::UIL;
using namespace KR::UIL::TransitionFlags;

// Puts hand-made transition records into the slots and passes every time in as a number, so
// nothing depends on a real clock. CreateTransition takes over the record and answers its slot,
// AdvanceTransitions works out the progress for a given time, and ApplyTransition then changes a
// colour, box or clip by that progress; the order matters, as applying reads what the last advance
// left. All tests share the global state, which is therefore cleared before and after each. A
// second fixture reads the scripts' parameter tables into such records without putting them into
// slots.
class Transitions : public ::testing::Test {
protected:
    void SetUp() override { ClearTransitions(); }
    void TearDown() override
    {
        // Records point at transitions that the slots own, so the records are dropped first and
        // none is left pointing at a freed one.
        g_State.records.clear();
        ClearTransitions();
    }

    // A transition of one channel from `start` over `duration` milliseconds.
    static std::unique_ptr<TransitionRecord> Channel(uint32_t flags, int channel, uint32_t start, uint32_t duration)
    {
        auto t = std::make_unique<TransitionRecord>();
        t->flags = flags;
        t->startTimes[channel] = start;
        t->durations[channel] = duration;
        return t;
    }
    static std::unique_ptr<TransitionRecord> Alpha(uint32_t extraFlags = 0)
    {
        auto t = Channel(kAlpha | kSrcAlpha | extraFlags, kChAlpha, 0, 1000);
        t->startAlpha = 0;
        t->endAlpha = 255;
        return t;
    }
    // The colour a record of opaque white is drawn with under the slot's transition now.
    static uint32_t Colour(int32_t slot)
    {
        uint32_t colour = 0xFFFFFFFFu;
        uint8_t desaturation = 0;
        KSL::Box box, clip;
        float angle = 0;
        ApplyTransition(*g_State.slots[slot], colour, desaturation, box, clip, angle);
        return colour;
    }
    static float Progress(int32_t slot, int channel) { return g_State.slots[slot]->progress[channel]; }
};

TEST_F(Transitions, AnAlphaFadeRampsThenDiesUnlessItKeepsRendering)
{
    const int32_t slot = CreateTransition(Alpha());
    ASSERT_EQ(slot, 1);
    DrawRecord record;
    record.transition = g_State.slots[slot].get();
    g_State.records.push_back(record);
    // Halfway to 255 would be 127.5, yet 126 is drawn, and the final 255 is drawn as 254 further
    // down; the exact numbers hold the present rounding in place.
    for (const auto& [now, alpha] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {500, 126}}) {
        AdvanceTransitions(now);
        EXPECT_EQ(Colour(slot) >> 24, alpha) << now;
    }
    AdvanceTransitions(1000);
    EXPECT_TRUE(IsTransitionFinished(slot));
    EXPECT_NE(g_State.slots[slot]->flags & kDead, 0u);
    EXPECT_EQ(g_State.records[0].transition, nullptr) << "its records draw with their own values again";
    SetTransition(slot);
    EXPECT_EQ(g_State.transition, nullptr) << "a dead transition is not made current";

    const int32_t kept = CreateTransition(Alpha(kKeepRender));
    AdvanceTransitions(2000);
    EXPECT_EQ(g_State.slots[kept]->flags & kDead, 0u);
    EXPECT_EQ(Colour(kept) >> 24, 254u) << "the final value stays";
}

TEST_F(Transitions, ReverseSwingsBackAndForthAndRevertStartsAgain)
{
    const int32_t reverse = CreateTransition(Alpha(kAlphaReverse));
    const int32_t revert = CreateTransition(Alpha(kAlphaRevert));
    AdvanceTransitions(250);
    EXPECT_FLOAT_EQ(Progress(reverse, kChAlpha), 0.25f);
    AdvanceTransitions(1000);
    AdvanceTransitions(1250);
    // The second cycle began at 1000 and is a quarter through at 1250; run backwards, that is 1 -
    // 0.25 = 0.75.
    EXPECT_FLOAT_EQ(Progress(reverse, kChAlpha), 0.75f) << "the second cycle runs back from 1";
    EXPECT_FLOAT_EQ(Progress(revert, kChAlpha), 0.25f) << "restarted at 1000";
    AdvanceTransitions(50000);
    EXPECT_FALSE(IsTransitionFinished(reverse));
    EXPECT_FALSE(IsTransitionFinished(revert));
}

TEST_F(Transitions, PauseFreezesAndResumeGoesOnWhereItStopped)
{
    const int32_t slot = CreateTransition(Alpha());
    AdvanceTransitions(400);
    PauseTransition(slot, 400);
    AdvanceTransitions(5400);
    EXPECT_FLOAT_EQ(Progress(slot, kChAlpha), 0.4f);
    // Resuming leaves out the 5000 milliseconds of the pause, so at 5600 the fade stands at 600 of
    // 1000. Were the second resume counted, the progress would no longer be 0.6.
    ResumeTransition(slot, 5400);
    ResumeTransition(slot, 6000); // not paused: nothing changes
    AdvanceTransitions(5600);
    EXPECT_FLOAT_EQ(Progress(slot, kChAlpha), 0.6f);
}

TEST_F(Transitions, AChannelIsNotAppliedBeforeItsStart)
{
    auto t = Channel(kColor, kChColor, 1000, 100);
    t->startColor = 0xFF000000u;
    t->endColor = 0xFF0000FFu;
    const int32_t slot = CreateTransition(std::move(t));
    AdvanceTransitions(500);
    // Progress 0 would give the black start colour, so white shows that the channel is left out
    // altogether until its start at 1000.
    EXPECT_EQ(Colour(slot), 0xFFFFFFFFu);
    AdvanceTransitions(1050);
    EXPECT_NE(Colour(slot), 0xFFFFFFFFu);
}

TEST_F(Transitions, ChangesMergeFromTheCurrentValueAndCancellationsFreeTheSlot)
{
    auto t = Channel(kDesat | kSrcDesat, kChDesat, 0, 1000);
    t->startDesat = 0;
    t->endDesat = 200;
    const int32_t slot = CreateTransition(std::move(t));
    AdvanceTransitions(250);
    // Without kSrcDesat the change starts from the value the channel has when it is merged. At 500
    // that is 100, and at 1000, half of the change's own 1000 milliseconds, it is 50.
    auto change = Channel(kDesat, kChDesat, 500, 1000);
    change->endDesat = 0;
    ChangeTransition(std::move(change), slot);
    ChangeTransition(Channel(kDesat, kChDesat, 0, 0), 77); // an empty slot frees the record
    AdvanceTransitions(500);                               // merged here, where the channel stands at 100
    AdvanceTransitions(1000);
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t desaturation = 0;
    KSL::Box box, clip;
    float angle = 0;
    ApplyTransition(*g_State.slots[slot], colour, desaturation, box, clip, angle);
    EXPECT_EQ(desaturation, 50) << "from 100, where it stood, towards 0";

    const int32_t before = CountFreeTransitions();
    DrawRecord record;
    record.transition = g_State.slots[slot].get();
    g_State.records.push_back(record);
    // The next advance frees the slot and also clears the pointers that records hold, so a record
    // made earlier is not left with a freed transition.
    CancelTransition(slot);
    EXPECT_TRUE(g_State.slots[slot]) << "carried out at the next advance";
    AdvanceTransitions(1100);
    EXPECT_FALSE(g_State.slots[slot]);
    EXPECT_EQ(g_State.records[0].transition, nullptr);
    EXPECT_EQ(CountFreeTransitions(), before + 1) << "the hint goes back to slot 1";
    EXPECT_EQ(g_State.highWater, 0);
}

TEST_F(Transitions, SlotsCountFromTheHintAndOnlyCancellingFreesOne)
{
    for (int i = 0; i < 10; ++i)
        CreateTransition(Alpha());
    EXPECT_EQ(CountFreeTransitions(), 2037);
    // 0 is the answer when no slot is free and is no slot itself, which leaves 2047 to hand out.
    while (CreateTransition(Alpha()) != 0) {}
    EXPECT_EQ(CountFreeTransitions(), 0);
    AdvanceTransitions(5000); // every one has ended and died
    EXPECT_EQ(CreateTransition(Alpha()), 0) << "the dead keep their slots";
    EXPECT_TRUE(IsTransitionFinished(1)) << "slot 1 still answers for its own transition";
    CancelTransition(1);
    AdvanceTransitions(5001);
    EXPECT_EQ(CreateTransition(Alpha()), 1);
    // Its time, 0 to 1000, is long past at 5001, but no advance has run since it was created, and
    // an advance is what marks a transition as finished.
    EXPECT_FALSE(IsTransitionFinished(1)) << "a new transition in the freed slot";
    EXPECT_FALSE(GetTransitionRect(0, 0, *std::make_unique<KSL::Box>()));
}

TEST_F(Transitions, RectanglesMoveTheBoxAndItsClip)
{
    auto t = Channel(kRect | kTransRect, kChRect, 0, 1000);
    t->referenceBox = t->startBox = {{0, 0}, {100, 100}};
    t->endBox = {{100, 0}, {300, 200}};
    const int32_t slot = CreateTransition(std::move(t));
    KSL::Box rect;
    // Works the rectangle out from the time passed in, so no advance is needed; ApplyTransition
    // below goes by the stored progress and does need one.
    ASSERT_TRUE(GetTransitionRect(slot, 500, rect));
    EXPECT_EQ(rect, (KSL::Box{{50, 0}, {200, 150}}));
    AdvanceTransitions(500);
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t desaturation = 0;
    KSL::Box box{{10, 10}, {20, 20}}, clip{{0, 0}, {100, 100}};
    float angle = 0;
    ApplyTransition(*g_State.slots[slot], colour, desaturation, box, clip, angle);
    // The 100-pixel reference box is now 150 pixels wide from x 50, a scale of 1.5: x 10 goes to
    // 50 + 15 = 65 and x 20 to 80.
    EXPECT_EQ(box, (KSL::Box{{65, 15}, {80, 30}})) << "mapped from the reference box";
    EXPECT_EQ(clip, (KSL::Box{{50, 0}, {200, 150}}));
}

// The parameter tables, read from a script state.
class TransitionTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        uitest::OpenGeometry(L);
        // Start times are built on this clock: 100 plus a delay of 10 gives the 110 checked below.
        Run("function RealTime() return 100 end");
    }
    void TearDown() override { lua_close(L); }
    void Run(const char* text) { ASSERT_EQ(luaL_dostring(L, text), 0) << lua_tostring(L, -1); }
    // The table the script text assigns, read in a protected call; empty with the error text when
    // reading raised.
    std::unique_ptr<TransitionRecord> Read(const char* table, bool requireRect, std::string* error = nullptr)
    {
        Run((std::string("params = ") + table).c_str());
        s_require = requireRect;
        // Emptied so that a read that raises answers null and not the record of an earlier read.
        s_record.reset();
        // Lua takes a plain function pointer, so the lambda cannot capture; its input and its
        // result pass through the static members.
        lua_pushcfunction(L, [](lua_State* state) {
            lua_getglobal(state, "params");
            s_record = KGE::ReadUilTransitionParams(state, -1, s_require);
            return 0;
        });
        if (lua_pcall(L, 0, 0, 0) != 0 && error)
            *error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return std::move(s_record);
    }

    static inline std::unique_ptr<TransitionRecord> s_record;
    static inline bool s_require = false;
    lua_State* L = nullptr;
};

TEST_F(TransitionTables, TimesAndDelaysFallBackToTheirDefaults)
{
    auto t = Read("{time = 500, alphaTime = 100, delay = 10, fadeIn = true, alpha = 10}", true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->durations[kChAlpha], 100u);
    // alphaTime replaces time for the alpha channel alone.
    for (int channel : {kChColor, kChDesat, kChRect, kChRect2, kChAngle, kChAngle2})
        EXPECT_EQ(t->durations[channel], 500u);
    for (uint32_t start : t->startTimes)
        EXPECT_EQ(start, 110u);
    EXPECT_EQ(t->flags & (kAlpha | kSrcAlpha), kAlpha | kSrcAlpha);
    EXPECT_EQ(t->startAlpha, 0);
    EXPECT_EQ(t->endAlpha, 255) << "fadeIn wins over alpha";
}

TEST_F(TransitionTables, RectangleKeysAreCheckedAsTheCallsRequire)
{
    std::string error;
    EXPECT_FALSE(Read("{srcrect = box(0, 0, 1, 1)}", true, &error));
    EXPECT_NE(error.find("'srcrect' without 'rect'"), std::string::npos) << error;
    EXPECT_TRUE(Read("{srcrect = box(0, 0, 1, 1)}", false)) << "a change may leave the rect out";
    EXPECT_FALSE(Read("{transrect2 = box(0, 0, 1, 1)}", true, &error));
    // The message names rect2 and destrect2 although the table held transrect2.
    EXPECT_NE(error.find("'rect2' without 'destrect2'"), std::string::npos) << error;
    EXPECT_FALSE(Read("{rect = 5}", true, &error));
    EXPECT_NE(error.find("'box' expected"), std::string::npos) << error;
    auto t =
        Read("{rect = box(1, 2, 3, 4), transrect = box(0, 0, 10, 10), rectReverse = true, keeprender = true}", true);
    ASSERT_TRUE(t);
    // Compared whole and not through a mask, so a flag set without being asked for would fail
    // here.
    EXPECT_EQ(t->flags, kRect | kTransRect | kRectReverse | kKeepRender);
    // Without srcrect, rect serves both as the reference and as the start, so the move begins with
    // the box in place.
    EXPECT_EQ(t->startBox, t->referenceBox);
}

} // namespace
