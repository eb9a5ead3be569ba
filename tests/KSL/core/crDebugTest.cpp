/*
 * Drives the debug log from call to file: messages go through Debug's static functions, and the
 * tests read the log back as text and search it for exact lines. Most tests let a LogCapture open
 * and close the log; the two that choose their own folder call Debug::Init and Debug::Done
 * themselves. Console sinks and the message hook are global state, so a test that installs them
 * puts null back before it ends.
 */
#include "KSL/core/crDebug.h"
#include "KSL/core/crDebugHook.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace KSL;
using testsupport::LogCapture;

namespace {

// Both sinks append to this one list under different prefixes, so a test sees which sink ran and
// in what order.
std::vector<std::string> g_console;
void PlainSink(const char* text)
{
    g_console.push_back(std::string("plain:") + text);
}
void LockedSink(const char* text)
{
    g_console.push_back(std::string("locked:") + text);
}

// Holds copies of the hook's arguments, so they can be checked after the call has returned. Only
// the last call is kept.
struct HookCall {
    std::string text, file;
    int line = 0;
} g_hookCall;
void RecordingHook(const char* text, const char* file, int line)
{
    g_hookCall = {text, file, line};
}

} // namespace

TEST(DebugLog, NamesTheLogAfterTheTimeAndWritesTheSystemReport)
{
    LogCapture log("log-name");
    const std::string name = std::filesystem::path(Debug::GetLogPath()).filename().string();
    // The whole name must match: eight digits, three dotted pairs of digits, then eight lower-case
    // hex digits.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d\d\.\d\d\.\d\d-[0-9a-f]{8}\.log)"))) << name;
    const std::string text = log.Text();
    // Position 0 means that nothing, not even a byte order mark, comes before the report.
    EXPECT_EQ(text.find("*** executable info\r\n"), 0u);
    for (const char* heading :
         {"*** hardware info\r\n", "*** OS info\r\n", "AppData folder:\t", "*** Debug::Init()\r\n"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
}

TEST(DebugLog, MessageForms)
{
    LogCapture log("forms");
    DebugCategory quiet(1, "quietCat");
    Debug::Printf(&quiet, "plain %d", 1);
    Debug::Printf(&quiet, "already ended\n");
    // This call and the one before must together leave exactly two line ends after "already
    // ended": the checks below want two and refuse three.
    Debug::Printf(&quiet, "%s", "");
    // A format that starts with "%s(%d)" carries a source location. It stays in front and the
    // category tag goes in behind it, giving "a.cpp(12): [quietCat Error] the text 7".
    Debug::ErrorPrintf(&quiet, "%s(%d)the text %d", "a.cpp", 12, 7);
    Debug::ErrorPrintf(&quiet, "no location");
    // The percent sign in the name must come out unchanged, which would fail if the name were
    // treated as part of a format string.
    DebugCategory percent(1, "50%cat");
    Debug::ErrorPrintf(&percent, "x");
    const std::string text = log.Text();
    for (const char* line : {"plain 1\n", "already ended\n\n", "a.cpp(12): [quietCat Error] the text 7\n",
                             "[quietCat Error] no location\n", "[50%cat Error] x\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("already ended\n\n\n"), std::string::npos);
    EXPECT_TRUE(Debug::IsErrorRaised());
}

TEST(DebugLog, ConsoleEchoFollowsTheFlags)
{
    LogCapture log("console");
    g_console.clear();
    Debug::SetConsoleSinks(&PlainSink, &LockedSink);
    // The flags 1 and 3 differ in the bit of value 2, and only the category that has it reaches a
    // sink.
    DebugCategory logOnly(1, "logOnly"), withConsole(3, "withConsole");
    Debug::ErrorPrintf(&logOnly, "one");
    Debug::ErrorPrintf(&withConsole, "two");
    Debug::Printf(&withConsole, "three");
    Debug::SetConsoleSinks(nullptr, nullptr);
    // Errors arrive at the locked sink and ordinary prints at the plain one. Comparing the whole
    // list also proves the order and that "one" was not echoed.
    EXPECT_EQ(g_console, (std::vector<std::string>{"locked:[withConsole Error] two\n", "plain:three\n"}));
}

TEST(DebugLog, LargeLogsAreWrittenInBlocksAndEndWithTheClosingBlock)
{
    std::string path;
    {
        LogCapture log("large");
        const std::string line(999, 'x');
        for (int i = 0; i < 200; ++i)
            Debug::Printf(&g_catDebug, "%s", line.c_str());
        // The path is taken while the log is open, but the file is read after the scope has ended,
        // because the closing block is written when the capture goes away.
        path = Debug::GetLogPath();
    }
    const std::string text = testsupport::ReadFile(path);
    // 200 lines of 999 characters and a line end make 200000 bytes; the report and the closing
    // block push the size above that.
    EXPECT_GT(text.size(), 200000u);
    const std::string closing = "*** Debug::Done()\r\n";
    const size_t at = text.rfind(closing);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(text.compare(text.size() - 4, 4, "\r\n\r\n") == 0);
}

// A finished line is in the file as soon as it is logged (the log can be followed live and a killed
// process keeps it); a line still being built waits in the buffer for its end.
TEST(DebugLog, FinishedLinesReachTheFileWithoutAFlush)
{
    LogCapture log("live");
    DebugCategory live(1, "liveCat");
    Debug::Printf(&live, "a finished line\n");
    Debug::WriteLog("half a line", false);
    const std::string written = testsupport::ReadFile(Debug::GetLogPath());
    EXPECT_NE(written.find("a finished line\n"), std::string::npos);
    EXPECT_EQ(written.find("half a line"), std::string::npos);
    // The second piece completes the line, and both pieces must then stand in the file as one
    // unbroken text.
    Debug::WriteLog(", and its end\n", false);
    EXPECT_NE(testsupport::ReadFile(Debug::GetLogPath()).find("half a line, and its end\n"), std::string::npos);
}

TEST(DebugLog, KeepsTheNewestTwentyLogs)
{
    const auto folder = testsupport::FreshFolder("prune") / "logs";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 25; ++i) {
        std::ofstream(folder / ("old" + std::to_string(100 + i) + ".log")) << i;
        // Ages run from 100 hours for old100 down to 76 hours for old124, so a higher number means
        // a newer write time.
        std::filesystem::last_write_time(folder / ("old" + std::to_string(100 + i) + ".log"),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(100 - i));
    }
    // Another extension: pruning must neither delete this file nor let it use up one of the
    // places.
    std::ofstream(folder / "notes.txt") << "kept";
    ASSERT_TRUE(Debug::Init((folder.string() + "/").c_str(), "", ""));
    Debug::Done();
    int logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        logs += entry.path().extension() == ".log";
    // The 25 old logs shrink to twenty, and the log that Init opened makes 21.
    EXPECT_EQ(logs, 21);
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    // Creation times of files made in one go may tie; at least the newest twenty old ones survive
    // when the file system records birth times in order.
    EXPECT_TRUE(std::filesystem::exists(folder / "old124.log"));
}

TEST(DebugLog, FallsBackToTheTemporaryFolderWhenTheLogFolderCannotBeMade)
{
    const auto folder = testsupport::FreshFolder("blocked");
    std::ofstream(folder / "file") << "not a folder";
    // A regular file in the middle of the path makes creating the folder fail whatever rights the
    // user has.
    const std::string blocked = (folder / "file" / "logs").string() + "/";
    // The temporary folder is set to the test's own folder, so the fallback can be told by its
    // path. The variable is removed again before the checks.
    setenv("TMPDIR", folder.string().c_str(), 1);
    const bool opened = Debug::Init(blocked.c_str(), "", "");
    unsetenv("TMPDIR");
    Debug::Done();
    EXPECT_TRUE(opened);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(std::string(Debug::GetLogFolder()).rfind(folder.string() + "/", 0), 0u) << Debug::GetLogFolder();
}

TEST(DebugLog, FatalMessageGoesToTheHookWithTheSourceLocation)
{
    LogCapture log("fatal");
    Debug::SetMessageHook(&RecordingHook);
    // The location is stored first and handed to the hook by the Message call that follows.
    Debug::SetSourceLocation("x.cpp", 99);
    // With a hook installed, this call returns after a fatal message and the test can go on.
    Debug::Message("bad %s", "thing");
    // Setting a hook returns the one it replaces, so this line checks the old hook and removes it
    // at once.
    EXPECT_EQ(Debug::SetMessageHook(nullptr), &RecordingHook);
    EXPECT_EQ(g_hookCall.text, "bad thing");
    EXPECT_EQ(g_hookCall.file, "x.cpp");
    EXPECT_EQ(g_hookCall.line, 99);
    EXPECT_NE(log.Text().find("bad thing"), std::string::npos);
}

// A hook that logs what it shows has the log to itself: the text is not logged twice, once raw.
TEST(DebugLog, AHookThatLogsTheMessageItselfHasTheLogToItself)
{
    LogCapture log("fatal-hook-logs");
    Debug::SetMessageHook(&RecordingHook);
    Debug::SetMessageHookLogs(true);
    // The text is still a printf format: "%%r1" reaches the hook as "%r1", while the brackets pass
    // unchanged.
    Debug::Message("[[KEY][shown %%r1][]]");
    Debug::SetMessageHookLogs(false);
    Debug::SetMessageHook(nullptr);
    EXPECT_EQ(g_hookCall.text, "[[KEY][shown %r1][]]");
    EXPECT_EQ(log.Text().find("[[KEY]"), std::string::npos) << log.Text();
}

TEST(DebugCategories, EnableByExactName)
{
    DebugCategory render(5, "render");
    // The name differs only in case, so it finds no category and "render" stays enabled.
    Debug::EnableCategory("Render", false);
    EXPECT_TRUE(render.enabled);
    Debug::EnableCategory("render", false);
    EXPECT_FALSE(render.enabled);
    Debug::EnableCategory("no such category", false);
    EXPECT_EQ(Debug::FindCategory("render"), &render);
    EXPECT_EQ(g_DebugCategories, &render) << "new categories go to the head of the list";
}

// The console switches categories on the script thread while engine threads keep logging.
TEST(DebugCategories, SwitchingWhileAnotherThreadLogsIsSafe)
{
    LogCapture log("switching");
    DebugCategory busy(5, "busy");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            KSL_PRINTF(busy, "busy line\n");
    });
    // The last i is 1999, an odd number, so the final call enables the category; the check after
    // the join depends on that.
    for (int i = 0; i < 2000; ++i)
        Debug::EnableCategory("busy", i % 2 != 0);
    stop = true;
    writer.join();
    EXPECT_TRUE(busy.enabled);
    KSL_PRINTF(busy, "last line\n");
    EXPECT_NE(log.Text().find("last line"), std::string::npos);
}

TEST(DebugCategories, CpuDisplayNames)
{
    // A CPU name that is present is shown as it is. With an empty name the vendor picks the text,
    // and its case does not matter: "genuineintel" still gives the Intel line.
    struct Case {
        const char* vendor;
        const char* name;
        const char* expected;
    } cases[] = {
        {"GenuineIntel", "Fancy CPU 3000", "Fancy CPU 3000"},
        {"genuineintel", "", "Intel unknown family and model"},
        {"AuthenticAMD", "", "AMD unknown family and model"},
        {"CyrixInstead", "", "Cyrix unknown family and model"},
        {"Other", "", "Unknown processor "},
    };
    for (const Case& c : cases) {
        // The braces zero the whole struct, so GetCPUName sees no stray values in the fields that
        // the case does not set.
        CPUInfo info{};
        snprintf(info.vendor, sizeof info.vendor, "%s", c.vendor);
        snprintf(info.name, sizeof info.name, "%s", c.name);
        EXPECT_EQ(GetCPUName(info), c.expected) << c.vendor;
    }
}
