// Searches per second of the realm's grid A* beside Boost.Graph's A* on the same implicit
// 4-connected grid of 1024 x 1024 and 2048 x 2048 cells: open, 30% of the cells blocked (seeded), a
// maze of one-cell corridors and rooms joined by doors. Both answer the same seeded start and goal
// pairs, each pair within one connected region. The engine's search includes its smoothing and the
// point list it makes of the cells. Boost searches as the engine does: its maps are allocated once
// and only the cells a search touched are reset after it, the heuristic is the engine's (the
// straight distance in cells, rounded down, weighted 4 times a step), a cell reached once is never
// reached again at a lower cost, and it stops when the goal is first reached. Route lengths, in
// cells, are reported against each other and against the shortest route (see CompareLengths).
// Beside them, InvalidateArea with 1,000 live paths. With --check: 64 x 64 cells, every pair
// searched once, and 50 paths.
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <cmath>
#include <cstdlib>
#include <limits>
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

// Steps of the shortest 4-connected route between two cells of one region: A* with the Manhattan
// distance, whose sum grows by 0 or 2 a step, so each sum's cells wait on a stack of their own.
// `steps` is all -1 before and after.
int32_t ShortestSteps(const std::vector<uint8_t>& open, int32_t n, int32_t from, int32_t to,
                      std::vector<int32_t>& steps)
{
    const int32_t tx = to % n, ty = to / n;
    auto h = [&](int32_t cell) { return std::abs(cell % n - tx) + std::abs(cell / n - ty); };
    std::vector<int32_t> now{from}, later, touched{from};
    steps[size_t(from)] = 0;
    int32_t f = h(from), found = -1;
    while (found < 0 && !(now.empty() && later.empty())) {
        if (now.empty()) {
            now.swap(later);
            f += 2;
        }
        const int32_t cell = now.back();
        now.pop_back();
        const int32_t g = steps[size_t(cell)];
        if (g + h(cell) != f) // reached again more cheaply since it was queued
            continue;
        if (cell == to) {
            found = g;
            break;
        }
        const int32_t x = cell % n, y = cell / n;
        for (int32_t c : {x > 0 ? cell - 1 : -1, x + 1 < n ? cell + 1 : -1, y > 0 ? cell - n : -1,
                          y + 1 < n ? cell + n : -1}) {
            if (c < 0 || !open[size_t(c)] || (steps[size_t(c)] >= 0 && steps[size_t(c)] <= g + 1))
                continue;
            if (steps[size_t(c)] < 0)
                touched.push_back(c);
            steps[size_t(c)] = g + 1;
            (h(c) < h(cell) ? now : later).push_back(c);
        }
    }
    for (int32_t cell : touched)
        steps[size_t(cell)] = -1;
    return found;
}

// One grid with its terrain, the engine's pathfinder over it and the query pairs.
struct Scene {
    int32_t n = 0;
    std::vector<uint8_t> open;
    std::vector<std::pair<int32_t, int32_t>> pairs; // cell indices
    KGE::Terrain terrain;
    KGE::PathfindSettings settings;
    std::unique_ptr<KGE::AStarPathfinder> astar;
    // Route length in cells per pair, of the engine and of Boost (0 until a search ran), and the
    // shortest 4-connected route's.
    std::vector<double> engineLengths, boostLengths;
    std::vector<int32_t> shortest;

