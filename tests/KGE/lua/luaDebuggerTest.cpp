/*
 * Drives the script debugger from end to end: breakpoints, step commands, conditions, ticks,
 * coroutine hooks and the start of the debugger script. The native hook calls
 * g_LuaDebugger:Break() at a stop; the Lua side notes the line in stops and passes the next entry
 * of actions to DebuggerStep. Tests therefore fill actions and add breakpoints first, run a small
 * named chunk, then compare the joined stops. Since stops gathers over a whole test, it has to be
 * emptied between runs that are compared separately.
 */
#include "ScriptStateFixture.h"

#include "KGE/lua/luaDebugger.h"
#include "support/LogCapture.h"

#include <cstring>

namespace {

// Lines:                    1                 2                         3                   4
constexpr char kFooScript[] = "local limit = 5\nlocal function callee()\n  local x = limit\n  return x\n"
                              //  5       6              7                    8               9
                              "end\nlocal a = 10\nlocal b = callee()\nlocal c = a + b\nreturn c\n";

// A debugger script that records the line of every stop and answers each stop with the next
// queued step command.
constexpr char kDebuggerScript[] = R"(
stops, actions, ticks = {}, {}, 0
g_LuaDebugger = {}
function g_LuaDebugger:Break()
  table.insert(stops, debug.getinfo(3, 'l').currentline)
  local action = table.remove(actions, 1)
  if action then DebuggerStep(action) end
end
function g_LuaDebugger:DebuggerTick() ticks = ticks + 1 end
conditionEnv = setmetatable({}, {__index = DebuggerIndex})
function Condition(text) return setfenv(loadstring(text), conditionEnv) end
)";

class Debugger : public ScriptStateTest {
protected:
    // The order matters: the debugger functions must be registered before the scripts that use
    // them run, and g_LuaDebugger is defined before the hook goes on. Each test then starts hooked
    // and with no breakpoints.
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterDebugger(L);
        KGE::LuaRegisterDebuggerTrace(L);
        Run(kDebuggerScript);
        Run("DebuggerClearBreakpoints() DebuggerSetHook()");
    }

    // Runs the test file under the chunk name the file loader gives "Data/Foo.lua"; the lines the
    // debugger stopped at, joined by ','.
    std::string RunFoo()
    {
        // Restoring the old top drops the error message a failed load or call leaves, so a failure
        // does not disturb later stack use.
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, kFooScript, std::strlen(kFooScript), "@data/foo.lua") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, top);
        return Eval("table.concat(stops, ',')");
    }
};

