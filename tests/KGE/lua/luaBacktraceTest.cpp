/*
 * Checks the record of executed Lua lines and the crash report sections written from it. Scripts
 * turn recording on from within by calling SetBacktraceHook(), and tests turn it off with
 * debug.sethook() before asking for a dump, so that the dumping call is not recorded itself.
 * LuaBacktraceAdd puts in entries without running a script. LuaBacktraceDump returns text to Lua,
 * while the crash functions write to a log, which LogCapture must be watching before they are
 * called.
 */
#include "ScriptFilesFixture.h"

#include "KGE/lua/debug/luaBacktrace.h"
#include "KGE/lua/math/luaPoint.h"
#include "support/LogCapture.h"

namespace {

class Backtrace : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        KGE::LuaRegisterBacktrace();
        std::filesystem::create_directories("AppData/scripts/global");
        // The first line ends in \r\n and the others in \n, so the line numbers hold only if both
        // endings count as one line break.
        WriteFile("AppData/scripts/steps.lua", "SetBacktraceHook()\r\nlocal a = 1\nlocal b = 2\n");
        WriteFile("AppData/scripts/global/lualib.lua", "SetBacktraceHook()\nlocal hidden = 1\n");
    }
    void TearDown() override
    {
        // The source is set without a lua_State, so the function installed by CrashSections would
        // otherwise stay in force for later tests.
        KGE::LuaSetRealmNameSource(nullptr);
        ScriptFilesTest::TearDown();
    }
};

