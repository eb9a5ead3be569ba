// A save killed at any moment leaves the previous save loadable under its name. A child process
// writes the save under ptrace and is killed with SIGKILL on entering its n-th system call, for n
// from 1 until the save completes, so every point between two system calls is tried.
#include "AppFixture.h"

#include "Src/app/appWorldChange.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Outcome { Killed, Finished, Broken, NoTracing };

constexpr int kNoTracing = 3;

// Runs the save in a traced child and kills it when it enters system call number `killAt`.
Outcome SaveKilledAt(int killAt, const std::string& save)
{
    const pid_t child = fork();
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(kNoTracing);
        raise(SIGSTOP);
        _exit(KGE::g_pGameState->SaveGame(save.c_str()) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return Outcome::Broken;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTracing)
        return Outcome::NoTracing;
    if (!WIFSTOPPED(status))
        return Outcome::Broken;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int entered = 0;
    bool inCall = false;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        signal = 0;
        if (waitpid(child, &status, 0) != child)
            return Outcome::Broken;
        if (WIFEXITED(status))
            return WEXITSTATUS(status) == 0 ? Outcome::Finished : Outcome::Broken;
        if (!WIFSTOPPED(status))
            return Outcome::Broken;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // a signal for the child: pass it on
            continue;
        }
        inCall = !inCall;
        if (inCall && ++entered == killAt) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Outcome::Killed;
        }
    }
}

TEST_F(AppTest, ASaveKilledAtAnyMomentLeavesTheLastSaveLoadable)
{
    const std::string world = MakeWorld();
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::ChangeWorld(world, "Meadow");
    }
    ASSERT_TRUE(KGE::MountFolderAs(folder.c_str(), "AppData"));
    const std::string save = "AppData/save0000.sav";
    Run("GameData.round = 1");
    ASSERT_EQ(KGE::g_pGameState->SaveGame(save.c_str()), nullptr);

    int killAt = 1;
    for (;; ++killAt) {
        Run("GameData.round = 2");
        const Outcome outcome = SaveKilledAt(killAt, save);
        if (outcome == Outcome::NoTracing)
            GTEST_SKIP() << "this system does not let a process trace its child";
        ASSERT_NE(outcome, Outcome::Broken) << "at system call " << killAt;
        ASSERT_EQ(KGE::g_pGameState->LoadGame(save.c_str()), nullptr) << "killed at system call " << killAt;
        const std::string round = Eval("GameData.round");
        if (outcome == Outcome::Finished) {
            EXPECT_EQ(round, "2");
            break;
        }
        EXPECT_TRUE(round == "1" || round == "2") << round;
    }
    EXPECT_GT(killAt, 10);
    EXPECT_FALSE(std::filesystem::exists(folder / "save0000.sav.tmp"));
    KGE::UnmountTransFS();
}

} // namespace
