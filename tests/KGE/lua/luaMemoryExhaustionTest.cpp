// A script that takes all the memory its heap may have gets a script error, whatever it fills the
// heap with; once the values are dropped the state goes on.
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KSL/core/crDebug.h"
#include "ScriptStateFixture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class MemoryExhaustionTest : public ScriptStateTest {
protected:
    // Filling the heap takes the script seconds under the thread sanitizer on a busy machine, past
    // the watchdog's usual limit, which would stop the fill before the memory ran out: the limit is
    // raised for it, as a game maker would for such work.
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        SetHeapLimit(int(KGE::kLuaPoolSize >> 20));
        m_watchdog = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
        ASSERT_NE(m_watchdog, nullptr);
        m_usualSeconds = m_watchdog->GetValue();
        m_watchdog->SetValue(600);
    }
    void TearDown() override
    {
        if (m_watchdog)
            m_watchdog->SetValue(m_usualSeconds);
        SetHeapLimit(1024);
        ScriptStateTest::TearDown();
    }
    void SetHeapLimit(int mebibytes)
    {
        KGE::LuaVar* limit = KGE::LuaVar::Find("config.LuaHeapLimitMb");
        ASSERT_NE(limit, nullptr);
        lua_pushinteger(L, mebibytes);
        ASSERT_TRUE(KGE::SetFromLua(*limit, L, -1));
        lua_pop(L, 1);
    }

    KGE::LuaInt* m_watchdog = nullptr;
    int32_t m_usualSeconds = 0;
};

TEST_F(MemoryExhaustionTest, FillingTheHeapIsAScriptError)
{
    for (const char* fill : {
             "for i = 1, 100000000 do kept[i] = coroutine.create(function() end) end",
             "for i = 1, 100000000 do local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) kept[i] = co end",
             "for i = 1, 100000000 do kept[i] = {i} end",
             "local s = 'x' for i = 1, 40 do s = s .. s kept[i] = s end",
         }) {
        SCOPED_TRACE(fill);
        // What the fill kept is garbage once the call has failed; the globals exist beforehand.
        const std::string script = std::string("ok, message = 0, 0 ok, message = pcall(function() local kept = {} ") +
                                   fill + " end) collectgarbage()";
        Run(script.c_str());
        EXPECT_EQ(Eval("ok"), "false");
        EXPECT_EQ(Eval("message"), "not enough memory");
        EXPECT_EQ(Eval("#string.rep('ab', 1000)"), "2000");
    }
}

// With the pause a script may choose, a heap mostly live at the end of a cycle sets the collector's
// next goal beyond the heap's limit. Once those values are dropped, short-lived ones fill the heap
// before the goal is met; the allocation that fails starts the collector, so that the script's later
// tries find room again instead of failing for the rest of the session.
TEST_F(MemoryExhaustionTest, AFailedAllocationStartsTheCollector)
{
    Run("collectgarbage('setpause', 200) big = {} for i = 1, 150 do big[i] = string.rep('x', 1000000) .. i end "
        "collectgarbage() big = nil");
    int tries = 0;
    bool done = false;
    while (!done && tries++ < 30)
        done = luaL_dostring(L, "for i = 1, 10000000 do local t = {} end") == 0;
    lua_settop(L, 0);
    EXPECT_TRUE(done) << "the collector never caught up";
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 64 * 1024) << "kilobytes";
}

// Memory that runs out in an engine call outside a protected call goes to the fatal-message hook,
// which in the game shows it and ends the program without the exit handlers (they would wait for
// the frame builder); the core's own exit is never reached.
TEST_F(MemoryExhaustionTest, AnErrorOutsideProtectionEndsThroughTheFatalMessageHook)
{
    static std::string s_message;
    const KSL::Debug::MessageHook previous = KSL::Debug::SetMessageHook([](const char* text, const char*, int) {
        s_message = text;
        throw std::runtime_error("ended");
    });
    EXPECT_THROW(lua_newuserdata(L, size_t(2) << 30), std::runtime_error);
    KSL::Debug::SetMessageHook(previous);
    EXPECT_NE(s_message.find("Script error outside a protected call: not enough memory"), std::string::npos)
        << s_message;
}

