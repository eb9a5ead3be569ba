// Searches per second of the realm's grid A* beside Boost.Graph's astar_search on the same
// implicit 4-connected grid of 1024 x 1024 and 2048 x 2048 cells: open, 30% of the cells blocked
// (seeded), a maze of one-cell corridors and rooms joined by doors. Both answer the same seeded
// start and goal pairs, each pair within one connected region. The engine's search includes its
// smoothing and the point list it makes of the cells; Boost's ends with its predecessor map (unit
// edge weights, the Manhattan distance as heuristic, stopped when the goal is examined). Beside
// them, InvalidateArea with 1,000 live paths. With --check: 64 x 64 cells and 50 paths, run once.
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include "KGE/map/geTerrain.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using KSL::Point;

constexpr int kPairs = 64;
bool s_check = false;

enum class Layout { Open, Blocked30, Maze, Rooms };

const char* Name(Layout layout)
{
    switch (layout) {
    case Layout::Open: return "open";
    case Layout::Blocked30: return "blocked30";
    case Layout::Maze: return "maze";
    case Layout::Rooms: return "rooms";
    }
    return "";
}

// Open cells of a square grid, row by row.
std::vector<uint8_t> Draw(Layout layout, int32_t n, std::mt19937& rng)
{
    std::vector<uint8_t> open(size_t(n) * size_t(n), 1);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[size_t(y) * size_t(n) + size_t(x)]; };
    switch (layout) {
    case Layout::Open: break;
    case Layout::Blocked30:
        for (uint8_t& cell : open)
            cell = rng() % 100 >= 30;
        break;
    case Layout::Maze: {
        // Corridors between the odd cells, carved by a depth-first walk.
        std::fill(open.begin(), open.end(), 0);
        const int32_t nodes = (n - 1) / 2;
        std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
        at(1, 1) = 1;
        static constexpr int32_t kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            int32_t choices[4], count = 0;
            for (int32_t d = 0; d < 4; ++d) {
                const int32_t nx = x + kSteps[d][0], ny = y + kSteps[d][1];
                if (nx >= 0 && ny >= 0 && nx < nodes && ny < nodes && !at(2 * nx + 1, 2 * ny + 1))
                    choices[count++] = d;
            }
            if (count == 0) {
                stack.pop_back();
                continue;
            }
            const int32_t d = choices[rng() % uint32_t(count)];
            const int32_t nx = x + kSteps[d][0], ny = y + kSteps[d][1];
            at(x + nx + 1, y + ny + 1) = 1;
            at(2 * nx + 1, 2 * ny + 1) = 1;
            stack.push_back({nx, ny});
        }
        break;
    }
    case Layout::Rooms: {
        // Rooms of 32 cells a side, each with a door of four cells in its right and its lower wall.
        constexpr int32_t kRoom = 32, kDoor = 4;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                if (x % kRoom == kRoom - 1 || y % kRoom == kRoom - 1)
                    at(x, y) = 0;
        for (int32_t ry = 0; ry < n; ry += kRoom)
            for (int32_t rx = 0; rx < n; rx += kRoom) {
                const int32_t right = int32_t(rng() % (kRoom - kDoor)), below = int32_t(rng() % (kRoom - kDoor));
                for (int32_t i = 0; i < kDoor; ++i) {
                    at(rx + kRoom - 1, ry + right + i) = 1;
                    at(rx + below + i, ry + kRoom - 1) = 1;
                }
            }
        break;
    }
    }
    return open;
}

// The cells of the largest 4-connected region.
std::vector<int32_t> LargestRegion(const std::vector<uint8_t>& open, int32_t n)
{
    std::vector<int32_t> label(open.size(), -1), best;
    for (size_t seed = 0; seed < open.size(); ++seed) {
        if (!open[seed] || label[seed] >= 0)
            continue;
        std::vector<int32_t> region{int32_t(seed)};
        label[seed] = int32_t(seed);
        for (size_t i = 0; i < region.size(); ++i) {
            const int32_t x = region[i] % n, y = region[i] / n;
            const int32_t next[4] = {x > 0 ? region[i] - 1 : -1, x + 1 < n ? region[i] + 1 : -1,
                                     y > 0 ? region[i] - n : -1, y + 1 < n ? region[i] + n : -1};
            for (int32_t c : next)
                if (c >= 0 && open[size_t(c)] && label[size_t(c)] < 0) {
                    label[size_t(c)] = int32_t(seed);
                    region.push_back(c);
                }
        }
        if (region.size() > best.size())
            best.swap(region);
    }
    return best;
}

