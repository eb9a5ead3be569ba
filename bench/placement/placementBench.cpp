// Objects placed per second in the running sample, through the sample's own Place (the engine's
// __PlaceObject, then SetPos and SetAngle), the path its scripts place theirs by, beside a plain
// script loop that makes the same tables and points without the engine, and beside the script side
// of Place alone, its engine calls replaced by the cheapest C function ("floor"). Each iteration
// starts the assembled game headless with a probe that, once the realm is played, places 1,000,
// 5,000 or 20,000 objects in one frame, or makes as many tables of the plain or floor side: each side
// in a game of its own, so that none finds the script heap as another left it. The time is the
// game's own precise clock around the loop (wall time of the script thread, to 10 microseconds),
// reported as the iteration's time and per object ("us_per_object"); the engine's side also reports
// the frame after the placement ("next_frame_ms"). Every placed object must be valid. The CPU time
// beside it is this launcher's own, which waits for the game. With --check: 1,000 objects, once.
#include "bench/support/benchCheck.h"
#include "bench/support/benchGame.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

namespace {

bool s_check = false;
benchgame::ScratchGame s_game("bench_placement", PROGRAM_PATH, PROBE_PATH);

struct Figures {
    bool ran = false;
    long valid = -1;
    double ms = 0;
    double nextFrameMs = 0;
};

// Runs the game once with the probe placing `count` objects, or making as many tables of the plain
// or floor side; its figures come from the log.
Figures RunGame(long count, const std::string& side)
{
    Figures figures;
    const benchgame::GameRun run = s_game.Run({{"PLACE_COUNT", std::to_string(count)}, {"PLACE_SIDE", side}});
    if (!run.ended)
        return figures;
    static const std::regex placed(R"(probe: placed (\d+) of \d+ in ([\d.]+) ms)");
    static const std::regex plain(R"(probe: plain tables (\d+) in ([\d.]+) ms)");
    static const std::regex floor(R"(probe: floor (\d+) in ([\d.]+) ms)");
    static const std::regex next(R"(probe: next frame (\d+) ms)");
    std::smatch match;
    if (std::regex_search(run.log, match, side == "engine" ? placed : side == "plain" ? plain : floor)) {
        figures.valid = std::stol(match[1]);
        figures.ms = std::stod(match[2]);
        figures.ran = true;
    }
    if (std::regex_search(run.log, match, next))
        figures.nextFrameMs = std::stod(match[1]);
    return figures;
}

void Placement(benchmark::State& state, const std::string& side)
{
    const bool engine = side == "engine";
    const long count = long(state.range(0));
    double total = 0, nextFrames = 0;
    for (auto _ : state) {
        const Figures figures = RunGame(count, side);
        if (!figures.ran) {
            state.SkipWithError("the game did not run the probe to its end");
            return;
        }
        if (figures.valid != count) {
            state.SkipWithError(engine ? "not every placed object is valid" : "not every table was made");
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
    for (const std::string side : {"engine", "plain", "floor"}) {
        auto* b = benchmark::RegisterBenchmark(("Place/" + side).c_str(),
                                               [side](benchmark::State& state) { Placement(state, side); });
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(s_check ? 1 : 3);
        for (const long count : s_check ? std::vector<long>{1000} : std::vector<long>{1000, 5000, 20000})
            b->Arg(count);
    }
    return benchcheck::RunBenchmarks(s_check);
}
