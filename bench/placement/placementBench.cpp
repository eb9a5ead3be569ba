// Objects placed per second in the running sample, through the sample's own Place (the engine's
// __PlaceObject, then SetPos and SetAngle), the path its scripts place theirs by, beside a plain
// script loop that makes the same tables and points without the engine. Each iteration starts the
// assembled game headless with a probe that, once the realm is played, places 1,000, 5,000 or 20,000
// objects in one frame, or makes as many plain tables: each side in a game of its own, so that
// neither finds the script heap as the other left it. The time is the game's own precise clock
// around the loop (wall time of the script thread, to 10 microseconds), reported as the iteration's
// time and per object ("us_per_object"); the engine's side also reports the frame after the
// placement ("next_frame_ms"). Every placed object must be valid. The CPU time beside it is this
// launcher's own, which waits for the game. With --check: 1,000 objects, once.
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool s_check = false;
bool s_folderMade = false;

// A scratch folder of the process's own with a copy of the assembled game and the probe beside it.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("bench_placement." + std::to_string(getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        fs::copy(fs::path(PROGRAM_PATH).parent_path(), made / "game", fs::copy_options::recursive);
        fs::copy_file(PROBE_PATH, made / "game" / "placeProbe.lua");
        s_folderMade = true;
        return made;
    }();
    return folder;
}

struct Figures {
    bool ran = false;
    long valid = -1;
    double ms = 0;
    double nextFrameMs = 0;
};

// Runs the game once with the probe placing `count` objects, or making as many plain tables; its
// figures come from the log.
Figures RunGame(long count, bool engine)
{
    Figures figures;
    const fs::path data = Folder() / "data";
    fs::remove_all(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", "placeProbe.lua", 1);
    setenv("PLACE_COUNT", std::to_string(count).c_str(), 1);
    setenv("PLACE_SIDE", engine ? "engine" : "plain", 1);
    for (const char* headless : {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null", "ENGINE_HEADLESS=1"}) {
        const std::string pair = headless;
        setenv(pair.substr(0, pair.find('=')).c_str(), pair.substr(pair.find('=') + 1).c_str(), 0);
    }
    std::string program = (Folder() / "game" / "VeltranaOnline").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return figures;
    // A run that hangs is ended, and counts as one that did not run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return figures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string log;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data / "VeltranaOnline" / "logs", error)) {
        std::ifstream in(entry.path());
        log += std::string(std::istreambuf_iterator<char>(in), {});
    }
    static const std::regex placed(R"(probe: placed (\d+) of \d+ in ([\d.]+) ms)");
    static const std::regex plain(R"(probe: plain tables (\d+) in ([\d.]+) ms)");
    static const std::regex next(R"(probe: next frame (\d+) ms)");
    std::smatch match;
    if (std::regex_search(log, match, engine ? placed : plain)) {
        figures.valid = std::stol(match[1]);
        figures.ms = std::stod(match[2]);
        figures.ran = true;
    }
    if (std::regex_search(log, match, next))
        figures.nextFrameMs = std::stod(match[1]);
    return figures;
}

void Placement(benchmark::State& state, bool engine)
{
    const long count = long(state.range(0));
    double total = 0, nextFrames = 0;
    for (auto _ : state) {
        const Figures figures = RunGame(count, engine);
        if (!figures.ran) {
            state.SkipWithError("the game did not run the probe to its end");
            return;
        }
        if (figures.valid != count) {
            state.SkipWithError(engine ? "not every placed object is valid" : "not every plain table was made");
            return;
        }
        state.SetIterationTime(figures.ms / 1000);
        total += figures.ms;
        nextFrames += figures.nextFrameMs;
    }
    const double runs = double(state.iterations());
    state.counters["us_per_object"] = total * 1000 / runs / double(count);
    if (engine)
        state.counters["next_frame_ms"] = nextFrames / runs;
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

} // namespace

int main(int argc, char** argv)
{
    s_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const bool engine : {true, false}) {
        auto* b = benchmark::RegisterBenchmark(engine ? "Place/engine" : "Place/plain", Placement, engine);
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(s_check ? 1 : 3);
        for (const long count : s_check ? std::vector<long>{1000} : std::vector<long>{1000, 5000, 20000})
            b->Arg(count);
    }
    const int status = benchcheck::RunBenchmarks(s_check);
    std::error_code error;
    if (s_folderMade)
        fs::remove_all(Folder(), error);
    return status;
}
