// Cells per second of the grid filters and distances, each beside the plain loop a reader would
// write first: the blur beside a double-precision window sum per cell, the distance transform
// beside a search of the window around each cell for the nearest source. Each benchmark compares
// its result with the plain loop's once before timing.
#include "KGE/lua/luaState.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/grids/luaGrid.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

int g_side = 1024;

lua_State* Script()
{
    static lua_State* L = [] {
        KGE::g_pLuaState = KGE::LuaCreateState();
        KGE::LuaRegisterPoint(KGE::g_pLuaState);
        KGE::RegisterGridLua(KGE::g_pLuaState);
        return KGE::g_pLuaState;
    }();
    return L;
}

void Run(const std::string& chunk)
{
    if (luaL_dostring(Script(), chunk.c_str()) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(Script(), -1));
        std::abort();
    }
}

std::vector<float> Cells(const char* name)
{
    lua_State* L = Script();
    lua_getglobal(L, name);
    const KGE::FloatGrid* g = KGE::LuaCheckGrid(L, -1);
    std::vector<float> cells(g->data, g->data + g->count);
    lua_pop(L, 1);
    return cells;
}

std::vector<double> PlainBlur(const std::vector<float>& cells, int side, int r)
{
    std::vector<double> out(cells.size());
    const double divisor = (2.0 * r + 1) * (2.0 * r + 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += cells[((x + dx + side) % side) + side * ((y + dy + side) % side)];
            out[x + side * y] = sum / divisor;
        }
    return out;
}

// The Euclidean distance in cells to the nearest non-zero cell within the window of radius r, or
// r + 1.
std::vector<double> PlainDistance(const std::vector<float>& cells, int side, int r)
{
    std::vector<double> out(cells.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double best = r + 1;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < side && sy < side && cells[sx + side * sy] != 0)
                        best = std::min(best, std::sqrt(double(dx * dx + dy * dy)));
                }
            out[x + side * y] = best;
        }
    return out;
}

// A random grid and one with a sparse scatter of sources (one cell in 64).
void MakeGrids()
{
    Run("src = grid(" + std::to_string(g_side) + ", 7)");
    Run("local n = " + std::to_string(g_side) +
        " local r = grid(n, 11) sources = grid(n)"
        " for y = 0, n - 1 do for x = 0, n - 1 do if r:get(x, y) < 16 then sources:set(x, y, 1024) end end end");
}

void SetCellsPerSecond(benchmark::State& state)
{
    state.counters["cells/s"] =
        benchmark::Counter(double(g_side) * g_side * double(state.iterations()), benchmark::Counter::kIsRate);
}

void EngineBlur(benchmark::State& state)
{
    const int r = int(state.range(0));
    const std::string call = "out = src:blur(" + std::to_string(r) + ")";
    Run(call);
    const std::vector<double> expected = PlainBlur(Cells("src"), g_side, r);
    const std::vector<float> got = Cells("out");
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - expected[i]) > 1e-3)
            return state.SkipWithError("blur differs from the plain loop");
    for (auto _ : state)
        Run(call);
    SetCellsPerSecond(state);
}

void PlainBlurLoop(benchmark::State& state)
{
    const std::vector<float> cells = Cells("src");
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainBlur(cells, g_side, int(state.range(0))));
    SetCellsPerSecond(state);
}

void EngineDistance(benchmark::State& state)
{
    const int r = int(state.range(0));
    Run("out = sources:clone(point(0, 0), sources:size()) out:DistanceTransform()");
    // The chamfer distance counts two per cell and lies at most 8.3% above the Euclidean one.
    const std::vector<double> expected = PlainDistance(Cells("sources"), g_side, r);
    const std::vector<float> got = Cells("out");
    for (int y = 1; y + 1 < g_side; ++y)
        for (int x = 1; x + 1 < g_side; ++x) {
            const size_t i = size_t(x) + size_t(g_side) * y;
            if (expected[i] <= r && (got[i] / 2 < expected[i] - 1e-3 || got[i] / 2 > expected[i] * 1.083 + 1e-3))
                return state.SkipWithError("distance differs from the plain loop");
        }
    for (auto _ : state)
        Run("out = sources:clone(point(0, 0), sources:size()) out:DistanceTransform()");
    SetCellsPerSecond(state);
}

void PlainDistanceLoop(benchmark::State& state)
{
    const std::vector<float> cells = Cells("sources");
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainDistance(cells, g_side, int(state.range(0))));
    SetCellsPerSecond(state);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (check)
        g_side = 64;
    MakeGrids();
    for (auto* b : {benchmark::RegisterBenchmark("grid_blur/engine", EngineBlur),
                    benchmark::RegisterBenchmark("grid_blur/plain", PlainBlurLoop)})
        b->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
    for (auto* b : {benchmark::RegisterBenchmark("grid_distance/engine", EngineDistance),
                    benchmark::RegisterBenchmark("grid_distance/plain", PlainDistanceLoop)})
        b->Arg(8)->Unit(benchmark::kMillisecond);
    return benchcheck::RunBenchmarks(check);
}
