/*
 * Crashes child processes on purpose and examines what they leave on disk: a text report, a binary
 * dump and copies in a folder named after the crashing function. The child sets up folders, hook
 * and switches, then faults inside GuardedCall; the parent checks the exit status and reads the
 * files, since nothing in the child's memory reaches it. Other tests call the fault naming, file
 * naming and memory line formatting directly, without a crash.
 */
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "KSL/crash/crCrash.h"
#include "platform/crash/crashDump.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace crashtest {

// Volatile makes the program load the pointer at run time. Otherwise the compiler could see that
// the store goes to null, which is undefined, and drop or replace it.
int* volatile g_nowhere = nullptr;

// The fault is the point: the sanitizer must let the store reach the hardware.
__attribute__((noinline, no_sanitize("null"))) int CrashByNullWrite()
{
    *g_nowhere = 1;
    return 0;
}

// The volatile array keeps about 1 KB on the stack per level, and adding frame[0] after the call
// prevents a tail call that would reuse the frame. The end condition needs depth to wrap below
// zero, long after a usual stack is used up.
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    return depth < 0 ? 0 : Recurse(depth + 1) + frame[0];
}

int OverflowTheStack()
{
    return Recurse(0);
}

int s_hookCalls = 0;
void CountingHook()
{
    ++s_hookCalls;
    // This line is how the parent test sees the hook: it counts the text in the report to show
    // that the hook ran once. The length passed on leaves out the terminating zero.
    static const char line[] = "Allocated sync: 0 (out of 0)\r\n";
    KSL::Debug::WriteLogFromCrash(line, sizeof line - 1);
}

// In the child of a death test: a log and a crash folder under `folder`, working folder there too.
void CrashIn(const fs::path& folder, bool debugCategory, bool memoryDump)
{
    // The null write test later looks for crash.log here, as that file goes to the working folder.
    fs::current_path(folder);
    const std::string logs = (folder / "logs").string() + "/";
    KSL::Debug::Init(logs.c_str(), (logs + "default.dmp").c_str(), (folder / "crashes").string().c_str());
    KSL::Debug::SetMapFile("");
    KSL::Debug::SetMapFolder("");
    // The changes from here on are made in the child process of a death test, so they do not carry
    // over into the tests that follow.
    KSL::g_catDebug.enabled = debugCategory;
    KSL::Debug::SetCrashMemoryDump(memoryDump);
    KSL::Debug::SetCrashHook(CountingHook);
    // This comes last because the fault happens inside it: folders, switches and hook must be set
    // by then, and the process ends with code 255 before the call returns.
    KSL::Debug::GuardedCall(CrashByNullWrite);
}

// Returns the first match in directory order, which is unspecified, so it suits folders with one
// file of that kind. The extension includes its dot.
fs::path FindOne(const fs::path& folder, const std::string& extension)
{
    // A directory_iterator throws on a missing folder; an empty path lets the caller's check fail
    // with a clear message instead.
    if (!fs::exists(folder))
        return {};
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            return entry.path();
    return {};
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace crashtest

using namespace crashtest;

TEST(Crash, ANullWriteLeavesReportDumpAndCopies)
{
    const fs::path folder = testsupport::FreshFolder("crash-null-write");
    // The exit code shows that the crash handling ended the process itself; a fault left to the
    // system would end it by signal. The statement runs in a child, and the parent goes on to read
    // its files.
    EXPECT_EXIT(CrashIn(folder, true, false), ::testing::ExitedWithCode(255), "");

    const std::string user = KSL::GetUserName();
    const fs::path log = FindOne(folder / "logs", ".crash");
    ASSERT_FALSE(log.empty());
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(log.filename().string().rfind(user + "-", 0), 0u);
    const std::string report = testsupport::ReadFile(log);
    EXPECT_NE(report.find("-- PrintErrorInfo() start --"), std::string::npos);
    EXPECT_NE(report.find("Error:         \tAccess violation\r\n"), std::string::npos);
    EXPECT_NE(report.find("Remarks:       \tWrite to location 00000000\r\n"), std::string::npos);
    EXPECT_NE(report.find("Function:      \tCrashByNullWrite\r\n"), std::string::npos);
    EXPECT_NE(report.find("crashtest::CrashByNullWrite+0x"), std::string::npos);
    EXPECT_NE(report.find(" --> exception fired here.\r\n"), std::string::npos);
    EXPECT_NE(report.find("RIP="), std::string::npos);
    EXPECT_NE(report.find("\r\nModules:\r\n"), std::string::npos);
    EXPECT_NE(report.find("-- PrintErrorInfo() end --"), std::string::npos);
    EXPECT_EQ(report.find("Stack:"), std::string::npos); // no raw memory unless asked for
    EXPECT_EQ(report.find("CS:RIP:"), std::string::npos);
    // The hook's line must appear once: missing means that the hook did not run, twice that it ran
    // again during the same report.
    EXPECT_EQ(Count(report, "Allocated sync:"), 1u);

    const fs::path dump = FindOne(folder / "logs", ".dmp");
    ASSERT_FALSE(dump.empty());
    const std::string bytes = testsupport::ReadFile(dump);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), "KCDP");
    // The tag fills the first four bytes, the signal is read at offset 8 and the access flags at
    // 28; the size assertion keeps these reads in range. The casts avoid negative values where
    // char is signed.
    EXPECT_EQ(uint8_t(bytes[8]), SIGSEGV);
    EXPECT_EQ(uint8_t(bytes[28]) & 1, 1); // write access

    // The folder carries the plain function name, without the crashtest namespace that the call
    // stack line shows.
    const fs::path copies = folder / "crashes" / "CrashByNullWrite";
    EXPECT_TRUE(fs::exists(copies / log.filename()));
    EXPECT_TRUE(fs::exists(copies / dump.filename()));
    EXPECT_EQ(testsupport::ReadFile(folder / "crash.log"), report);
}

