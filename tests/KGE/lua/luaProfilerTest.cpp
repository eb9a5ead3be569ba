/*
 * Runs Lua scripts under the profiler and checks the HTML report that results, along with the
 * coroutine behaviour scripts see while it is on. One path goes through a script: it starts and
 * stops the profiler, the report is read back from Write/profile.html, and a regular expression
 * turns its total-time table into rows keyed by display name. Another hands made-up rows straight
 * to the report writer and checks layout, order and units. The Lua state is shared between calls
 * within a test, so a started profiler stays on until it is stopped or the state is replaced.
 */
#include "ScriptFilesFixture.h"

#include <regex>

#include "KGE/lua/luaProfiler.h"

namespace {

class Profiler : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        // Emptied before each test, so a profile.html found afterwards cannot be left from an
        // earlier run.
        std::filesystem::remove_all("Write");
        std::filesystem::create_directories("Write");
    }

    struct Row {
        std::string calls;
        // The -1 marks a row that was not in the report: looking up an unknown name yields this
        // default, which fails a check for a total above 0.
        double total = -1; // nanoseconds
    };
    // The rows of the total-time table by display name.
    static std::map<std::string, Row> TotalRows(const std::string& html)
    {
        std::map<std::string, Row> rows;
        // Text before the marker is dropped so rows of other tables there cannot match; without
        // the marker, substr throws and the test fails.
        std::string table = html.substr(html.find("lua_total"));
        // Captures name, call count, number and unit; the six lines after the call count are
        // skipped to reach the time.
        std::regex row("<td align = \"left\">\n([^\n]*)\n\t\t\t</td>\n\t\t\t<td align =\"right\">\n\t\t\t *\\d+%\n"
                       "\t\t\t</td>\n\t\t\t<td align = \"right\">\n(\\d+)\t\t\t</td>\n(?:[^\n]*\n){3}(?:[^\n]*\n){3}"
                       "\t\t\t<td align = \"right\">\n\t\t\t([0-9.]+)(s|ms|us|ns)\n");
        for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
            // Brings the printed units back to nanoseconds: 1.500ms becomes 1.5 * 1e6 = 1500000.
            double scale = (*it)[4] == "s" ? 1e9 : (*it)[4] == "ms" ? 1e6 : (*it)[4] == "us" ? 1e3 : 1;
            rows[(*it)[1]] = Row{(*it)[2], std::stod((*it)[3]) * scale};
        }
        return rows;
    }
};

TEST_F(Profiler, ReportsCallsPerFunction)
{
    EXPECT_EQ(Eval("profiler._VERSION .. select(2, profiler.stop())"), "2.0the profiler is stopped already");
    // One function per line, because the line of definition is part of a row's name: spin is 1,
    // running is 5.
    WriteFile("AppData/scripts/prof.lua",
              "function spin(n) local x = 0 for i = 1, n do x = x + i end return x end\n"
              "function rec(depth) spin(20000) if depth > 1 then rec(depth - 1) end end\n"
              "function outer() rec(3) end\n"
              "function body() coroutine.yield() end\n"
              "function running() profiler.start() outer() outer() co = coroutine.create(body) "
              "coroutine.resume(co) coroutine.resume(co) profiler.stop() end\n"
              "running()");
    Run("dofile('AppData/scripts/prof.lua')");
    std::string html = ReadFile("Write/profile.html");
    ASSERT_FALSE(html.empty());
    auto rows = TotalRows(html);
    const std::string chunk = "@appdata/scripts/prof.lua";
    auto row = [&](const char* name, int line) {
        return rows[std::string(name) + " - " + chunk + "(" + std::to_string(line) + ")"];
    };
    // outer runs twice and each rec(3) enters rec three times, so rec and the spin it calls once
    // per level both count 2 * 3 = 6.
    EXPECT_EQ(row("outer", 3).calls, "2");
    EXPECT_EQ(row("rec", 2).calls, "6");
    EXPECT_EQ(row("spin", 1).calls, "6");
    EXPECT_EQ(row("running", 5).calls, "0");
    EXPECT_EQ(row("unknown name", 4).calls,
              "1"); // a coroutine body has no name  // it was running when profiling began
    EXPECT_NE(html.find("NA"), std::string::npos);
    EXPECT_EQ(rows["start - C/C++ export"].calls, "1");
    EXPECT_EQ(rows["resume - C/C++ export"].calls, "2");
    EXPECT_EQ(rows["yield - C/C++ export"].calls, "1");
    // Nested recursive calls add their time once: the recursion's total stays within its caller's.
    EXPECT_LE(row("rec", 2).total, row("outer", 3).total * 1.01);
    EXPECT_GT(row("rec", 2).total, 0);
    EXPECT_NE(Eval("select(2, pcall(coroutine.create, print))").find("Lua function expected"), std::string::npos);
    // co is global so that the body can try to resume itself: the outer resume succeeds while the
    // inner one returns false and a message. The body then returns, leaving co dead for the next
    // check.
    Run("co = coroutine.create(function() return coroutine.resume(co) end) ok, inner, message = coroutine.resume(co)");
    EXPECT_EQ(Eval("tostring(ok) .. tostring(inner) .. message"), "truefalsecannot resume non-suspended coroutine");
    EXPECT_EQ(Eval("select(2, coroutine.resume(co))"), "cannot resume dead coroutine");
}