TEST_F(Debugger, StepsOverIntoAndOut)
{
    const struct {
        const char* breakpoint;
        const char* action;
        const char* stops;
    } cases[] = {
        {"7", "Step Over", "7,8"}, // capitals too; not inside the callee
        {"7", "step into", "7,3"},
        {"3", "step out", "3,8"}, // the first line after the return
        {"7", "step", "7"},       // no step mode: runs on
        {"7", "step over', 'step over", "7,8,9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Run("stops = {} DebuggerClearBreakpoints()");
        // The action is pasted between single quotes, so the last case closes the quote itself and
        // queues two commands: {'step over', 'step over'}, hence the stops 7, 8 and 9.
        Run((std::string("DebuggerAddBreakpoint('Data/Foo.lua', ") + c.breakpoint + ") actions = {'" + c.action + "'}")
                .c_str());
        EXPECT_EQ(RunFoo(), c.stops);
    }
}

TEST_F(Debugger, ConditionsSeeTheStoppedFunctionsLocalsAndUpvalues)
{
    // The capture covers the whole table of cases, as the failing condition is checked in the log
    // only after the loop.
    testsupport::LogCapture log("DebuggerConditions");
    const struct {
        int line;
        const char* condition;
        bool stops;
    } cases[] = {
        {8, "return a == 10 and b == 5", true},
        {8, "return 0", true}, // 0 is true
        {8, "return false", false},
        {8, "return nil", false},
        {4, "return x == 5 and limit == 5", true}, // a local and an upvalue of callee
        {4, "return a == nil", true},              // the caller's locals are out of scope
        {8, "return type(print) == 'function'", true},
        {8, "error('boom')", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        Run("stops = {} DebuggerClearBreakpoints()");
        // The long brackets let a condition hold quotes without escapes. The path differs in case
        // from the chunk name data/foo.lua and must still match it.
        Run((std::string("DebuggerAddBreakpoint('data/FOO.lua', ") + std::to_string(c.line) + ", Condition([[" +
             c.condition + "]]))")
                .c_str());
        EXPECT_EQ(RunFoo(), c.stops ? std::to_string(c.line) : "");
    }
    EXPECT_NE(log.Text().find("Condition error: "), std::string::npos);
    EXPECT_NE(log.Text().find("boom"), std::string::npos);
}

// A loop's control values are no names a condition sees, but the loop variable and every local
// after them are.
TEST_F(Debugger, ConditionsSeeLoopVariablesAndTheLocalsAfterALoop)
{
    // Lines:                 1                  2                    3                       4
    constexpr char kLoop[] = "local total = 0\nfor i = 1, 5 do\n  local square = i * i\n  total = total + square\n"
                             // 5     6                     7
                             "end\nlocal after = total\nreturn after\n";
    const struct {
        int line;
        const char* condition;
        const char* stops;
    } cases[] = {
        {4, "return i == 3", "4"},
        {4, "return square == 16 and total == 14", "4"},
        {7, "return after == 55", "7"},
        {4, "return i == 6", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        Run("stops = {} DebuggerClearBreakpoints()");
        Run((std::string("DebuggerAddBreakpoint('data/loop.lua', ") + std::to_string(c.line) + ", Condition([[" +
             c.condition + "]]))")
                .c_str());
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, kLoop, std::strlen(kLoop), "@data/loop.lua") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, top);
        EXPECT_EQ(Eval("table.concat(stops, ',')"), c.stops);
    }
}

TEST_F(Debugger, FirstBreakpointOnALineWins)
{
    Run("DebuggerAddBreakpoint('Data/Foo.lua', 8, Condition('return false'))");
    Run("DebuggerAddBreakpoint('Data/Foo.lua', 8)");
    EXPECT_EQ(RunFoo(), "");
    Run("DebuggerAddBreakpoint('Data/Other.lua', 8)"); // another file: no stop here
    Run("DebuggerAddBreakpoint(8)");                   // wrong count: never hit
    EXPECT_EQ(RunFoo(), "");
}

TEST_F(Debugger, BreakRequestsTicksAndHookRemoval)
{
    Run("DebuggerBreakExecution()");
    EXPECT_EQ(RunFoo(), "1"); // the request stops at the next line
    // Long enough for at least one tick; the exact number is left open.
    Run("for i = 1, 300000 do end");
    EXPECT_GE(std::stoi(Eval("ticks")), 1);
    Run("DebuggerAddBreakpoint('Data/Foo.lua', 6) DebuggerDone() stops = {}");
    EXPECT_EQ(RunFoo(), "");
}

TEST_F(Debugger, CoroutinesAreHookedOnRequest)
{
    CaptureConsole();
    // A new Lua thread inherits its creator's hook, so the hook comes off first; otherwise the
    // first coroutine would stop without asking. The breakpoint is added afterwards and stays set
    // for the second one.
    Run("DebuggerDone() DebuggerAddBreakpoint('CO', 2)");
    // The doubled backslashes leave \n for Lua to read, which gives loadstring three lines. The
    // body is run twice because a finished coroutine cannot be resumed.
    const char* body = "co = coroutine.create(loadstring('local a = 1\\nlocal b = 2\\nreturn b', '=co'))";
    Run(body);
    Run("coroutine.resume(co)");
    EXPECT_EQ(Eval("#stops"), "0");
    Run(body);
    Run("DebuggerSetHook(co) coroutine.resume(co)");
    EXPECT_EQ(Eval("table.concat(stops, ',')"), "2");
    Run("DebuggerSetHook(5)");
    EXPECT_NE(ConsoleText().find("Invalid parameter (thread expected)"), std::string::npos);
}

TEST_F(Debugger, ArgumentErrorsAndTraceFunctions)
{
    CaptureConsole();
    // Parentheses around a Lua call cut its results to exactly one value, so a call that returns
    // nothing reads as nil.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"DebuggerStep(1)", "false"},
        {"DebuggerStep('step over', 1)", "false"},
        {"DebuggerEnableHook(nil)", "false"},
        {"(DebuggerEnableHook(true))", "nil"},
        {"DebuggerAddBreakpoint('a.lua', 'x')", "false"},
        {"DebuggerGetTrace(coroutine.create(function() end))", ""},
        {"DebuggerGetTrace(1)", ""},
        {"DebuggerTracingEnabled()", "false"},
        {"DebuggerPostThreadYield()", "0"},
        {"(DebuggerPreThreadResume())", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 2"), std::string::npos);
}

TEST_F(Debugger, StartsTheDebuggerScriptWithTheFailingThread)
{
    Run("function startdebugger(thread) started = type(thread) return true end");
    EXPECT_TRUE(KGE::LuaStartDebugger(L));
    // On the main thread the script gets no thread; that it ran at all is shown by the true result
    // above.
    EXPECT_EQ(Eval("started"), "nil");
    // The new thread stays on L's stack during the call, which keeps it from being collected. The
    // top is compared afterwards because starting the debugger from another thread must leave
    // nothing on L.
    lua_State* thread = lua_newthread(L);
    const int top = lua_gettop(L);
    EXPECT_TRUE(KGE::LuaStartDebugger(thread));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Eval("started"), "thread");
    lua_pop(L, 1);
    Run("startdebugger = nil");
    EXPECT_FALSE(KGE::LuaStartDebugger(L));
}

} // namespace
