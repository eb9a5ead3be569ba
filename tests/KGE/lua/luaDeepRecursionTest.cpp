// Recursion that never ends is a script error, however the script recurses: through protected
// calls, coroutines or plain calls, the error comes back to the script and the state goes on.
#include "ScriptStateFixture.h"

namespace {

TEST_F(ScriptStateTest, EndlessRecursionIsAScriptError)
{
    for (const char* recursion : {
             "local function f() return pcall(f) end return f()",
             "local function f() return xpcall(f, function(e) return e end) end return f()",
             "local function f() return coroutine.wrap(f)() end return f()",
             "local function f() return coroutine.resume(coroutine.create(f)) end return f()",
             "local function f() return coroutine.wrap(function() return pcall(f) end)() end return f()",
             "local function f() return pcall(coroutine.resume, coroutine.create(f)) end return f()",
             "local function f() return f() + 1 end return f()",
             "local function f() return tostring(setmetatable({}, {__tostring = f})) end return f()",
         }) {
        SCOPED_TRACE(recursion);
        // The error is the last value: a protected call's message, each level's status before it.
        const std::string script =
            std::string("(function() local r = {pcall(function() ") + recursion + " end)} return r[#r] end)()";
        EXPECT_NE(Eval(script.c_str()).find("stack overflow"), std::string::npos);
        EXPECT_EQ(Eval("1 + 1"), "2");
    }
}

} // namespace