// One grid with its terrain, the engine's pathfinder over it and the query pairs.
struct Scene {
    int32_t n = 0;
    std::vector<uint8_t> open;
    std::vector<std::pair<int32_t, int32_t>> pairs; // cell indices
    KGE::Terrain terrain;
    KGE::PathfindSettings settings;
    std::unique_ptr<KGE::AStarPathfinder> astar;

    Scene(Layout layout, int32_t cells) : n(cells)
    {
        std::mt19937 rng(uint32_t(cells) * 31 + uint32_t(layout));
        open = Draw(layout, n, rng);
        const std::vector<int32_t> region = LargestRegion(open, n);
        for (int i = 0; i < kPairs; ++i)
            pairs.push_back({region[rng() % region.size()], region[rng() % region.size()]});

        terrain.SetSize(n / 4 + 1, n / 4 + 1);
        for (int32_t y = 0; y < n; ++y) {
            terrain.GetGrid(KGE::Terrain::kRoad)->SetRange(uint32_t(y), 0, uint32_t(n - 1), false);
            for (int32_t x = 0; x < n; ++x)
                terrain.GetGrid(KGE::Terrain::kLandPassable)
                    ->SetBit(uint32_t(y), uint32_t(x), open[size_t(y) * size_t(n) + size_t(x)] != 0);
        }
        // The sample game's costs, with an expansion budget that covers the whole grid.
        settings.hor = 10;
        settings.diag = 14;
        settings.pqInitSize = 4096;
        KGE::PathfindClass& c = settings.classes[0];
        c.depth = n * n;
        c.road0 = 1;
        c.road1 = 1;
        c.terrain = 2;
        c.passFlags = KGE::PassFlagsFor(false, false);
        astar.reset(KGE::AStarPathfinder::Create(nullptr, &terrain, &settings));
    }

    Point Centre(int32_t cell) const { return Point(cell % n * 50 + 25, cell / n * 50 + 25); }
    bool Open(const Point& p) const { return open[size_t(p.y / 50) * size_t(n) + size_t(p.x / 50)] != 0; }
};

Scene& SceneFor(Layout layout, int32_t cells)
{
    static std::map<std::pair<Layout, int32_t>, std::unique_ptr<Scene>> scenes;
    auto& scene = scenes[{layout, cells}];
    if (!scene)
        scene = std::make_unique<Scene>(layout, cells);
    return *scene;
}

// The same grid for Boost.Graph: its implicit grid graph with the blocked cells filtered out.
using BoostGrid = boost::grid_graph<2>;
using Vertex = boost::graph_traits<BoostGrid>::vertex_descriptor;
using Edge = boost::graph_traits<BoostGrid>::edge_descriptor;

struct OpenCells {
    const std::vector<uint8_t>* open = nullptr;
    size_t n = 0;
    bool operator()(const Vertex& v) const { return (*open)[v[1] * n + v[0]] != 0; }
};

using Maze = boost::filtered_graph<BoostGrid, boost::keep_all, OpenCells>;

struct Manhattan : boost::astar_heuristic<Maze, int32_t> {
    Vertex goal;
    explicit Manhattan(const Vertex& goal) : goal(goal) {}
    int32_t operator()(const Vertex& v) const
    {
        return int32_t(std::labs(long(v[0]) - long(goal[0])) + std::labs(long(v[1]) - long(goal[1])));
    }
};

struct FoundGoal {};

struct StopAtGoal : boost::default_astar_visitor {
    Vertex goal;
    explicit StopAtGoal(const Vertex& goal) : goal(goal) {}
    void examine_vertex(const Vertex& v, const Maze&) const
    {
        if (v == goal)
            throw FoundGoal{};
    }
};

void EngineSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    size_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = scene.pairs[i++ % scene.pairs.size()];
        std::unique_ptr<KGE::IPath> path(
            scene.astar->FindPathTo(scene.Centre(from), scene.Centre(to), 100, 1000, 50, 0, 0, 0));
        if (!path || path->IsPartial()) {
            state.SkipWithError("no path between two cells of one region");
            break;
        }
        for (int32_t k = 0; k < path->GetPointCount(); ++k)
            if (!scene.Open(path->GetPoint(k))) {
                state.SkipWithError("a point of the route lies on a blocked cell");
                return;
            }
        benchmark::DoNotOptimize(path->GetPointCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BoostSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    const boost::array<size_t, 2> lengths = {{size_t(cells), size_t(cells)}};
    BoostGrid grid(lengths);
    Maze maze(grid, boost::keep_all(), OpenCells{&scene.open, size_t(cells)});
    const auto index = get(boost::vertex_index, grid);
    const size_t count = num_vertices(grid);
    std::vector<Vertex> predecessors(count);
    std::vector<int32_t> distances(count), ranks(count);
    std::vector<boost::default_color_type> colours(count);
    auto vertexOf = [&](int32_t cell) { return Vertex{{size_t(cell % cells), size_t(cell / cells)}}; };
    size_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = scene.pairs[i++ % scene.pairs.size()];
        const Vertex start = vertexOf(from), goal = vertexOf(to);
        bool found = from == to;
        try {
            boost::astar_search(maze, start, Manhattan(goal),
                                boost::weight_map(boost::make_static_property_map<Edge>(int32_t(1)))
                                    .predecessor_map(boost::make_iterator_property_map(predecessors.begin(), index))
                                    .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                                    .rank_map(boost::make_iterator_property_map(ranks.begin(), index))
                                    .color_map(boost::make_iterator_property_map(colours.begin(), index))
                                    .visitor(StopAtGoal(goal)));
        } catch (const FoundGoal&) {
            found = true;
        }
        if (!found) {
            state.SkipWithError("Boost found no path between two cells of one region");
            break;
        }
        benchmark::DoNotOptimize(distances[get(index, goal)]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// A box of 10 x 10 cells moved over an open grid that 1,000 live paths cross.
void InvalidateArea(benchmark::State& state, int32_t cells, int paths)
{
    Scene& scene = SceneFor(Layout::Open, cells);
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<KGE::IPath>> live;
    for (int k = 0; k < paths; ++k) {
        const int32_t from = int32_t(rng() % uint32_t(cells * cells)), to = int32_t(rng() % uint32_t(cells * cells));
        live.emplace_back(scene.astar->FindPathTo(scene.Centre(from), scene.Centre(to), 100, 1000, 50, 0, 0, 0));
    }
    if (scene.astar->LivePaths().size() != size_t(paths)) {
        state.SkipWithError("the pathfinder does not hold every live path");
        return;
    }
    for (auto _ : state) {
        const int32_t x = int32_t(rng() % uint32_t(cells - 10)) * 50, y = int32_t(rng() % uint32_t(cells - 10)) * 50;
        scene.astar->InvalidateArea(KSL::Box(Point(x, y), Point(x + 500, y + 500)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * paths);
}

} // namespace

int main(int argc, char** argv)
{
    s_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<int32_t> sizes = s_check ? std::vector<int32_t>{64} : std::vector<int32_t>{1024, 2048};
    for (int32_t cells : sizes)
        for (Layout layout : {Layout::Open, Layout::Blocked30, Layout::Maze, Layout::Rooms}) {
            const std::string suffix = std::string(Name(layout)) + "/" + std::to_string(cells);
            benchmark::RegisterBenchmark(("Search/engine/" + suffix).c_str(), EngineSearch, layout, cells)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Search/boost/" + suffix).c_str(), BoostSearch, layout, cells)
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::RegisterBenchmark("InvalidateArea/live-paths", InvalidateArea, sizes.front(), s_check ? 50 : 1000)
        ->Unit(benchmark::kMicrosecond);
    return benchcheck::RunBenchmarks(s_check);
}
