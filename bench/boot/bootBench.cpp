// The time from starting the assembled sample game to the first frame it shows in its realm, on
// two cores: each iteration starts the game headless with a probe that plays as soon as the menu
// has been shown, as a player's click on Play does, and reports when the menu's first frame and the
// realm's first frame were presented, on the game's own precise clock. The iteration's time is the
// realm's first frame since the start; "menu_s" is the menu's, "game_cpu_s" the CPU time all the
// game's threads used to its end (it ends right after that frame). With --check: once.
#include "bench/support/benchCheck.h"
#include "bench/support/benchGame.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>

namespace {

benchgame::ScratchGame s_game("bench_boot", PROGRAM_PATH, PROBE_PATH);

void SpawnToFirstRealmFrame(benchmark::State& state)
{
    double menu = 0, cpu = 0;
    for (auto _ : state) {
        const benchgame::GameRun run = s_game.Run({});
        static const std::regex shown(R"(probe: menu at (-?\d+), realm at (-?\d+))");
        std::smatch match;
        if (!run.ended || !std::regex_search(run.log, match, shown)) {
            state.SkipWithError("the game did not show its realm");
            return;
        }
        state.SetIterationTime(benchgame::ProbeSecondsSince(std::stoll(match[2]), run.spawnedNs));
        menu += benchgame::ProbeSecondsSince(std::stoll(match[1]), run.spawnedNs);
        cpu += run.cpuSeconds;
    }
    const double runs = double(state.iterations());
    state.counters["menu_s"] = menu / runs;
    state.counters["game_cpu_s"] = cpu / runs;
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchgame::PinToTwoCores();
    benchmark::RegisterBenchmark("Boot/spawn_to_first_realm_frame", SpawnToFirstRealmFrame)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(check ? 1 : 3);
    return benchcheck::RunBenchmarks(check);
}
