/*
 * Checks how the engine calls into scripts and how their messages reach the console. Calls give a
 * success flag and log their error, while evaluations fall back to a default and log nothing.
 * Console lines wait in a queue while the console is absent or switched off, or when they come
 * from another thread, and appear at a later delivery. ConsoleText joins the lines shown so far
 * with a bar between them.
 */
#include "KGE/lua/luaCalls.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "ScriptStateFixture.h"

#include <chrono>
#include <future>

namespace {

class EngineCalls : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        CaptureConsole();
    }
};

TEST_F(EngineCalls, MissingFunctionsFailAndAreLogged)
{
    // The 3 marks the stack: a failed call must leave it with this one value, neither its error
    // nor a half-built call.
    lua_pushinteger(L, 3);
    EXPECT_FALSE(KGE::LuaCallFunction(L, "nosuchtable", "Update"));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_NE(ConsoleText().find("Update error: attempt to call a nil value"), std::string::npos) << ConsoleText();
    lua_pop(L, 1);
}

TEST_F(EngineCalls, ProtectedCallReportsScriptErrors)
{
    // The error value is a table, which has no text, so the log says "unknown". A null table name
    // means that the function is a global.
    Run("function Fails() error({}) end function Works() return 1 end");
    EXPECT_FALSE(KGE::LuaCallFunction(L, nullptr, "Fails"));
    EXPECT_NE(ConsoleText().find("Fails error: unknown"), std::string::npos) << ConsoleText();
    EXPECT_TRUE(KGE::LuaCallFunction(L, nullptr, "Works"));
}

TEST_F(EngineCalls, EvaluationsReturnTheirResultOrTheDefault)
{
    // Integers accept text that converts, hexadecimal included, and count true as 1. Strings are
    // stricter: the number 5 gives the default.
    EXPECT_EQ(KGE::LuaEvalInt(-1, "return '0x10'"), 16);
    EXPECT_EQ(KGE::LuaEvalInt(-1, "return %s", "true"), 1);
    EXPECT_EQ(KGE::LuaEvalInt(-1, "return nil"), -1);
    EXPECT_EQ(KGE::LuaEvalString("default", "return 5"), "default");
    EXPECT_EQ(KGE::LuaEvalString("default", "return 'text'"), "text");
    EXPECT_FLOAT_EQ(KGE::LuaEvalFloat(2.5f, "return 'x' +"), 2.5f);
    EXPECT_FLOAT_EQ(KGE::LuaEvalFloat(2.5f, "return '0.25'"), 0.25f);
    // Two thousand spaces are harmless to Lua, so the default here means that the formatted text
    // was refused for its length.
    std::string tooLong(2000, ' ');
    EXPECT_EQ(KGE::LuaEvalInt(-1, "%sreturn 3", tooLong.c_str()), -1);
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(EngineCalls, ConstantsAndScriptText)
{
    // The table is removed first, so setting a constant has to work without one.
    Run("const = nil");
    KGE::LuaSetConst(L, "Answer", 42);
    EXPECT_EQ(Eval("const.Answer"), "42");
    EXPECT_TRUE(KGE::LuaDoString(L, "doneText = 'yes'"));
    EXPECT_FALSE(KGE::LuaDoString(L, "error('broken')"));
    EXPECT_NE(ConsoleText().find("broken"), std::string::npos);
}

TEST_F(ScriptStateTest, ConsoleQueuesUntilItExists)
{
    KGE::ConsoleError("early error in data/x.lua:12: went wrong");
    KGE::ConsoleOutput("early output");
    CaptureConsole(); // delivers and drops what was queued
    Run("SetVar('LuaConsole', false)");
    KGE::ConsoleOutput("queued one");
    // Two lines, so that the delivery below also shows that their order is kept.
    KGE::ConsoleLog("queued two");
    EXPECT_EQ(ConsoleText(), "");
    Run("SetVar('LuaConsole', true)");
    KGE::FlushConsoleQueue();
    EXPECT_EQ(ConsoleText(), "queued one|queued two");
}

// A flagged category's lines, plain and error, logged on a thread while another holds the game
// lock: the logging thread never waits for that lock, and the holder shows both lines at its next
// delivery. A console whose own script logs into a shown category ends each delivery: what it
// logs waits for the next one.
TEST_F(ScriptStateTest, LogEchoesFromAnyThreadNeverWaitForTheGameLock)
{
    CaptureConsole();
    KGE::ConsoleInstallLogSinks();
    KSL::DebugCategory shown(KSL::DebugCategory::kToConsole | 1, "EchoTest");
    {
        KSL::ScopedLock game(KGE::g_GameLock);
        auto logger = std::async(std::launch::async, [&] {
            KSL_PRINTF(shown, "plain %d", 1);
            KSL_ERROR(shown, "broken %d", 2);
        });
        ASSERT_EQ(logger.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The logger has finished and nothing is shown yet: its lines were only queued, and the
        // flush by the lock's holder delivers them.
        EXPECT_EQ(ConsoleText(), "");
        KGE::FlushConsoleQueue();
    }
    EXPECT_EQ(ConsoleText(), "plain 1\n|[EchoTest Error] broken 2\n");

    lua_pushlightuserdata(L, &shown);
    // The closure keeps the bare address of the category, so EchoLine may run only while this
    // test's local is alive.
    lua_pushcclosure(
        L,
        [](lua_State* state) {
            auto* category = static_cast<KSL::DebugCategory*>(lua_touserdata(state, lua_upvalueindex(1)));
            KSL_PRINTF(*category, "%s", lua_tostring(state, 1));
            return 0;
        },
        1);
    lua_setglobal(L, "EchoLine");
    // Each line shown logs another one. A delivery that went on until the queue was empty would
    // never end.
    Run("consoleLines = {} UI.AddConsoleLog = function(text) table.insert(consoleLines, text) EchoLine('again') end");
    KSL_PRINTF(shown, "once");
    KGE::FlushConsoleQueue();
    EXPECT_EQ(ConsoleText(), "once\n");
    // The "again" of the first delivery is shown now, and showing it queues the next.
    KGE::FlushConsoleQueue();
    EXPECT_EQ(ConsoleText(), "once\n|again\n");
    KGE::ConsoleRemoveLogSinks();
}

} // namespace
