/*
 * Runs small Lua chunks and compares what the script error reports write to the captured console,
 * then checks how console lines reach the log and how terminal calls made on the render thread are
 * deferred. The report tests load each chunk under a chosen name, run it and look for that name
 * with a line number in the console text. Capture has to start before the chunk runs, so the
 * fixture does it during setup.
 */
#include <cstring>

#include "KGE/lua/luaConsole.h"
#include "platform/sys/sysThread.h"
#include "ScriptStateFixture.h"
#include "support/LogCapture.h"

namespace {

class ScriptReports : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        CaptureConsole();
    }
};

TEST_F(ScriptReports, AssertReportsAndReturnsNothing)
{
    const char* chunk = "x = 1\nresult = assert(false, 'it is 50% off')\n";
    // The leading "=" makes Lua use the rest of the chunk name verbatim, which is why the dump
    // reads "checks(2)" for the assert on the second line.
    ASSERT_EQ(luaL_loadbuffer(L, chunk, std::strlen(chunk), "=checks"), 0);
    // A zero result shows that the failed assert does not raise: the chunk runs on and `result`
    // receives nil.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(Eval("result"), "nil");
    EXPECT_EQ(ConsoleText(), "Assert failed|it is 50% off|......... Dumping stack .........|"
                             "checks(2)   <--- Assertion failed here|........ End of stack dump .......");
    EXPECT_EQ(Eval("select('#', assert(1))"), "0");
    // Only a call with no argument at all raises, and `select(2, ...)` picks the message out of
    // what pcall returns.
    EXPECT_EQ(Eval("select(2, pcall(assert))"), "bad argument #1 to '?' (value expected)");
}

TEST_F(ScriptReports, PrintErrorNamesTheCaller)
{
    const char* chunk = "function Caller()\n  printerror('broken here')\nend\nCaller()\n";
    ASSERT_EQ(luaL_loadbuffer(L, chunk, std::strlen(chunk), "=report"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(ConsoleText().find("report(2): function 'Caller' - broken here"), std::string::npos) << ConsoleText();
    Run("printerror()");
    EXPECT_NE(ConsoleText().find("-- no error message given --"), std::string::npos);
}

// A function handed to `pcall` is named by its global and placed at the script line that called
// `pcall`, not named `pcall`; called by a name, it keeps that name.
TEST_F(ScriptReports, ArgumentErrorsNameTheFunctionAlsoWhenAnotherOneRunsIt)
{
    lua_register(L, "Refuses", [](lua_State* state) {
        KGE::LuaReportError(state, "wrong argument", 1);
        return 0;
    });
    const char* chunk = "local alias = Refuses\n"
                        "pcall(Refuses, 5)\n"
                        "alias(6)\n";
    ASSERT_EQ(luaL_loadbuffer(L, chunk, std::strlen(chunk), "=handed"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    const std::string text = ConsoleText();
    EXPECT_NE(text.find("handed(2): function 'Refuses' - wrong argument"), std::string::npos) << text;
    EXPECT_NE(text.find("handed(3): function 'alias' - wrong argument"), std::string::npos) << text;
    EXPECT_EQ(text.find("'pcall'"), std::string::npos) << text;
}

TEST_F(ScriptStateTest, ConsoleLogLinesMoveTheScriptPositionToTheFront)
{
    testsupport::LogCapture log("console-log-form");
    KSL::Debug::EnableCategory("Console", true);
    CaptureConsole();
    KGE::ConsoleLog("Error in data/x.lua:12: went wrong");
    KGE::ConsoleLog("no reference here");
    std::string text = log.Text();
    // The reference is cut from the middle of the text and `:12` becomes `(12)`, while the colon
    // after it stays behind.
    EXPECT_NE(text.find("data/x.lua(12)Error in : went wrong"), std::string::npos) << text;
    EXPECT_NE(text.find("no reference here"), std::string::npos);
}

} // namespace

namespace {

TEST_F(ScriptStateTest, TerminalCallsFromTheRenderThreadWaitForTheScriptThread)
{
    Run("calls = '' terminal = {Ping = function() calls = calls .. 'ping;' end}");
    // Marking the test's own thread as the render thread exercises the queue without starting a
    // second one.
    KGE::Game::SetRenderThreadId(plat::CurrentThreadId());
    KGE::Game::CallTerminalFunction("Ping");
    EXPECT_EQ(Eval("calls"), "");
    KGE::Game::RunQueuedTerminalCalls();
    EXPECT_EQ(Eval("calls"), "ping;");
    // With the id back at 0 this thread no longer matches, so the next call runs at once and adds
    // its ping without the queue being run.
    KGE::Game::SetRenderThreadId(0);
    KGE::Game::CallTerminalFunction("Ping");
    EXPECT_EQ(Eval("calls"), "ping;ping;");
}

} // namespace
