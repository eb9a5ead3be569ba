#pragma once
// Benchmarks of the running sample start the assembled game headless, the way a player starts it,
// with a probe script that does the measured work and writes its figures to the game's log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchgame {

// A figure that only grows (the CPU time one thread of the game had used, in nanoseconds; a count
// read from outside the game) at a moment of the monotonic clock.
struct Sample {
    uint64_t atNs = 0;
    uint64_t value = 0;
};

// A count the launcher reads from outside the game while it runs; negative when it cannot.
using Counter = std::function<long()>;

// One run of the game.
struct GameRun {
    bool ended = false;      // it ended by itself (a run that hangs is killed and did not)
    uint64_t spawnedNs = 0;  // the monotonic clock when it was started, in nanoseconds
    double cpuSeconds = 0;   // the CPU time of all its threads, to its end
    long maxRssKb = 0;       // the largest resident set it had
    std::string log;         // the logs it wrote
    // Samples of the CPU time of the threads named in the run's request, and of the counters it
    // gave, by name, about every 10 ms while it ran.
    std::map<std::string, std::vector<Sample>> threads, counts;

    // The CPU seconds the named thread used between two moments of the monotonic clock, taken
    // between the samples around them; negative when the samples do not cover them.
    double ThreadCpuSeconds(const std::string& name, uint64_t fromNs, uint64_t toNs) const;
    // What the named counter grew by between two moments, taken alike.
    double CountBetween(const std::string& name, uint64_t fromNs, uint64_t toNs) const;
};

// A copy of the assembled game in a scratch folder of the process's own, with the probe beside the
// program; made by the first run and removed with the object.
class ScratchGame {
public:
    // `userData`, when given, is a folder whose contents every run's user data starts with (a realm
    // saved under AppData, say).
    ScratchGame(std::string name, std::filesystem::path program, std::filesystem::path probe,
                std::filesystem::path userData = {});
    ~ScratchGame();
    ScratchGame(const ScratchGame&) = delete;
    ScratchGame& operator=(const ScratchGame&) = delete;

    // Runs the game once headless with the probe, its user data in a fresh folder, each of
    // `environment` set for it; waits for it to end, at most `limitSeconds`, sampling the CPU time of
    // its threads named in `sampledThreads` and the counters of `sampledCounts`. A probe that measures
    // a window writes AppData/window-ended after logging the window's end and plays on until
    // AppData/window-sampled appears: the launcher writes it once a round of samples follows the end,
    // however long a busy machine keeps it from sampling.
    GameRun Run(const std::vector<std::pair<std::string, std::string>>& environment, int limitSeconds = 300,
                const std::vector<std::string>& sampledThreads = {},
                const std::map<std::string, Counter>& sampledCounts = {});

    // The copy of the program the runs start (made on the first call).
    std::filesystem::path Program();

private:
    const std::filesystem::path& Folder();

    std::string m_name;
    std::filesystem::path m_program;
    std::filesystem::path m_probe;
    std::filesystem::path m_userData;
    std::filesystem::path m_folder;
};

// Keeps this process and the games it starts on the first two cores it may run on, as on the
// two-core machines the goals are set for; under a pinning tool that gave it two, those two.
void PinToTwoCores();

// The precise clock a probe reads (QueryPerformanceCounterPrecise: 10 µs ticks, a 32-bit count
// scripts see signed) turned into the seconds since `sinceNs` on the monotonic clock.
double ProbeSecondsSince(long long probeTicks, uint64_t sinceNs);

} // namespace benchgame