// A coroutine resumed with as many arguments as its stack holds, first seen by the profiler then:
// each gets all its arguments back, and the state goes on.
TEST_F(Profiler, ResumesWithFullCoroutineStacks)
{
    Run("profiler.start()");
    for (const int count : {1, 18, 19, 20, 21, 100, 7990}) {
        SCOPED_TRACE(count);
        const std::string n = std::to_string(count);
        // Returns the argument count and the last argument, so 20 must give "true20,20"; a lost or
        // shifted argument changes one of them.
        const std::string resume = "(function() local args = {} for i = 1, " + n + " do args[i] = i end "
                                   "local co = coroutine.create(function(...) return select('#', ...), select(" + n +
                                   ", ...) end) local ok, got, last = coroutine.resume(co, unpack(args)) "
                                   "return tostring(ok) .. got .. ',' .. last end)()";
        EXPECT_EQ(Eval(resume.c_str()), "true" + n + "," + n);
    }
    Run("profiler.stop()");
}

TEST_F(Profiler, NewStateStartsStopped)
{
    EXPECT_EQ(Eval("profiler.start()"), "true");
    EXPECT_EQ(Eval("profiler.start()"), "true"); // keeps the running profile
    KGE::LuaCloseState();
    // The fixture's L and the global pointer must both move to the new state, as the old one is
    // closed.
    KGE::g_pLuaState = L = KGE::LuaCreateState();
    EXPECT_EQ(Eval("select(2, profiler.stop())"), "the profiler is stopped already");
}

TEST_F(Profiler, ReportLayout)
{
    KGE::LuaProfileRow a{"a - =[C]", 10, 20, 30, 40, 3};
    KGE::LuaProfileRow b{"b - @x.lua(4)", 1, 2, 90, 60, 0};
    std::string html = KGE::LuaProfileReportHtml({a, b});
    // The 9 is the length of the searched text, so this pins the offset just past the head; if the
    // text were missing, npos + 9 would wrap to 8 and still fail.
    EXPECT_EQ(html.find("\t</head>\n") + 9, 408u);
    EXPECT_NE(html.find("Total profiled time :\t\t\t<td align = \"right\">\n\t\t\t120.000ns\n\t\t\t</td>\n<br/>"),
              std::string::npos);
    // Local table: b (90) before a (30); 90 * 100 / 120 = 75 percent; no calls gives NA.
    size_t local = html.find("Local time");
    EXPECT_LT(html.find("b - @x.lua(4)", local), html.find("a - C/C++ export", local));
    EXPECT_NE(html.find("<td align =\"right\">\n\t\t\t75%\n"), std::string::npos);
    EXPECT_NE(html.find("\t\t\tNA\n"), std::string::npos);
    size_t total = html.find("Total time");
    EXPECT_LT(html.find("b - @x.lua(4)", total), html.find("a - C/C++ export", total));
    EXPECT_NE(html.find("\t\t<pr/>\n\t</table>\n<br/><hr/><br/>\n"), std::string::npos);
    std::string units = KGE::LuaProfileReportHtml({KGE::LuaProfileRow{"z", 2000000000, 1500000, 2500, 0, 1}});
    // One value per unit: 2000000000 ns prints as 2.000s, 2500 as 2.500us, and zero stays in ns.
    for (const char* cell : {"\t\t\t2.000s\n", "\t\t\t1.500ms\n", "\t\t\t2.500us\n", "\t\t\t0.000ns\n"})
        EXPECT_NE(units.find(cell), std::string::npos) << cell;
}

} // namespace