TEST(Crash, AFaultInAGuardedWorkerThreadIsReported)
{
    const fs::path folder = testsupport::FreshFolder("crash-worker");
    auto crashInWorker = [&] {
        // Init and GuardedCall run on the worker itself, because it is the faulting thread that
        // has to be guarded. The join does not return in the child: the report ends the whole
        // process first.
        std::thread worker([&] { CrashIn(folder, true, false); });
        worker.join();
    };
    EXPECT_EXIT(crashInWorker(), ::testing::ExitedWithCode(255), "");
    const std::string report = testsupport::ReadFile(FindOne(folder / "logs", ".crash"));
    EXPECT_NE(report.find("Function:      \tCrashByNullWrite\r\n"), std::string::npos);
}

TEST(Crash, RunningOutOfStackIsNamed)
{
    const fs::path folder = testsupport::FreshFolder("crash-overflow");
    auto overflow = [&] {
        std::thread worker([&] {
            fs::current_path(folder);
            const std::string logs = (folder / "logs").string() + "/";
            KSL::Debug::Init(logs.c_str(), (logs + "default.dmp").c_str(), "");
            // With the thread's stack used up, a handler can run just on a separate signal stack,
            // so a report here also shows that GuardedCall provides one for a worker thread.
            KSL::Debug::GuardedCall(OverflowTheStack);
        });
        worker.join();
    };
    EXPECT_EXIT(overflow(), ::testing::ExitedWithCode(255), "");
    const std::string report = testsupport::ReadFile(FindOne(folder / "logs", ".crash"));
    EXPECT_NE(report.find("Error:         \tStack overflow\r\n"), std::string::npos);
    EXPECT_NE(report.find("Recurse"), std::string::npos);
}

