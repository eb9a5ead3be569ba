/*
 * Runs os library calls as script expressions and compares their results as text, then checks the
 * splitting of command lines directly in C++. Running programs depends on the global developer
 * flag, which the test for it turns on and puts back to false, so that tests after it start
 * without it. Those runs rely on sh, head and /proc, and so on a Linux-like system.
 */
#include "ScriptStateFixture.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

using OsLibrary = ScriptStateTest;

TEST_F(OsLibrary, ClockDateAndTime)
{
    EXPECT_EQ(Eval("os.clock() % 1000"), "0");
    EXPECT_EQ(Eval("type(os.date('*t', 0))"), "table");
    EXPECT_EQ(Eval("os.date('!%Y-%m-%d %H', 0)"), "1970-01-01 00");
    // A time of -1 stands for the present here, not for the last second of 1969.
    EXPECT_EQ(Eval("os.date('*t', -1).year == os.date('*t').year"), "true");
    // 1970 has 365 days, so this is the first second of 1971 and its day of the year is 1.
    EXPECT_EQ(Eval("os.date('!*t', 86400 * 365).yday"), "1");
    // With no hour given, os.time assumes noon.
    EXPECT_EQ(Eval("os.date('*t', os.time{year = 2020, month = 5, day = 17}).hour"), "12");
    EXPECT_EQ(Eval("select(2, pcall(os.time, {year = 2020, month = 5}))"), "field `day' missing in date table");
    EXPECT_EQ(Eval("os.time{year = 2100, month = 1, day = 1}"), "nil"); // beyond the script numbers
    EXPECT_EQ(Eval("os.difftime(10, 4)"), "6");
    EXPECT_NE(Eval("select(2, pcall(os.date, string.rep('%c', 200)))").find("`date' format too long"),
              std::string::npos);
}

TEST_F(OsLibrary, ExecArgumentsAreChecked)
{
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"os.exec()", "no command to execute."},
        {"os.exec(true)", "table or string expected."},
        {"os.exec{}", "'command' string expected"},
        {"os.exec{command = 'true', wait = 1}", "'wait' should be a boolean"},
        {"os.exec{command = 'true', stdin = {}}", "'stdin' should be a string"},
        {"os.exec{command = 'true', hidden = 'yes'}", "'hidden' should be a boolean"},
    };
    for (const Case& c : cases) {
        std::string expression = std::string("select(2, pcall(function() ") + c.call + " end))";
        EXPECT_NE(Eval(expression.c_str()).find(c.message), std::string::npos) << c.call;
    }
}

TEST_F(OsLibrary, ProgramsRunInDeveloperModeOnly)
{
    KGE::g_bDeveloper = false;
    // os.exec reports the refusal in its results, code 1, no output and the reason as error text,
    // while os.execute raises it.
    EXPECT_EQ(Eval("table.concat({os.exec{command = 'true'}}, '|')"),
              "1||running programs is available in developer mode only");
    EXPECT_NE(Eval("select(2, pcall(os.execute, 'true'))").find("developer mode only"), std::string::npos);

    KGE::g_bDeveloper = true;
    Run("code, out, err, pid = os.exec{command = 'sh -c \"cat; echo oops >&2; exit 3\"', stdin = 'fed in', "
        "wait = true}");
    EXPECT_EQ(Eval("code .. '|' .. out .. '|' .. err"), "3|fed in|oops\n");
    EXPECT_EQ(Eval("pid > 0"), "true");
    // A program that writes more than a pipe holds is read while it runs.
    EXPECT_EQ(Eval("#select(2, os.exec{command = 'head -c 200000 /dev/zero', wait = true})"), "200000");
    // In a script pattern | is a plain character: code 0, two empty texts and a process id join as
    // 0|||1234.
    EXPECT_EQ(Eval("table.concat({os.exec('true')}, '|'):match('^0|||%d+$') ~= nil"), "true");
    EXPECT_EQ(Eval("os.exec('no-such-program-here')"), "1");
    EXPECT_EQ(Eval("os.execute('sh -c \"exit 5\"')"), "5");
    // Files the engine holds open, even without close-on-exec, stay out of the program.
    const int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 0);
    Run(("code, out = os.exec{command = 'sh -c \"test -e /proc/self/fd/" + std::to_string(held) +
         " && echo open || echo closed\"', wait = true}")
            .c_str());
    EXPECT_EQ(Eval("out"), "closed\n");
    close(held);
    KGE::g_bDeveloper = false;
}

TEST(ScriptProcess, CommandLinesSplitWithoutAShell)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(KGE::LuaSplitCommandLine("a  b\t\"c d\" e\\\"f \"\""), (V{"a", "b", "c d", "e\"f", ""}));
    // $HOME, the semicolon and the backquotes stay as typed, since no shell reads them.
    EXPECT_EQ(KGE::LuaSplitCommandLine("rm -rf $HOME; echo `x`"), (V{"rm", "-rf", "$HOME;", "echo", "`x`"}));
    EXPECT_EQ(KGE::LuaSplitCommandLine("   "), V{});
}