TEST_F(Backtrace, RecordsAndResolvesLines)
{
    // The hook set inside steps.lua stays on after dofile returns, so lines of this calling chunk
    // are recorded after those of the script.
    Run("dofile('AppData/scripts/steps.lua')\nlocal c = 3\ndebug.sethook()");
    std::string dump = Eval("LuaBacktraceDump(4)");
    // The path is shown as the operating system names it, so only the ends are compared.
    EXPECT_NE(dump.find("steps.lua(2): local a = 1\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("steps.lua(3): local b = 2\r\n"), std::string::npos) << dump;
    const std::string chunk = "[Inline source] dofile('AppData/scripts/steps.lua')\nlocal c = 3\ndebug.sethook()\r\n";
    EXPECT_NE(dump.find(chunk), std::string::npos) << dump;
    // A count of 0 still gives the newest entry. Code that came from no file is shown by the whole
    // text of its chunk.
    EXPECT_EQ(Eval("LuaBacktraceDump(0)"), chunk);

    Run("dofile('AppData/scripts/global/lualib.lua') debug.sethook()");
    EXPECT_EQ(Eval("LuaBacktraceDump(2):find('hidden')"), "nil"); // recorded, never shown

    // The script has three lines, so 40 lies past its end; the entry is accepted and the mismatch
    // shows only in the dump.
    KGE::LuaBacktraceAdd("@AppData/scripts/steps.lua", 40);
    EXPECT_NE(Eval("LuaBacktraceDump(1)").find("steps.lua(40): [Line number outside of file range]"),
              std::string::npos);
    KGE::LuaBacktraceAdd("@AppData/scripts/gone.lua", 1);
    EXPECT_EQ(Eval("LuaBacktraceDump(1)"), "AppData/scripts/gone.lua: [File open error]\r\n");
}

TEST_F(Backtrace, RingKeepsTheLastThousandLines)
{
    for (int i = 1; i <= 1200; ++i)
        KGE::LuaBacktraceAdd("=chunk", i);
    Run("all = LuaBacktraceDump(5000)");
    // gsub's second result is its number of replacements, and each entry ends in one \r\n, so this
    // counts entries: 1200 were added and 5000 asked for, but 1000 are left.
    EXPECT_EQ(Eval("select(2, all:gsub('\\r\\n', ''))"), "1000");
    // The ring copies the source name: a collected chunk leaves no dangling text behind.
    Run("loadstring('SetBacktraceHook()\\nlocal x = 1')() debug.sethook() collectgarbage()");
    EXPECT_EQ(Eval("LuaBacktraceDump(1)"), "[Inline source] SetBacktraceHook()\nlocal x = 1\r\n");
    Run("LuaBacktraceDump('x')"); // reported, not raised
    EXPECT_EQ(Eval("select('#', LuaBacktraceDump())"), "0");
}

// A long line run over and over is shown by its beginning in each entry: the ring keeps no copy of
// the whole line per entry.
TEST_F(Backtrace, LongLinesAreShownByTheirBeginning)
{
    const std::string longLine = "local s = '" + std::string(200000, 'x') + "'";
    WriteFile("AppData/scripts/long.lua", "SetBacktraceHook()\nfor i = 1, 1000 do\n" + longLine + "\nend\n");
    Run("dofile('AppData/scripts/long.lua') debug.sethook()");
    const std::string dump = Eval("LuaBacktraceDump(1000)");
    // The first 256 characters are the 11 of "local s = '" and 245 of the x's.
    const std::string shown = "long.lua(3): " + longLine.substr(0, 256) + "...\r\n";
    EXPECT_NE(dump.find(shown), std::string::npos) << dump.substr(0, 1000);
    EXPECT_LT(dump.size(), size_t{1000} * 512);
    // A short line is shown whole.
    EXPECT_NE(dump.find("long.lua(2): for i = 1, 1000 do\r\n"), std::string::npos);
}

TEST_F(Backtrace, CrashSections)
{
    testsupport::LogCapture log("lua_backtrace");
    KGE::LuaBacktraceAdd("@AppData/scripts/never-read.lua", 7);
    // Called before a name source is set, to get the text for no session; the second call then
    // finds the name.
    KGE::LuaCrashReportRealm();
    KGE::LuaSetRealmNameSource([]() -> const char* { return "Valley"; });
    KGE::LuaCrashReportRealm();
    std::string text = log.Text();
    EXPECT_NE(text.find("\r\nRealm folder:\r\n(no game session started?)"), std::string::npos);
    EXPECT_NE(text.find("\r\nRealm folder:\r\nValley"), std::string::npos);
    EXPECT_NE(text.find("AppData/scripts/never-read.lua(7)"), std::string::npos); // no file read in a crash
    // Unlike the list of positions, the last line is looked up in its file, which does not exist
    // here.
    EXPECT_STREQ(KGE::LuaCrashReportLastLine(), "AppData/scripts/never-read.lua: [File open error]");
}

TEST_F(Backtrace, StackDumpStopsAtRecursion)
{
    testsupport::LogCapture log("lua_stack_dump");
    KGE::LuaRegisterPoint(L);
    // Both tables contain themselves, so the dump can end only by recognising the recursion or by
    // its depth limit; the log must show both.
    Run("t = {} t.ui = t self = {} self.again = self");
    lua_getglobal(L, "t");
    lua_getglobal(L, "self");
    // Run must leave the stack as it found it: the values pushed around these calls are expected
    // at positions 1 to 5, and the numbered checks below rely on that.
    Run("secret = 'hunter2'");
    lua_pushstring(L, "hunter2");
    lua_pushstring(L, "");
    Run("p = point(1, 2)");
    lua_getglobal(L, "p");
    KGE::LuaCrashReportStack(L);
    std::string text = log.Text();
    EXPECT_NE(text.find("Lua stack contains 5 items:"), std::string::npos);
    EXPECT_NE(text.find("\t (a known recursive object)"), std::string::npos);
    EXPECT_NE(text.find(std::string(10, '\t') + " -- STACK TOO DEEP --"), std::string::npos);
    // A string with content is logged by its length only, here 7, so that its text does not get
    // into the report.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("#3 String (7)"), std::string::npos);
    EXPECT_NE(text.find("#4 String (0) ''"), std::string::npos);
    EXPECT_NE(text.find("#5 Point2D: (1, 2)"), std::string::npos);
    lua_settop(L, 0);
}

} // namespace