TEST(Crash, FaultsOnUnguardedThreadsKeepTheSystemsDefault)
{
    auto crashUnguarded = [] {
        // This call returns normally, so the handlers stay installed while the thread is no longer
        // guarded. The write that follows must then end the process by SIGSEGV, not with exit code
        // 255.
        KSL::Debug::GuardedCall([] { return 0; }); // the handlers are in place
        CrashByNullWrite();
    };
    EXPECT_EXIT(crashUnguarded(), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(Crash, MemoryIsReportedOnlyWhenAskedFor)
{
    const fs::path folder = testsupport::FreshFolder("crash-memory");
    EXPECT_EXIT(CrashIn(folder, true, true), ::testing::ExitedWithCode(255), "");
    const std::string report = testsupport::ReadFile(FindOne(folder / "logs", ".crash"));
    // These are the two headings that the null write test, run with the memory switch off, expects
    // to be absent.
    EXPECT_NE(report.find("CS:RIP:"), std::string::npos);
    EXPECT_NE(report.find("Stack:"), std::string::npos);
}

TEST(Crash, DisabledDebugCategoryStillLeavesDumpAndCopies)
{
    const fs::path folder = testsupport::FreshFolder("crash-quiet");
    EXPECT_EXIT(CrashIn(folder, false, false), ::testing::ExitedWithCode(255), "");
    const fs::path log = FindOne(folder / "logs", ".crash");
    ASSERT_FALSE(log.empty());
    // With the category off the report text is left out, yet the .crash file itself is still
    // created and copied.
    EXPECT_EQ(testsupport::ReadFile(log).find("PrintErrorInfo"), std::string::npos);
    EXPECT_FALSE(FindOne(folder / "logs", ".dmp").empty());
    EXPECT_TRUE(fs::exists(folder / "crashes" / "CrashByNullWrite" / log.filename()));
}

TEST(Crash, GuardedCallReturnsTheResultWhenNothingFaults)
{
    EXPECT_EQ(KSL::Debug::GuardedCall([] { return 42; }), 42);
    // Guards may be nested: the inner call returns 7, the outer function adds 1, and 8 comes back
    // through the outer guard.
    EXPECT_EQ(KSL::Debug::GuardedCall([] { return KSL::Debug::GuardedCall([] { return 7; }) + 1; }), 8);
}

TEST(Crash, FaultNames)
{
    // The code separates faults that share a signal, such as BUS_ADRALN and BUS_ADRERR. The
    // overflow flag is needed because running out of stack can arrive with the same SIGSEGV and
    // SEGV_MAPERR as a plain bad access. SIGABRT stands for signals without a name of their own.
    struct Case {
        int signal, code;
        bool overflow;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "Access violation"},      {SIGSEGV, SEGV_MAPERR, true, "Stack overflow"},
        {SIGBUS, BUS_ADRALN, false, "Datatype misalignment"},   {SIGBUS, BUS_ADRERR, false, "In page error"},
        {SIGILL, ILL_ILLOPC, false, "Illegal instruction"},     {SIGILL, ILL_PRVOPC, false, "Privilege instruction"},
        {SIGFPE, FPE_INTDIV, false, "Integer divide by zero"},  {SIGFPE, FPE_FLTDIV, false, "Float divide by zero"},
        {SIGFPE, FPE_FLTINV, false, "Float invalid operation"}, {SIGABRT, 0, false, "Unknown exception"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KSL::Debug::GetExceptionName(c.signal, c.code, c.overflow), c.name);
}

TEST(CrashFiles, NamesAndFunctionFolders)
{
    const std::string user = KSL::GetUserName();
    char name[256];
    // A separator is added when the folder has none and is not doubled when it has one, so "logs"
    // and "logs/" give the same path.
    KSL::Debug::CrashFileName("logs", "base", ".crash", name, sizeof name);
    EXPECT_EQ(std::string(name), "logs/" + user + "-base.crash");
    KSL::Debug::CrashFileName("logs/", "base", ".dmp", name, sizeof name);
    EXPECT_EQ(std::string(name), "logs/" + user + "-base.dmp");
    KSL::Debug::CrashFileName("", "base", ".dmp", name, sizeof name);
    EXPECT_EQ(std::string(name), user + "-base.dmp");

    testsupport::LogCapture capture("crash-files");
    const fs::path crashes = capture.Folder() / "crashes";
    KSL::Debug::SetCrashFolder(crashes.string().c_str());
    // Characters unfit for a folder name each become an underscore: the two colons and the two
    // angle brackets turn CFoo::Update<int> into CFoo__Update_int_.
    KSL::Debug::SetCrashingFunctionName("CFoo::Update<int>");
    KSL::Debug::CollectCrashFiles();
    // The name set above would otherwise stay in place for later tests in this process.
    KSL::Debug::SetCrashingFunctionName("");
    EXPECT_FALSE(FindOne(crashes / "CFoo__Update_int_", ".crash").empty());
    // The files are copied, not moved, so the log is still in its first place.
    EXPECT_FALSE(FindOne(capture.Folder() / "logs", ".crash").empty());
}

#include "KSL/crash/crMemoryLine.h"

namespace crashtest {

void HangingHook()
{
    // pause returns after a handled signal, so the loop is needed to keep the report stuck here.
    for (;;)
        pause();
}

} // namespace crashtest

// The short last line of a memory dump keeps its characters in the column of the full lines.
TEST(Crash, AShortMemoryLineLinesUpWithFullOnes)
{
    const uint8_t bytes[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    plat::CrashText full, shortLine;
    KSL::Debug::FormatMemoryLine(full, 0x1000, bytes, 16);
    // Five bytes leave eleven places of the line unused; they must be padded for the characters to
    // start in the same column as in the full line.
    KSL::Debug::FormatMemoryLine(shortLine, 0x1010, bytes, 5);
    const std::string a = full.Text(), b = shortLine.Text();
    EXPECT_EQ(a.find("ABCDEFGHIJKLMNOP"), b.find("ABCDE")) << a << b;
    // Five characters and the line break make seven, so no padding may follow the text.
    EXPECT_EQ(b.substr(b.size() - 7), "ABCDE\r\n");
}

// A thread that faults while another one's report hangs ends the process after a bounded wait.
TEST(Crash, ASecondFaultEndsTheProcessWhenTheFirstReportHangs)
{
    const fs::path folder = testsupport::FreshFolder("crash-second");
    auto twoFaults = [&] {
        std::thread first([&] {
            fs::current_path(folder);
            const std::string logs = (folder / "logs").string() + "/";
            KSL::Debug::Init(logs.c_str(), (logs + "default.dmp").c_str(), "");
            KSL::Debug::SetCrashHook(HangingHook);
            KSL::Debug::GuardedCall(CrashByNullWrite);
        });
        // The pause gives the first thread time to fault and get stuck in its hook, so that the
        // second fault meets an unfinished report.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // No Init here: the setup done by the first thread applies to the whole process. The exit
        // must come from this thread's fault, since the first one never leaves its hook.
        std::thread second([] { KSL::Debug::GuardedCall(CrashByNullWrite); });
        second.join();
        first.join();
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(twoFaults(), ::testing::ExitedWithCode(255), "");
    // Only a second fault waiting on the first one's hook takes this long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}
