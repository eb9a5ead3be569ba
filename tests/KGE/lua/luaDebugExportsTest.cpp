/*
 * Calls the debug functions that LuaRegisterDebugFunctions adds to a script state and compares
 * what comes back as values, console text or log entries. The fixture registers them once the base
 * fixture has set up the state. The object reports come from callbacks installed from C++, so that
 * test sets and clears them itself.
 */
#include "ScriptStateFixture.h"

#include "KGE/lua/debug/luaDebugExports.h"
#include "support/LogCapture.h"

#include <cstring>

namespace {

class DebugExports : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterDebugFunctions(L);
    }
    // Stack texts quote the chunk name, and a leading '=' makes Lua use the rest as it stands:
    // "=dump" shows up as dump(2). Clearing the stack also drops a failed chunk's message.
    void RunChunk(const char* text, const char* chunkName)
    {
        if (luaL_loadbuffer(L, text, std::strlen(text), chunkName) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
};

TEST_F(DebugExports, ProcallReturnsSuccessAndEveryResult)
{
    CaptureConsole();
    Run("r = {procall(function(a, b) return a, b, a + b end, 1, 2)}");
    EXPECT_EQ(Eval("table.concat({tostring(r[1]), r[2], r[3], r[4]}, ',')"), "true,1,2,3");
    EXPECT_EQ(Eval("#r"), "4");
    Run("ok, message = procall(function() error('broken') end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("message").find("broken"), std::string::npos);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("broken"), std::string::npos);
    // Equal first and last positions mean one report, but with no report both would be npos, which
    // the next check rules out.
    EXPECT_EQ(console.find("--- Called from : ---"), console.rfind("--- Called from : ---")); // reported once
    EXPECT_NE(console.find("--- Called from : ---"), std::string::npos);
    Run("ok, message = pcall(procall)");
    EXPECT_NE(Eval("message").find("value expected"), std::string::npos);
}

TEST_F(DebugExports, StackTextOfTheCallingOrAnotherThread)
{
    RunChunk("function f()\n  return GetStack(0)\nend\ntext = f()\n", "=stacktest");
    EXPECT_EQ(Eval("text"), "C function caller(-1)\nstacktest(2)\nstacktest(4)\n");
    RunChunk("function f()\n  return GetStack(-5)\nend\ntext = f()\n", "=stacktest");
    EXPECT_EQ(Eval("text"), "C function caller(-1)\nstacktest(2)\nstacktest(4)\n"); // negative is 0
    RunChunk("co = coroutine.create(function()\n  coroutine.yield()\nend)\ncoroutine.resume(co)\n", "=co");
    EXPECT_EQ(Eval("GetStack(co, 1)"), "co(2)\n");
    // A level that is no number counts as 0, so the C function that level 1 skipped heads the list
    // again.
    EXPECT_EQ(Eval("GetStack(co, 'x')"), "C function caller(-1)\nco(2)\n");

    CaptureConsole();
    RunChunk("function g()\n  DumpStack(1)\nend\ng()\n", "=dump");
    EXPECT_EQ(ConsoleText(), "dump(2)|dump(4)");
}

TEST_F(DebugExports, TableSizes)
{
    CaptureConsole();
    EXPECT_EQ(Eval("table.concat({gettablesizes({1, 2, 3})}, ',')"), "44,3,1");
    // Three named keys take a hash part of 4; the list above has none and still counts 1.
    EXPECT_EQ(Eval("select(3, gettablesizes({a = 1, b = 2, c = 3}))"), "4"); // a power of two
    EXPECT_EQ(Eval("select('#', gettablesizes(5))"), "0");
    EXPECT_NE(ConsoleText().find("'table' expected, got 'number'"), std::string::npos);
}

TEST_F(DebugExports, DebugPrintWritesTheTextUnformatted)
{
    testsupport::LogCapture log("DebugPrint");
    Run("DebugPrint('100%s done %d')");
    EXPECT_NE(log.Text().find("100%s done %d"), std::string::npos);
}

TEST_F(DebugExports, ObjectStatisticsComeFromTheObjectSubsystem)
{
    EXPECT_EQ(Eval("GameObjectStats()"), "");
    // Static, so the lambda can count without a capture; of the five calls run below, one reaches
    // the report.
    static int reports = 0;
    KGE::LuaSetObjectStatsSource([] { return std::string("12 objects"); });
    KGE::LuaSetObjectMemoryReport([] { ++reports; });
    EXPECT_EQ(Eval("GameObjectStats()"), "12 objects");
    Run("dbgReportObjectMemory() MemCheckpoint() AllocALot() DumpMemStats() dbgMemoryAllocationTest()");
    EXPECT_EQ(reports, 1);
    KGE::LuaSetObjectStatsSource(nullptr);
    KGE::LuaSetObjectMemoryReport(nullptr);
    EXPECT_EQ(Eval("type(IsErrorRaised())"), "boolean");
    EXPECT_EQ(Eval("type(IsDebuggerPresent())"), "boolean");
}

TEST_F(DebugExports, CrashEndsTheProcess)
{
    EXPECT_DEATH(Run("Crash()"), "");
}

} // namespace
