#pragma once
// Starts copies of the program the way a player does, each beside a game folder made from a fixture
// under tests/fixtures/app, and waits for them while they make progress, so that a hung run fails its
// test instead of the whole test run.
#include "support/LogCapture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace testsupport {

// The program in `to`: a hard link where the file system allows it, since the sanitizers' builds of
// it are hundreds of megabytes and every run needs one beside its game folder; a copy otherwise.
inline void PlaceProgram(const std::filesystem::path& program, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    std::error_code linkError;
    fs::create_hard_link(program, to, linkError);
    if (linkError)
        fs::copy_file(program, to);
}

// A copy of the assembled sample game in `game`, the program placed as PlaceProgram does. The other
// files are copies: tests change or remove them.
inline void CopySampleGame(const std::filesystem::path& game)
{
    namespace fs = std::filesystem;
    const fs::path program(PROGRAM_PATH);
    fs::create_directories(game);
    for (const auto& entry : fs::directory_iterator(program.parent_path()))
        if (entry.path().filename() == program.filename())
            PlaceProgram(program, game / program.filename());
        else
            fs::copy(entry.path(), game / entry.path().filename(), fs::copy_options::recursive);
}

// The game folder `folder`/game holds the fixture's files and a copy of the program; its user data
// goes to `folder`/data. Returns the program's path.
inline std::filesystem::path MakeGame(const std::string& fixture, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const auto game = folder / "game";
    fs::copy(fs::path(getenv("ENGINE_FIXTURES")) / "app" / fixture, game, fs::copy_options::recursive);
    for (const char* packs : {"Packs/Boot/Persist", "Packs/Boot/Preload"})
        fs::create_directories(game / packs);
    PlaceProgram(PROGRAM_PATH, game / "VeltranaOnline");
    fs::permissions(game / "VeltranaOnline", fs::perms::owner_exec, fs::perm_options::add);
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    unsetenv("VELTRANA_SMOKE");
    return game / "VeltranaOnline";
}

