// Library calls whose cost the script chooses (the longest strings and patterns, the largest counts,
// a loop over a call that is expensive by itself), each made as the engine makes a call: every one
// answers, is refused with an error, or is stopped by the watchdog with its error at the script's
// line, and the state goes on. A stopped call is stopped within a few limits of the thread's own time
// from the moment the watchdog saw it over: the measure of the script thread's work, which neither the
// scheduler nor the watchdog's thread waiting to run stretches. Nothing here judges speed; the limit
// is its shortest, so the forms that never end are stopped soon.
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/math/luaGeometryExports.h"
#include "KGE/lua/math/luaPoint.h"
#include "ShortWatchdogFixture.h"
#include "support/LogCapture.h"

#include <cstdlib>
#include <string>

namespace {

class ChosenCosts : public ShortWatchdogTest {
protected:
    // Runs the text as the body of a function the engine calls; the error text, or "" on success.
    std::string CallAsEngine(const std::string& body)
    {
        const int top = lua_gettop(L);
        const std::string text = "return function()\n" + body + "\nend";
        if (luaL_loadbuffer(L, text.data(), text.size(), "=cost") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, top);
            return "";
        }
        const bool failed = KGE::LuaWatchedPcall(L, 0, 0, 0) != 0;
        std::string error = failed && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        // The log names a call that ran on for its limit after the watchdog saw it over; the judge
        // here is looser, since the call's own time after the stop still grows with what a busy
        // machine makes each of its page faults and cache misses cost: a stop that arrived at all
        // arrives within a few limits, one that never arrives runs on for good.
        const std::string log = m_log.Text();
        const size_t overran = log.find("before it could be stopped", m_logSeen);
        if (overran != std::string::npos) {
            const size_t saw = log.find("over its limit, ", overran);
            const double after = saw == std::string::npos ? 1e9 : std::atof(log.c_str() + saw + 16);
            EXPECT_LT(after, kStoppedWithinLimits) << log.substr(overran, 400);
        }
        m_logSeen = log.size();
        return error;
    }

    // In limits of one second of the thread's own time after the watchdog saw the call over.
    static constexpr double kStoppedWithinLimits = 5;

    testsupport::LogCapture m_log{"chosen-costs"};
    size_t m_logSeen = 0;
};

// The stop names the script's line and the function that runs it (the form's own, or one it defines).
constexpr const char* kStopped = "cost:2: the script ran for more than 1 s and was stopped in function <cost:";

// Forms that run for minutes or for good unless the watchdog stops them wherever the time goes: in
// one native call, or in native calls the script machine makes between few instructions.
TEST_F(ChosenCosts, CallsOfChosenCostAreStoppedAtTheScriptsLine)
{
    const char* forms[] = {
        // A plain search, asked for or taken for a pattern without special characters.
        "local s = ('a'):rep(2^23) return s:find(('a'):rep(2^20) .. 'b', 1, true)",
        "local s = ('a'):rep(2^23) return s:find(('a'):rep(2^20) .. 'b')",
        // The same inside a coroutine and inside a script's error handler.
        "local s = ('a'):rep(2^23) return coroutine.wrap(function() return s:find(('a'):rep(2^20) .. 'b', 1, true) end)()",
        "local s = ('a'):rep(2^23) return xpcall(error, function() return s:find(('a'):rep(2^20) .. 'b', 1, true) end)",
        // A loop of few instructions over a long native call.
        "while true do local x = ('a'):rep(2^27) end",
        "local s = ('a'):rep(2^26) while true do local x = s:upper() end",
        "local s = ('a'):rep(2^24) while true do local x = string.format('%s%s', s, s) end",
        "local t = {} for i = 1, 2^20 do t[i] = 'ab' end while true do local x = table.concat(t) end",
        "local t = {} for i = 1, 2^20 do t[i] = {} end while true do collectgarbage() end",
        // Tail calls make no jump: a concatenation or a native call is all the function does.
        "local s = ('a'):rep(2^25) local function f() local x = s .. 'b' return f() end return f()",
        "local s = ('a'):rep(2^25) local function f() s:lower() return f() end return f()",
        // The sort's own comparisons, without an order function.
        "local t = {} for i = 1, 2^20 do t[i] = (i * 7919) % 1000003 end while true do table.sort(t) t[1], t[#t] = t[#t], t[1] end",
        // The parser: a chain of branches it joins at quadratic cost, and a reader that never ends.
        "return loadstring('if x then ' .. ('elseif x then '):rep(2^17) .. 'end')",
        "return load(function() return ('x = 1 '):rep(1000) end)",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        EXPECT_EQ(CallAsEngine(form).rfind(kStopped, 0), 0u);
        EXPECT_EQ(CallAsEngine("return 1"), "");
    }
}

