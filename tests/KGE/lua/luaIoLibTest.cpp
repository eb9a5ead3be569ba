/*
 * Runs Lua snippets against the file functions of io and os and compares the answers as text.
 * WriteFile and ReadFile reach the files from the C++ side, Run executes statements and Eval
 * returns an expression's value as a string. Globals set by one Run stay visible to later calls,
 * so an open handle carries its position from step to step and the order of the lines matters.
 */
#include "ScriptFilesFixture.h"

#include "KGE/lua/luaBase.h"

using IoLibrary = ScriptFilesTest;

TEST_F(IoLibrary, LinesSplitByMode)
{
    WriteFile("AppData/scripts/lines.txt", "a\nb\r\nc");
    Run("function lines(mode) local f = io.open('AppData/scripts/lines.txt', mode) local t = {} "
        "for l in f:lines() do t[#t + 1] = string.format('%q', l) end f:close() return table.concat(t, ',') end");
    // In 'rt' mode only \r\n ends a line, so the lone \n stays inside the first one, and %q prints
    // it as a backslash and a line break. In 'r' mode \n ends the line and the \r is kept.
    EXPECT_EQ(Eval("lines('rt')"), "\"a\\\nb\",\"c\"");
    EXPECT_EQ(Eval("lines('r')"), "\"a\",\"b\\r\",\"c\"");
    // Three reads use up the three lines, which leaves the handle at the end for the nil checks
    // below.
    Run("f = io.open('AppData/scripts/lines.txt') f:read('*l', '*l', '*l')");
    EXPECT_EQ(Eval("f:read('*l')"), "nil");
    EXPECT_EQ(Eval("f:read(0)"), "nil");
    EXPECT_EQ(Eval("f:seek('set', 0)"), "0");
    // A read of 0 bytes tests for the end: an empty string while data remains, nil once there is
    // none.
    EXPECT_EQ(Eval("f:read(0)"), "");
    // The file has 6 bytes, so 2 back from the end is offset 4, the \n of the \r\n pair.
    EXPECT_EQ(Eval("f:seek('end', -2)"), "4");
    EXPECT_EQ(Eval("f:read('*a')"), "\nc");
    EXPECT_EQ(Eval("f:read('*a')"), "");
}

TEST_F(IoLibrary, LineBreakAcrossReadChunks)
{
    // This puts \r at offset 32766 and \n at 32767, the last two bytes of the first 32 KiB, with z
    // opening the next.
    std::string bytes(32766, 'x');
    WriteFile("AppData/scripts/long.txt", bytes + "\r\nz");
    Run("f = io.open('AppData/scripts/long.txt', 'rt') first = f:read('*l')");
    EXPECT_EQ(Eval("#first"), "32766");
    EXPECT_EQ(Eval("f:read('*l')"), "z");
}

TEST_F(IoLibrary, NumbersAreParsedWithinTheBytesRead)
{
    WriteFile("AppData/scripts/n.txt", "-12x");
    WriteFile("AppData/scripts/m.txt", "42 ");
    Run("f = io.open('AppData/scripts/n.txt') n = f:read('*n')");
    EXPECT_EQ(Eval("n"), "-12");
    EXPECT_EQ(Eval("f:seek()"), "0"); // a sign is not passed over
    Run("g = io.open('AppData/scripts/m.txt') m = g:read('*n')");
    EXPECT_EQ(Eval("m .. '@' .. g:seek()"), "42@2");
    // Only a space is left, so '*n' finds no number, yet '*l' still runs and adds a second result.
    EXPECT_EQ(Eval("select('#', g:read('*n', '*l'))"), "2");
}

TEST_F(IoLibrary, WritingGrowsAndAppends)
{
    Run("f = io.open('AppData/scripts/w.txt', 'w') f:write(12, 'ab') f:close()");
    EXPECT_EQ(ReadFile("AppData/scripts/w.txt"), "12ab");
    // The write leaves the position at the end, so the first read is empty until seek goes back to
    // the start.
    Run("f = io.open('AppData/scripts/w.txt', 'a+') f:write('cd') r = f:read('*a') f:seek('set') all = f:read('*a')");
    EXPECT_EQ(Eval("r"), "");
    EXPECT_EQ(Eval("all"), "12abcd");
    Run("io.output('AppData/scripts/out.txt') io.write('x', 1) io.close()");
    EXPECT_EQ(ReadFile("AppData/scripts/out.txt"), "x1");
    // Closing the default output does not replace it; io.output() still returns the closed handle.
    EXPECT_EQ(Eval("io.type(io.output())"), "closed file");
    EXPECT_EQ(Eval("tostring(io.output())"), "file (closed file)");
}