inline pid_t StartProgram(const std::filesystem::path& program)
{
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// Ends a hung run. Its threads' stacks go to the test's output first when a debugger is at hand: a hang
// a busy machine shows once in hundreds of runs is then named by the run that met it.
inline void EndHungProgram(pid_t pid, int& status)
{
    const std::string target = std::to_string(pid);
    // The debugger has a bound of its own: a wait that must end cannot hang on it instead.
    const char* argv[] = {"timeout", "-s", "KILL", "120", "gdb", "-p", target.c_str(), "-batch", "-ex",
                          "thread apply all bt", nullptr};
    pid_t debugger = -1;
    if (posix_spawnp(&debugger, "timeout", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
        waitpid(debugger, nullptr, 0);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// What a running program has done so far, as the kernel counts it: the processor time of all its
// threads, and the bytes it has handed to write (its log, its progress line, its screenshots).
struct ProgramActivity {
    unsigned long long cpuTicks = 0;
    unsigned long long bytesWritten = 0;
};

inline ProgramActivity ReadActivity(pid_t pid)
{
    ProgramActivity activity;
    const std::string proc = "/proc/" + std::to_string(pid);
    // The command name in parentheses may hold spaces: the counted fields follow its closing one.
    const std::string stat = ReadFile(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        // state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime
        for (int i = 0; i < 11 && fields >> field; ++i) {
        }
        if (fields >> user >> system)
            activity.cpuTicks = user + system;
    }
    std::istringstream io(ReadFile(proc + "/io"));
    for (std::string name; io >> name;)
        if (name == "wchar:" && io >> activity.bytesWritten)
            break;
    return activity;
}

// How long a run may stand still before it counts as hung: tens of seconds, far more than any frame
// or call takes on a busy machine, and more under the sanitizers, which slow a frame several times
// over. A run stands still when it neither writes nor uses the processor (a lock that never opens);
// a run that keeps the processor busy without writing anything (a loop that never ends) is given
// several times as long, since a start on a machine loaded many times over compiles its shaders for
// minutes without a line.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kStallSeconds = 240;
#else
constexpr int kStallSeconds = 60;
#endif
constexpr int kSilentBusyStalls = 4;

// Watches a run while it makes progress: it is hung when it stood still for `stallSeconds`, or ran
// without writing for kSilentBusyStalls times as long. `moved` tells of progress the caller sees
// itself (a probe's line). No clock judges how long the whole run or any one step takes.
template <typename Moved>
inline bool WaitWhileActive(pid_t pid, int stallSeconds, int& status, Moved moved)
{
    using Clock = std::chrono::steady_clock;
    const auto stall = std::chrono::seconds(stallSeconds);
    ProgramActivity seen = ReadActivity(pid);
    auto wroteAt = Clock::now(), activeAt = wroteAt;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const ProgramActivity now = ReadActivity(pid);
        const auto at = Clock::now();
        if (moved() || now.bytesWritten != seen.bytesWritten)
            wroteAt = activeAt = at;
        else if (now.cpuTicks != seen.cpuTicks)
            activeAt = at;
        seen = now;
        if (at - activeAt > stall || at - wroteAt > kSilentBusyStalls * stall) {
            EndHungProgram(pid, status);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The exit status, 128 + the signal for a run a signal ended, or -1 when the run had to be killed
// because it stood still (see WaitWhileActive) for `seconds`. `moved` is asked as the run goes, as
// WaitWhileActive asks it.
inline int WaitForProgram(pid_t pid, int seconds, const std::function<bool()>& moved)
{
    int status = 0;
    if (!WaitWhileActive(pid, seconds, status, moved))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int WaitForProgram(pid_t pid, int seconds = kStallSeconds)
{
    return WaitForProgram(pid, seconds, [] { return false; });
}

// Where a probe run's progress line is (the probes' progress.lua writes it to AppData/progress).
inline std::filesystem::path ProgressFile(const std::filesystem::path& folder)
{
    return folder / "data" / "VeltranaOnline" / "progress";
}

struct ProgressedRun {
    int status;           // as WaitForProgram gives it: -1 for a run that stopped progressing
    std::string progress; // the last progress line: where a hung run stood
};

// Waits for a run while it progresses: the probe rewrites its progress line as it goes, the game
// writes its log from the first step of its boot, and a start compiling shaders keeps the processor
// busy; a run in which all of that stands still is hung and killed, naming the line it stood at.
inline ProgressedRun WaitWhileProgressing(pid_t pid, const std::filesystem::path& progressFile,
                                          int stallSeconds = kStallSeconds)
{
    std::string progress;
    int status = 0;
    const bool ended = WaitWhileActive(pid, stallSeconds, status, [&] {
        std::string now = ReadFile(progressFile);
        if (now == progress)
            return false;
        progress = std::move(now);
        return true;
    });
    if (!ended)
        return {-1, progress};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(progressFile)};
}

// The assembled sample game copied into `folder`/game with the probe as probe.lua beside the
// program, and the scripts probes share.
inline std::filesystem::path SampleWithProbe(const std::filesystem::path& folder, const char* probe)
{
    namespace fs = std::filesystem;
    const fs::path game = folder / "game";
    const fs::path probes = fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes";
    CopySampleGame(game);
    fs::copy_file(probes / probe, game / "probe.lua");
    for (const char* shared : {"stages.lua", "progress.lua", "fingerprint.lua", "nativefunctions.lua"})
        fs::copy_file(probes / shared, game / shared);
    return game;
}

// Runs the sample game with the probe in `folder` (made by SampleWithProbe) headless, its user data
// in `folder`/data, and waits while it progresses.
inline ProgressedRun RunSampleProbe(const std::filesystem::path& folder)
{
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    const pid_t pid = StartProgram(folder / "game" / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    if (pid <= 0)
        return {-1, "the program did not start"};
    return WaitWhileProgressing(pid, ProgressFile(folder));
}

// The newest log of the runs whose user data went to `folder`/data.
inline std::string ReadProgramLog(const std::filesystem::path& folder)
{
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "data" / "VeltranaOnline" / "logs"))
        if (newest.empty() || entry.path().filename() > newest.filename())
            newest = entry.path();
    return ReadFile(newest);
}

// The end of a run's log for a failure's message: its last `bytes`, and first, where the game wrote a
// crash report, the report's exception and calls, which the list of loaded modules after them would
// push out of a plain tail.
inline std::string LogEnd(const std::string& log, size_t bytes)
{
    std::string end = log.substr(log.size() > bytes ? log.size() - bytes : 0);
    const size_t report = log.rfind("-- Exception Information");
    if (report == std::string::npos)
        return end;
    const size_t modules = log.find("\nModules:", report);
    return log.substr(report, modules == std::string::npos ? bytes : modules - report) + "\n...\n" + end;
}

} // namespace testsupport
