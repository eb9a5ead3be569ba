// SIGTERM and SIGINT ask a running game to quit; a second signal, or a quit that does not finish
// in a few seconds, ends it with its log written out. Which of them ended the game is told by its
// status and its log, never by how soon: a busy machine stretches every wait.
#include "ProgramRun.h"
#include "Src/appGameMain.h"

#include <vector>

namespace {

struct Case {
    const char* mode;
    std::vector<int> signals;
    int status;
    // A quit that waits for the grace cannot end sooner, however busy the machine.
    double atLeastSeconds;
    const char* logged;
};

TEST(ProgramQuitSignals, QuitCleanlyOrEndInTime)
{
    const double grace = kQuitGraceMs / 1000.0;
    const Case cases[] = {
        {"idle", {SIGTERM}, 0, 0, "ended cleanly"},
        {"idle", {SIGINT}, 0, 0, "ended cleanly"},
        {"hang", {SIGTERM}, 128 + SIGTERM, grace - 0.5, "signal 15: the game did not quit in time and is ended"},
        // The second signal ends it, not the grace: its own number is in the status and the log.
        {"hang", {SIGTERM, SIGINT}, 128 + SIGINT, 0, "signal 2: the game did not quit in time and is ended"},
    };
    int run = 0;
    for (const Case& test : cases) {
        const auto folder = testsupport::FreshFolder("quit-" + std::to_string(run++));
        const auto program = testsupport::MakeGame("quit", folder);
        setenv("QUIT_TEST", test.mode, 1);
        const pid_t pid = testsupport::StartProgram(program);
        unsetenv("QUIT_TEST");
        const auto ready = folder / "data" / "VeltranaOnline" / "ready";
        for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
            usleep(10000);
        ASSERT_TRUE(std::filesystem::exists(ready)) << test.mode;
        const auto start = std::chrono::steady_clock::now();
        for (int signal : test.signals) {
            kill(pid, signal);
            usleep(200000);
        }
        const int status = testsupport::WaitForProgram(pid, 30);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(status, test.status) << test.mode << " " << test.signals.size();
        EXPECT_GE(seconds, test.atLeastSeconds) << test.mode << " " << test.signals.size();
        EXPECT_NE(testsupport::ReadProgramLog(folder).find(test.logged), std::string::npos)
            << test.mode << " " << test.signals.size();
    }
}

} // namespace