TEST_F(IoLibrary, ScriptPathsStayInsideTheirRoots)
{
    WriteFile("AppData/scripts/r.txt", "r");
    // On refusal the functions return a message as second result, which select(2, ...) picks out.
    // A '..' is refused even where the path would lead back inside, while backslashes work as
    // separators.
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"select(2, io.open('/etc/passwd'))", "Access Denied"},
        {"select(2, io.open('AppData/../AppData/scripts/r.txt'))", "Access Denied"},
        {"select(2, io.open('C:/x.txt'))", "Access Denied"},
        {"select(2, io.open('scripts.txt', 'w'))", "Access Denied"},
        {"select(2, io.open('write/x.txt', 'a'))", "Access Denied"},
        {"select(2, os.remove('Data/x.lua'))", "Access Denied"},
        {"select(2, os.rename('AppData/scripts/r.txt', '../r.txt'))", "Access Denied"},
        {"select(2, io.createpath('/tmp/x'))", "Access Denied"},
        {"io.exists('AppData\\\\scripts\\\\r.txt')", "true"},
        {"io.exists('AppData/scripts/../scripts/r.txt')", "false"},
        {"io.open('AppData/scripts/r.txt'):read('*a')", "r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // The refused rename must leave the file in place with its content.
    EXPECT_EQ(ReadFile("AppData/scripts/r.txt"), "r");
}

TEST_F(IoLibrary, FileSystemFunctions)
{
    Run("assert(io.createpath('AppData/scripts/sub/deeper'))");
    WriteFile("AppData/scripts/sub/f.txt", "f");
    // The three entries are sub, sub/deeper and sub/f.txt: the plain listing descends and counts
    // folders too.
    EXPECT_EQ(Eval("#io.listfiles('AppData/scripts')"), "3");
    EXPECT_EQ(Eval("table.concat(io.listfiles('AppData/scripts/sub', '*', 'folders'), ',')"),
              "AppData/scripts/sub/deeper");
    EXPECT_EQ(Eval("#io.listfiles('AppData/scripts/sub', '*', 'one level')"), "2");
    EXPECT_EQ(Eval("io.getmetadata('AppData/scripts/sub/f.txt', 'modification_time'):match('^%d+%-%d%d%-') ~= nil"),
              "true");
    EXPECT_EQ(Eval("os.rename('AppData/scripts/sub/f.txt', 'AppData/scripts/g.txt')"), "true");
    EXPECT_EQ(Eval("os.remove('AppData/scripts/g.txt')"), "true");
    EXPECT_EQ(Eval("select(2, os.remove('AppData/scripts/g.txt'))"), "File Not Found");
}

TEST_F(IoLibrary, ArgumentErrors)
{
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"io.read()", "bad file"},
        {"io.write('x')", "bad file"},
        {"e:read('*w')", "obsolete option `*w' to `read'"},
        {"e:read('x')", "invalid option"},
        {"e:read('*z')", "invalid format"},
        {"e:seek('top')", "invalid option 'top'"},
        {"io.read(e)", "bad file"},
        {"local f = io.open('AppData/scripts/f.txt', 'w') f:close() f:read()", "attempt to use a closed file"},
        {"local f = io.open('AppData/scripts/g.txt', 'w') local it = f:lines() f:close() it()",
         "file is already closed"},
        {"io.lines('AppData/scripts/none.txt')", "File Not Found"},
        {"io.popen('ls')", "`popen' not supported"},
        {"os.tmpname()", "`tmpname' not supported"},
    };
    // Kept in a global because the e: cases below run in separate chunks.
    Run("e = io.open('AppData/scripts/e.txt', 'w')");
    for (const Case& c : cases) {
        // The call becomes a function body, so cases may hold several statements, and pcall's
        // second result is the error message.
        std::string chunk = std::string("return select(2, pcall(function() ") + c.call + " end))";
        // substr(7) drops the leading "return ", leaving an expression for Eval; the added
        // parentheses cut it to one value.
        std::string message = Eval(("(" + chunk.substr(7) + ")").c_str());
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << " gave " << message;
    }
}