// The other library functions at the sizes and counts that make them slowest: each answers or is
// refused with its own error, unless a slow machine (a sanitizer's build) spends the limit on it
// first and the watchdog stops it.
TEST_F(ChosenCosts, BoundedCallsAnswerOrAreRefused)
{
    struct Case {
        const char* form;
        const char* error; // "" when the call answers
    } cases[] = {
        {"return ('ab'):rep(2147483647)", "resulting string too large"},
        {"local s = ('x'):rep(2^24) return s:reverse(), s:upper(), s:lower(), s:sub(2, -2), #s", ""},
        {"return string.byte(('x'):rep(2^20), 1, -1)", "string slice too long"},
        {"return unpack({}, 1, 2147483647)", "too many results to unpack"},
        {"return string.format('%0999999d', 1)", "invalid format"},
        {"return string.format('%s', ('x'):rep(2^24))", ""},
        {"return (('x'):rep(2^20)):gsub('', 'y')", ""},
        {"return tonumber(('z'):rep(2^24), 36)", ""},
        {"return table.concat({}, ',', 1, 2147483647)", "invalid value (nil) at index 1 in table for 'concat'"},
        {"return table.remove({}, 2147483647)", ""},
        {"local t = {} for i = 1, 2^16 do t[i] = i end table.sort(t, function() return true end)",
         "invalid order function for sorting"},
        {"return loadstring(('('):rep(2^20))", ""},
        {"local t = setmetatable({}, {}) getmetatable(t).__index = t return t.x", "loop in gettable"},
        {"local function f() return 1 + f() end return f()", "stack overflow"},
        {"local function f() return coroutine.wrap(f)() end return f()", "C stack overflow"},
        {"return collectgarbage('step', 2147483647)", ""},
        {"return select('#', xpcall(error, error))", ""},
        {"return debug.traceback(('x'):rep(2^24), 2147483647)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string error = CallAsEngine(c.form);
        const bool stopped = error.rfind(kStopped, 0) == 0;
        if (!stopped && *c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else if (!stopped) {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(CallAsEngine("return 1"), "");
    }
}

// Geometry over point lists a script chooses: the work over edge pairs is stopped at the script's
// line, and the hull of points in convex position answers (wrapping them cost points times corners).
TEST_F(ChosenCosts, GeometryOfChosenSizeIsStoppedOrAnswers)
{
    KGE::LuaRegisterPoint(L);
    KGE::LuaRegisterGeometryFunctions(L);
    // 40,001 points of a parabola, each a corner of its hull; two strips of 10^5 points apart.
    const std::string parabola = "local ps = {} for x = -20000, 20000 do ps[#ps + 1] = point(x, x * x) end ";
    const std::string strips = "local a, b = {}, {} for i = 1, 100000 do a[i] = point(i, i % 2) b[i] = point(i, 10 + i % 2) end ";
    EXPECT_EQ(CallAsEngine(strips + "return IntersectPolyWithPoly2D(a, b)").rfind(kStopped, 0), 0u);
    const std::string grown = CallAsEngine(parabola + "return OffsetConvexPoly2D(ps, 10)");
    EXPECT_TRUE(grown.empty() || grown.rfind(kStopped, 0) == 0) << grown;
    const std::string hull = CallAsEngine(parabola + "assert(#ConvexHull2D(ps) == #ps)");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(hull.empty() || hull.rfind(kStopped, 0) == 0) << hull;
#else
    EXPECT_EQ(hull, "");
#endif
    EXPECT_EQ(CallAsEngine("return 1"), "");
}

} // namespace