    Scene(Layout layout, int32_t cells) : n(cells)
    {
        std::mt19937 rng(uint32_t(cells) * 31 + uint32_t(layout));
        open = Draw(layout, n, rng);
        const std::vector<int32_t> region = LargestRegion(open, n);
        for (int i = 0; i < kPairs; ++i)
            pairs.push_back({region[rng() % region.size()], region[rng() % region.size()]});
        engineLengths.assign(pairs.size(), 0);
        boostLengths.assign(pairs.size(), 0);
        std::vector<int32_t> steps(open.size(), -1);
        for (const auto& [from, to] : pairs)
            shortest.push_back(ShortestSteps(open, n, from, to, steps));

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

// The engine closes a cell when it first reaches it and never lowers its cost afterwards; Boost's
// A* lowers the cost of a cell reached again by a cheaper edge and queues it anew. The same rule for
// Boost: an edge into a cell it has already reached is hidden.
struct FirstReachOnly {
    const std::vector<uint8_t>* reached = nullptr;
    size_t n = 0;
    bool operator()(const Edge& e) const { return !(*reached)[e.second[1] * n + e.second[0]]; }
};

using Maze = boost::filtered_graph<BoostGrid, FirstReachOnly, OpenCells>;

// The engine's heuristic in steps of one: four times the straight distance, rounded down.
struct WeightedDistance : boost::astar_heuristic<Maze, int32_t> {
    Vertex goal;
    explicit WeightedDistance(const Vertex& goal) : goal(goal) {}
    int32_t operator()(const Vertex& v) const
    {
        const double dx = double(v[0]) - double(goal[0]), dy = double(v[1]) - double(goal[1]);
        return 4 * int32_t(std::sqrt(dx * dx + dy * dy));
    }
};

struct FoundGoal {};

// Marks and remembers every cell a search reached, for the reset after it, and stops at the goal.
struct StopAtGoal : boost::default_astar_visitor {
    Vertex goal;
    std::vector<Vertex>* reached;
    std::vector<uint8_t>* marks;
    size_t n;
    StopAtGoal(const Vertex& goal, std::vector<Vertex>& reached, std::vector<uint8_t>& marks, size_t n)
        : goal(goal), reached(&reached), marks(&marks), n(n)
    {}
    void discover_vertex(const Vertex& v, const Maze&) const
    {
        reached->push_back(v);
        (*marks)[v[1] * n + v[0]] = 1;
        if (v == goal)
            throw FoundGoal{};
    }
};

double RouteLength(KGE::IPath& path)
{
    double sum = 0;
    for (int32_t k = 0; k + 1 < path.GetPointCount(); ++k) {
        const Point a = path.GetPoint(k), b = path.GetPoint(k + 1);
        sum += std::hypot(double(a.x - b.x), double(a.y - b.y));
    }
    return sum / 50;
}

// Both searches weight their heuristic 4 times a step and close a cell when they first reach it,
// so neither promises a route shorter than 4 times the shortest: that bound fails the run. Which of
// the two comes out shorter on a pair turns on how each queue breaks ties between equal costs, so
// their lengths are reported, not held to each other: the engine's over Boost's ("length_ratio",
// once both have searched a pair) and each one's over the shortest ("over_shortest").
constexpr double kWeight = 4;

void CompareLengths(benchmark::State& state, const Scene& scene, const std::vector<double>& mine)
{
    double engine = 0, boost = 0, own = 0, shortest = 0;
    for (size_t k = 0; k < scene.pairs.size(); ++k) {
        if (mine[k] <= 0)
            continue;
        own += mine[k];
        shortest += scene.shortest[k];
        if (mine[k] > kWeight * scene.shortest[k]) {
            state.SkipWithError("a route is longer than the weighted search's bound");
            return;
        }
        if (scene.engineLengths[k] > 0 && scene.boostLengths[k] > 0) {
            engine += scene.engineLengths[k];
            boost += scene.boostLengths[k];
        }
    }
    if (shortest > 0)
        state.counters["over_shortest"] = own / shortest;
    if (boost > 0)
        state.counters["length_ratio"] = engine / boost;
}

void EngineSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    size_t i = 0;
    for (auto _ : state) {
        const size_t pair = i++ % scene.pairs.size();
        const auto [from, to] = scene.pairs[pair];
        std::unique_ptr<KGE::IPath> path(
            scene.astar->FindPathTo(scene.Centre(from), scene.Centre(to), 100, 1000, 50, 0, 0, 0));
        if (!path || path->IsPartial()) {
            state.SkipWithError("no path between two cells of one region");
            break;
        }
        // Each pair's route is checked and measured when it is first made: Boost's loop does no
        // such work, and the search gives the same route every time.
        if (scene.engineLengths[pair] > 0)
            continue;
        for (int32_t k = 0; k < path->GetPointCount(); ++k)
            if (!scene.Open(path->GetPoint(k))) {
                state.SkipWithError("a point of the route lies on a blocked cell");
                return;
            }
        scene.engineLengths[pair] = RouteLength(*path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    CompareLengths(state, scene, scene.engineLengths);
}

void BoostSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    const boost::array<size_t, 2> lengths = {{size_t(cells), size_t(cells)}};
    BoostGrid grid(lengths);
    std::vector<uint8_t> marks(size_t(cells) * size_t(cells), 0);
    Maze maze(grid, FirstReachOnly{&marks, size_t(cells)}, OpenCells{&scene.open, size_t(cells)});
    const auto index = get(boost::vertex_index, grid);
    const size_t count = num_vertices(grid);
    constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();
    std::vector<Vertex> predecessors(count);
    std::vector<int32_t> distances(count, kUnreached), ranks(count, kUnreached);
    std::vector<Vertex> reached;
    auto vertexOf = [&](int32_t cell) { return Vertex{{size_t(cell % cells), size_t(cell / cells)}}; };
    size_t i = 0;
    for (auto _ : state) {
        const size_t pair = i++ % scene.pairs.size();
        const auto [from, to] = scene.pairs[pair];
        const Vertex start = vertexOf(from), goal = vertexOf(to);
        const size_t s = get(index, start);
        predecessors[s] = start;
        distances[s] = 0;
        const WeightedDistance heuristic(goal);
        ranks[s] = heuristic(start);
        bool found = from == to;
        try {
            boost::astar_search_no_init_tree(
                maze, start, heuristic,
                boost::weight_map(boost::make_static_property_map<Edge>(int32_t(1)))
                    .predecessor_map(boost::make_iterator_property_map(predecessors.begin(), index))
                    .distance_map(boost::make_iterator_property_map(distances.begin(), index))
                    .rank_map(boost::make_iterator_property_map(ranks.begin(), index))
                    .visitor(StopAtGoal(goal, reached, marks, size_t(cells))));
        } catch (const FoundGoal&) {
            found = true;
        }
        if (!found) {
            state.SkipWithError("Boost found no path between two cells of one region");
            break;
        }
        scene.boostLengths[pair] = distances[get(index, goal)];
        for (const Vertex& v : reached) {
            distances[get(index, v)] = kUnreached;
            ranks[get(index, v)] = kUnreached;
            marks[get(index, v)] = 0;
        }
        distances[s] = kUnreached;
        reached.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    CompareLengths(state, scene, scene.boostLengths);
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
            for (auto* b :
                 {benchmark::RegisterBenchmark(("Search/engine/" + suffix).c_str(), EngineSearch, layout, cells),
                  benchmark::RegisterBenchmark(("Search/boost/" + suffix).c_str(), BoostSearch, layout, cells)}) {
                b->Unit(benchmark::kMicrosecond);
                // Every pair once, so that the route lengths are compared.
                if (s_check)
                    b->Iterations(kPairs);
            }
        }
    benchmark::RegisterBenchmark("InvalidateArea/live-paths", InvalidateArea, sizes.front(), s_check ? 50 : 1000)
        ->Unit(benchmark::kMicrosecond);
    return benchcheck::RunBenchmarks(s_check);
}
