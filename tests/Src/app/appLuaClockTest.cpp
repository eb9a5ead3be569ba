// The script thread's clock against a clock the test moves by hand, with the sample game's clock
// scripts taking every step the session offers.
#include "Src/app/appLuaClock.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/session/objGameSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using KGE::GameSession;
using KGE::Game::LuaClockPass;

namespace {

class FakeClock final : public KGE::Game::ILuaClock {
public:
    uint32_t Now() override { return now; }
    void Sleep(uint32_t milliseconds) override
    {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    uint32_t now = 100000;
    std::vector<uint32_t> sleeps;
};

class LuaClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        const std::string script =
            std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/Data/KGE/Global/time.lua";
        ASSERT_EQ(luaL_dofile(KGE::g_pLuaState, script.c_str()), 0);
    }
    void TearDown() override { KGE::LuaCloseState(); }
};

} // namespace

TEST_F(LuaClock, StepsFollowTheTickClock)
{
    struct Case {
        int32_t behind;    // clock minus the session's last tick
        uint32_t expected; // the session's last tick afterwards, relative to now
        bool advanced;
    };
    const Case cases[] = {
        {0, 5, true},            // on time: to now + 5
        {30, 5, true},           // a little behind: to now + 5
        {50, 5, true},           // at the step: to now + 5
        {200, -150u + 5, true},  // behind: one step of 50 + 5
        {1000, -950u + 5, true}, // at the resync limit: still caught up step by step
        {3000, 5, true},         // a stall: the clock jumps to 50 before now, then to now + 5
        {-20, 20, false},        // ahead: sleeps the lead away, the session keeps its tick
    };
    for (const Case& c : cases) {
        FakeClock clock;
        GameSession session;
        session.SetLastTick(clock.now - static_cast<uint32_t>(c.behind));
        const uint32_t start = clock.now;
        EXPECT_EQ(LuaClockPass(session, clock, false, nullptr), c.advanced) << c.behind;
        EXPECT_EQ(session.GetLastTick() - start, c.expected) << c.behind;
    }
}

TEST_F(LuaClock, AStallIsNotPlayed)
{
    FakeClock clock;
    GameSession session;
    session.SetLastTick(clock.now);
    clock.now += 3000;
    LuaClockPass(session, clock, false, nullptr);
    // The game time covers the 50 ms before now and the 5 ms lead, not the three seconds.
    EXPECT_EQ(session.GetGameTime(), 55u);
    EXPECT_EQ(session.GetLastTick(), clock.now + 5);
}

TEST_F(LuaClock, CatchingUpNeverRunsAhead)
{
    FakeClock clock;
    GameSession session;
    session.SetLastTick(clock.now - 700);
    int passes = 0;
    while (static_cast<int32_t>(clock.now - session.GetLastTick()) > 0 && passes < 100) {
        const uint32_t before = session.GetLastTick();
        LuaClockPass(session, clock, false, nullptr);
        EXPECT_LE(session.GetLastTick() - before, 55u);
        EXPECT_LE(static_cast<int32_t>(session.GetLastTick() - clock.now), 5);
        ++passes;
    }
    EXPECT_EQ(passes, 13);
    // The next pass finds the session 5 ms ahead and sleeps it away.
    EXPECT_FALSE(LuaClockPass(session, clock, false, nullptr));
    EXPECT_EQ(clock.sleeps.back(), 5u);
}

TEST_F(LuaClock, InactiveWindowDoesNotPlayTheIdleTime)
{
    FakeClock clock;
    GameSession session;
    session.SetLastTick(clock.now);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(LuaClockPass(session, clock, true, [] { FAIL() << "no work while inactive"; }));
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(30, 100));
    EXPECT_EQ(session.GetGameTime(), 0u);
    // Active again: the session is on time, so the 3 seconds are not played.
    bool worked = false;
    EXPECT_TRUE(LuaClockPass(session, clock, false, [&] { worked = true; }));
    EXPECT_TRUE(worked);
    EXPECT_EQ(session.GetGameTime(), 5u);
}

TEST_F(LuaClock, PausedGameTimeStandsStill)
{
    FakeClock clock;
    GameSession session;
    session.SetLastTick(clock.now - 40);
    session.Time().gamePaused = 1;
    LuaClockPass(session, clock, false, nullptr);
    EXPECT_EQ(session.GetGameTime(), 0u);
    EXPECT_EQ(session.GetLastTick(), clock.now + 5);
}

#include "AppFixture.h"

namespace {

// The frame's script work comes only with a pass that advanced the session: not with an inactive
// pass, nor with one that slept a lead away; the frame is then served by the next advancing pass.
TEST_F(AppTest, FrameScriptWorkComesOnlyWithAPassThatAdvanced)
{
    Run("renders = 0 function RaiseSignal(name) if name == 'OnRender' then renders = renders + 1 end end");
    FakeClock clock;
    GameSession& session = *KGE::g_pGameSession;
    uint32_t presented = 0, seen = 0;
    const auto frames = [&] { return presented; };
    const auto pass = [&](bool inactive) {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::LuaThreadPass(session, clock, inactive, frames, seen);
    };
    session.SetLastTick(clock.now);
    presented = 1;
    pass(true);
    EXPECT_EQ(Eval("renders"), "0") << "inactive";
    session.SetLastTick(clock.now + 20);
    pass(false);
    EXPECT_EQ(Eval("renders"), "0") << "ahead";
    pass(false);
    EXPECT_EQ(Eval("renders"), "1");
    pass(false);
    EXPECT_EQ(Eval("renders"), "1") << "once per presented frame";
}

} // namespace