// A script call that ran out of memory behind its own pcall leaves garbage once it is over; the
// engine's next call outside protection finds the room. It once ran out of memory and ended the game.
TEST_F(MemoryExhaustionTest, WhatAFailedCallLeftIsCollectedBeforeTheEngineGoesOn)
{
    static bool s_ended = false;
    s_ended = false;
    const KSL::Debug::MessageHook previous = KSL::Debug::SetMessageHook([](const char*, const char*, int) {
        s_ended = true;
        throw std::runtime_error("ended");
    });
    // Values with finalizers keep their memory until the cycle after the one that finalizes them.
    for (const char* fill : {
             "for i = 1, 100000000 do kept[i] = coroutine.create(function() end) end",
             "local base = newproxy(true) getmetatable(base).__gc = function() finalized = finalized + 1 end "
             "for i = 1, 100000000 do kept[i] = newproxy(base) end",
             "for i = 1, 100000000 do local p = newproxy(true) getmetatable(p).__gc = function() finalized = finalized + 1 end "
             "kept[i] = p end",
         }) {
        SCOPED_TRACE(fill);
        Run("finalized = 0");
        const std::string script = std::string("pcall(function() local kept = {} ") + fill + " end)";
        EXPECT_TRUE(KGE::LuaDoString(L, script.c_str()));
        EXPECT_NO_THROW(lua_newuserdata(L, size_t(64) << 20));
        EXPECT_FALSE(s_ended);
        lua_settop(L, 0);
        Run("collectgarbage()");
    }
    KSL::Debug::SetMessageHook(previous);
}

// A heap the collections after the failed call leave full of what the scripts keep can run no script
// again: that is said once, through the fatal-message hook, and a host whose hook returns keeps its state.
TEST_F(MemoryExhaustionTest, AHeapTheScriptsKeepFullIsSaidOnceThroughTheFatalHook)
{
    static std::vector<std::string> s_messages;
    s_messages.clear();
    const KSL::Debug::MessageHook previous =
        KSL::Debug::SetMessageHook([](const char* text, const char*, int) { s_messages.emplace_back(text); });
    KGE::LuaDoString(L, "kept = {} "
                        "pcall(function() for i = 1, 100000000 do kept[#kept + 1] = string.rep('x', 65536) .. i end end) "
                        "pcall(function() for i = 1, 100000000 do chain = {chain} end end)");
    KSL::Debug::SetMessageHook(previous);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find("The script heap is full of values the scripts keep"), std::string::npos);
    EXPECT_EQ(KGE::g_pLuaState, L);
}

// The fatal-message hook translates what it shows, and translating calls scripts. With the heap full,
// a call into the state from there ran out of memory again outside protection and panicked again,
// until the stack overflowed: the state is out of reach once it has panicked, and the engine's
// translation call runs every step that needs memory protected.
TEST_F(MemoryExhaustionTest, APanicIsReportedOnceAndNothingCallsTheStateAgain)
{
    // Large blocks first, then small ones, until not even a small table fits.
    Run("Echo = function(text) return text end kept = {} "
        "pcall(function() for i = 1, 100000000 do kept[#kept + 1] = string.rep('x', 65536) .. i end end) "
        "pcall(function() for i = 1, 100000000 do chain = {chain} end end)");
    EXPECT_TRUE(KGE::LuaEvalCallString("untranslated", "Echo", std::string(1 << 20, 'x')) == "untranslated");

    static int s_messages = 0;
    static std::string s_translated;
    s_messages = 0;
    const KSL::Debug::MessageHook previous = KSL::Debug::SetMessageHook([](const char*, const char*, int) {
        ++s_messages;
        s_translated = KGE::LuaEvalCallString("untranslated", "Echo", std::string(1 << 20, 'y'));
        throw std::runtime_error("ended");
    });
    EXPECT_THROW(lua_newuserdata(L, size_t(1) << 20), std::runtime_error);
    KSL::Debug::SetMessageHook(previous);
    EXPECT_EQ(s_messages, 1);
    EXPECT_EQ(s_translated, "untranslated");
    EXPECT_EQ(KGE::g_pLuaState, nullptr);
    KGE::g_pLuaState = L; // for the fixture's closing
}

} // namespace
