/*
 * Runs a scratch copy of the game as a child process and gathers its log, peak memory, processor
 * time and, on request, samples of its threads' CPU time and of the caller's counters. The copy is
 * made on first use and serves every later run, while the user data starts afresh each time. A
 * polling loop takes the samples until the game exits or the limit passes, and the returned
 * GameRun then interpolates between them. Samples are stamped from one monotonic clock, so the
 * moments asked about must come from that clock too.
 */
#include "bench/support/benchGame.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace benchgame {

namespace fs = std::filesystem;

namespace {

uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

double Seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// The CPU time of every thread of the process whose name is one of `names`, from the scheduler's
// account of it (nanoseconds, where the usual tick count has ten milliseconds).
void SampleThreads(pid_t pid, const std::vector<std::string>& names, std::map<std::string, std::vector<Sample>>& into)
{
    if (names.empty())
        return;
    const uint64_t now = MonotonicNs();
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        // The kernel keeps at most 15 characters of a thread's name, so a longer entry in `names`
        // finds no match.
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (std::find(names.begin(), names.end(), name) == names.end())
            continue;
        uint64_t cpuNs = 0;
        // A thread may exit between the listing and this read; the failed read then adds no
        // sample.
        if (std::ifstream(task.path() / "schedstat") >> cpuNs)
            into[name].push_back({now, cpuNs});
    }
}

void SampleCounts(const std::map<std::string, Counter>& counters, std::map<std::string, std::vector<Sample>>& into)
{
    for (const auto& [name, counter] : counters) {
        const uint64_t now = MonotonicNs();
        // A negative count means no value yet and leaves a gap, which ValueAt bridges from its
        // neighbours.
        if (const long count = counter(); count >= 0)
            into[name].push_back({now, uint64_t(count)});
    }
}

// The value between the samples around a moment; negative when they do not cover it.
double ValueAt(const std::vector<Sample>& samples, uint64_t atNs)
{
    // lower_bound gives before.atNs < atNs <= after->atNs, so the division below is never by zero.
    // A moment at or before the first sample, or past the last, gives -1. With samples (100, 10)
    // and (200, 30), moment 150 has share 0.5 and value 20. Values must not fall from one sample
    // to the next, as their difference is unsigned.
    const auto after = std::lower_bound(samples.begin(), samples.end(), atNs,
                                        [](const Sample& s, uint64_t at) { return s.atNs < at; });
    if (after == samples.begin() || after == samples.end())
        return -1;
    const Sample& before = *(after - 1);
    const double share = double(atNs - before.atNs) / double(after->atNs - before.atNs);
    return double(before.value) + share * double(after->value - before.value);
}

double GrowthBetween(const std::map<std::string, std::vector<Sample>>& samples, const std::string& name,
                     uint64_t fromNs, uint64_t toNs)
{
    const auto found = samples.find(name);
    if (found == samples.end())
        return -1;
    const double from = ValueAt(found->second, fromNs), to = ValueAt(found->second, toNs);
    return from < 0 || to < 0 ? -1 : to - from;
}

std::string ReadLogs(const fs::path& folder)
{
    std::string log;
    std::error_code error;
    // Files are joined in directory order, which is unspecified, so a search should not rely on
    // one file's text preceding another's. A missing folder gives an empty log.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::ifstream in(entry.path());
        log.append(std::istreambuf_iterator<char>(in), {});
    }
    return log;
}

} // namespace

ScratchGame::ScratchGame(std::string name, fs::path program, fs::path probe, fs::path userData)
    : m_name(std::move(name)), m_program(std::move(program)), m_probe(std::move(probe)), m_userData(std::move(userData))
{
}

ScratchGame::~ScratchGame()
{
    std::error_code error;
    if (!m_folder.empty())
        fs::remove_all(m_folder, error);
}

const fs::path& ScratchGame::Folder()
{
    if (m_folder.empty()) {
        const fs::path made = fs::temp_directory_path() / (m_name + "." + std::to_string(getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        fs::copy(m_program.parent_path(), made / "game", fs::copy_options::recursive);
        fs::copy_file(m_probe, made / "game" / m_probe.filename());
        // Set last, so that if a copy above throws, the next call still finds it empty and starts
        // over.
        m_folder = made;
    }
    return m_folder;
}

fs::path ScratchGame::Program()
{
    return Folder() / "game" / m_program.filename();
}

double GameRun::ThreadCpuSeconds(const std::string& name, uint64_t fromNs, uint64_t toNs) const
{
    const double nanoseconds = GrowthBetween(threads, name, fromNs, toNs);
    return nanoseconds < 0 ? -1 : nanoseconds / 1e9;
}

double GameRun::CountBetween(const std::string& name, uint64_t fromNs, uint64_t toNs) const
{
    return GrowthBetween(counts, name, fromNs, toNs);
}

GameRun ScratchGame::Run(const std::vector<std::pair<std::string, std::string>>& environment, int limitSeconds,
                         const std::vector<std::string>& sampledThreads,
                         const std::map<std::string, Counter>& sampledCounts)
{
    GameRun run;
    const fs::path data = Folder() / "data";
    const fs::path config = Folder() / "config";
    // Clearing both folders keeps an earlier run's logs and window marks from being taken for this
    // one's.
    fs::remove_all(data);
    fs::remove_all(config);
    if (!m_userData.empty())
        fs::copy(m_userData, data, fs::copy_options::recursive);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", m_probe.filename().c_str(), 1);
    // Set after the fixed variables, so the caller's values win. They stay in this process's
    // environment, and later runs inherit them unless they set them again.
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    for (const char* headless : {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null", "ENGINE_HEADLESS=1"}) {
        const std::string pair = headless;
        // The final 0 keeps a value that is already set, so the caller or the shell can choose
        // another driver.
        setenv(pair.substr(0, pair.find('=')).c_str(), pair.substr(pair.find('=') + 1).c_str(), 0);
    }
    std::string program = Program().string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    run.spawnedNs = MonotonicNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawn returns an error number, not -1; `ended` stays false.
    if (spawned != 0)
        return run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    rusage usage{};
    const fs::path windowEnded = data / "VeltranaOnline" / "window-ended";
    bool answered = false;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            // Reaps the killed child. The run goes back with `ended` false and no log, but with
            // the samples taken so far.
            waitpid(pid, &status, 0);
            return run;
        }
        // Seen before this round of samples, the probe's mark lies before them: the round covers it.
        const bool windowOver = !answered && fs::exists(windowEnded);
        SampleThreads(pid, sampledThreads, run.threads);
        SampleCounts(sampledCounts, run.counts);
        if (windowOver) {
            // Written after both samplings, so a sample later than the probe's mark exists by
            // then; without one, ValueAt would give -1 for the window's end.
            std::ofstream(windowEnded.parent_path() / "window-sampled") << "sampled\n";
            answered = true;
        }
        const bool sampling = !sampledThreads.empty() || !sampledCounts.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(sampling ? 10 : 20));
    }
    // The exit status is not examined: a game that crashed counts as ended too, and callers judge
    // the outcome from the log.
    run.ended = true;
    run.maxRssKb = usage.ru_maxrss;
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.log = ReadLogs(data / "VeltranaOnline" / "logs");
    return run;
}

// Keeps the two lowest-numbered CPUs already allowed: from 3, 5 and 8 it keeps 3 and 5. Child
// processes inherit the mask, so call it before Run for the game to be held to them as well.
void PinToTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    sched_setaffinity(0, sizeof two, &two);
}

double ProbeSecondsSince(long long probeTicks, uint64_t sinceNs)
{
    // Both counts wrap at 32 bits: their difference does not, for any run shorter than half a day.
    const uint32_t ticks = uint32_t(probeTicks) - uint32_t(sinceNs / 10000u);
    return double(ticks) / 1e5;
}

} // namespace benchgame
