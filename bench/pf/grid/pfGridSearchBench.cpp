// Path requests per second of the realm's grid A* beside Boost.Graph's A* on the same implicit
// 4-connected grid of 1024 x 1024 and 2048 x 2048 cells: open, 30% of the cells blocked (seeded), a
// maze of one-cell corridors and rooms joined by doors. Both answer the same 64 seeded start and goal
// pairs, each pair within one connected region; an iteration answers every pair once, so that both
// sides are timed on the same pairs. Each side does the same work, in two forms:
// - Route/...: the whole request. The engine's FindPathTo: its search, the after-work
//   (GridRoutePoints: the smoothing of the search's cells and the points made of them) and the path
//   object that keeps the points. Boost: its search, then the same after-work - the engine's own
//   function, with the same settings and class - on the cells Boost found, the cell tests restarted
//   for each request as the engine's search restarts its own.
// - Search/...: the search alone, up to the route's cells, not smoothed. The engine's SearchRoute
//   (what FindPathTo does before the after-work: the request's checks, the free-cell look-ups at
//   both ends, the search, its cells walked back from the goal); Boost's search, its predecessors
//   walked back from the goal into the same list of cells.
// Boost searches as the engine does: its maps are allocated once and only the cells a search
// touched are reset after it, the heuristic is the engine's (the straight distance in cells, rounded
// down, weighted 4 times a step), a cell reached once is never reached again at a lower cost, and it
// stops when the goal is first reached. Before a form is timed, both sides' answers to every pair
// are checked (CheckSearches, CheckRoutes: a fault fails the benchmark) and their route lengths in
// cells - of the cells' staircase in Search, of the smoothed route in Route - are reported: the
// engine's over Boost's ("length_ratio") and each side's over the shortest 4-connected route
// ("over_shortest"). Search/plain/... is the peer the engine's goal is set against: a plain A* with
// the same rules and a binary heap (PlainAStar), checked like the others. Search/floor/... is the
// least any search following the engine's rules to the cell can do (FloorAStar): its routes must be
// the engine's own, cell for cell, and its time over the plain A*'s is the floor of that goal. The
// plain and floor searches report the nodes they take off their open lists a pair ("expansions";
// the engine's are the floor's). Beside them, InvalidateArea with 1,000 live paths. With --check:
// 64 x 64 cells, every pair answered once, and 50 paths.
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfGridCellTest.h"
#include "KGE/pf/grid/pfGridRoutePoints.h"
#include "KGE/pf/grid/pfGridSmoothing.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using KSL::Point;

constexpr int kPairs = 64;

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

// What both sides answered to every pair in one form of the work, summed over the pairs: route
// lengths in cells, the shortest 4-connected routes' too, and the first fault found.
struct Answers {
    bool checked = false;
    std::string fault;
    double engine = 0, boost = 0, plain = 0, floor = 0, shortest = 0;
    // Nodes taken off the open list a pair: the engine's are the floor's, which makes its very routes.
    double plainExpansions = 0, floorExpansions = 0;
};

// One grid with its terrain, the engine's pathfinder over it and the query pairs.
struct Scene {
    int32_t n = 0;
    std::vector<uint8_t> open;
    std::vector<std::pair<int32_t, int32_t>> pairs; // cell indices, never one cell twice
    std::vector<int32_t> shortest;                  // steps of each pair's shortest route
    KGE::Terrain terrain;
    KGE::PathfindSettings settings;
    std::unique_ptr<KGE::AStarPathfinder> astar;
    Answers searches, routes;

    Scene(Layout layout, int32_t cells) : n(cells)
    {
        std::mt19937 rng(uint32_t(cells) * 31 + uint32_t(layout));
        open = Draw(layout, n, rng);
        const std::vector<int32_t> region = LargestRegion(open, n);
        while (pairs.size() < size_t(kPairs)) {
            const int32_t from = region[rng() % region.size()], to = region[rng() % region.size()];
            if (from != to)
                pairs.push_back({from, to});
        }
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
        // The class and costs every request of the engine sets, for the after-work on Boost's cells.
        KGE::UpdateCostTable(settings, 0, &terrain);
    }

    Point Centre(int32_t cell) const { return Point(cell % n * 50 + 25, cell / n * 50 + 25); }
    KGE::PFCell Cell(int32_t cell) const { return KGE::PFCell{cell % n, cell / n}; }
    bool Open(const KGE::PFCell& c) const
    {
        return c.x >= 0 && c.y >= 0 && c.x < n && c.y < n && open[size_t(c.y) * size_t(n) + size_t(c.x)] != 0;
    }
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

// Boost's A* over a scene's grid, its maps allocated once.
class BoostAStar {
public:
    explicit BoostAStar(const Scene& scene)
        : m_n(size_t(scene.n)),
          m_grid(boost::array<size_t, 2>{{m_n, m_n}}),
          m_marks(m_n * m_n, 0),
          m_maze(m_grid, FirstReachOnly{&m_marks, m_n}, OpenCells{&scene.open, m_n}),
          m_predecessors(m_n * m_n),
          m_distances(m_n * m_n, kUnreached),
          m_ranks(m_n * m_n, kUnreached)
    {}
    BoostAStar(const BoostAStar&) = delete;
    BoostAStar& operator=(const BoostAStar&) = delete;

    // The route's cells from `to` back to `from`, in the order the engine's search leaves them;
    // false when it found none.
    bool Find(int32_t from, int32_t to, std::vector<KGE::PFCell>& cells)
    {
        const auto index = get(boost::vertex_index, m_grid);
        const Vertex start = VertexOf(from), goal = VertexOf(to);
        const size_t s = get(index, start);
        m_predecessors[s] = start;
        m_distances[s] = 0;
        const WeightedDistance heuristic(goal);
        m_ranks[s] = heuristic(start);
        bool found = from == to;
        try {
            boost::astar_search_no_init_tree(
                m_maze, start, heuristic,
                boost::weight_map(boost::make_static_property_map<Edge>(int32_t(1)))
                    .predecessor_map(boost::make_iterator_property_map(m_predecessors.begin(), index))
                    .distance_map(boost::make_iterator_property_map(m_distances.begin(), index))
                    .rank_map(boost::make_iterator_property_map(m_ranks.begin(), index))
                    .visitor(StopAtGoal(goal, m_reached, m_marks, m_n)));
        } catch (const FoundGoal&) {
            found = true;
        }
        cells.clear();
        for (Vertex v = goal; found; v = m_predecessors[get(index, v)]) {
            cells.push_back(KGE::PFCell{int32_t(v[0]), int32_t(v[1])});
            if (v == start)
                break;
        }
        for (const Vertex& v : m_reached) {
            m_distances[get(index, v)] = kUnreached;
            m_ranks[get(index, v)] = kUnreached;
            m_marks[get(index, v)] = 0;
        }
        m_distances[s] = kUnreached;
        m_reached.clear();
        return found;
    }

private:
    static constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

    Vertex VertexOf(int32_t cell) const { return Vertex{{size_t(cell) % m_n, size_t(cell) / m_n}}; }

    const size_t m_n;
    BoostGrid m_grid;
    std::vector<uint8_t> m_marks;
    Maze m_maze;
    std::vector<Vertex> m_predecessors;
    std::vector<int32_t> m_distances, m_ranks;
    std::vector<Vertex> m_reached;
};

// The plain A* a programmer would write for the same rules: unit steps to the four neighbours, the
// engine's weighted heuristic, a binary heap of (f, g, cell), a cell closed when first reached, a
// stop when the goal is first reached, and only the touched cells reset afterwards. The floor the
// engine's search has to beat: no graph library's generality stands in the way.
class PlainAStar {
public:
    explicit PlainAStar(const Scene& scene) : m_scene(scene), m_parent(scene.open.size(), kUnreached) {}

    bool Find(int32_t from, int32_t to, std::vector<KGE::PFCell>& cells)
    {
        const int32_t n = m_scene.n, tx = to % n, ty = to / n;
        auto h = [&](int32_t cell) {
            const double dx = double(cell % n - tx), dy = double(cell / n - ty);
            return 4 * int32_t(std::sqrt(dx * dx + dy * dy));
        };
        auto later = [](const Node& a, const Node& b) { return a.f > b.f; };
        Reach(from, from);
        m_heap.push_back(Node{h(from), 0, from});
        bool found = from == to;
        while (!found && !m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), later);
            const Node node = m_heap.back();
            m_heap.pop_back();
            ++m_expansions;
            const int32_t x = node.cell % n, y = node.cell / n;
            for (int32_t next : {x > 0 ? node.cell - 1 : -1, x + 1 < n ? node.cell + 1 : -1,
                                 y > 0 ? node.cell - n : -1, y + 1 < n ? node.cell + n : -1}) {
                if (next < 0 || !m_scene.open[size_t(next)] || m_parent[size_t(next)] != kUnreached)
                    continue;
                Reach(next, node.cell);
                if (next == to) {
                    found = true;
                    break;
                }
                m_heap.push_back(Node{node.g + 1 + h(next), node.g + 1, next});
                std::push_heap(m_heap.begin(), m_heap.end(), later);
            }
        }
        cells.clear();
        for (int32_t cell = to; found; cell = m_parent[size_t(cell)]) {
            cells.push_back(m_scene.Cell(cell));
            if (cell == from)
                break;
        }
        for (int32_t cell : m_touched)
            m_parent[size_t(cell)] = kUnreached;
        m_touched.clear();
        m_heap.clear();
        return found;
    }

    // The nodes taken off the open list, over every search so far.
    int64_t Expansions() const { return m_expansions; }

private:
    static constexpr int32_t kUnreached = -1;
    struct Node {
        int32_t f, g, cell;
    };

    void Reach(int32_t cell, int32_t parent)
    {
        m_parent[size_t(cell)] = parent;
        m_touched.push_back(cell);
    }

    const Scene& m_scene;
    std::vector<int32_t> m_parent, m_touched;
    std::vector<Node> m_heap;
    int64_t m_expansions = 0;
};

// The floor of the engine's search: the least a search must do to follow the engine's rules to the
// cell, written as tightly as this file can, with no engine code. The same rules: the four
// neighbours in the order y - 1, x + 1, y + 1, x - 1, a cell closed when first reached and the goal
// taken when first reached, the heuristic four times the distance in whole cells rounded down, and the
// open list the binary heap whose order among equal costs the engine keeps (ties go to the right
// child on the way down, the last node fills the hole and rises). Every cell of these grids costs the
// same, so the costs scale out and a step costs one. What it leaves out is what the rules do not ask
// for: a node is one 8-byte word (its cost, its distance's root and its cell; its route cost follows
// from them), a cell is a bit that is set while it is free and not reached, with the two bits of the
// step that reached it in the same cache line, a border of walls spares the bounds tests, the root
// is carried from a node to its neighbours, and only the cells reached are set free again.
class FloorAStar {
public:
    explicit FloorAStar(const Scene& scene)
        : m_n(scene.n), m_rowGroups(size_t(scene.n + 2 + 63) / 64), m_words(m_rowGroups * size_t(scene.n + 2) * 4, 0)
    {
        for (int32_t y = 0; y < m_n; ++y)
            for (int32_t x = 0; x < m_n; ++x)
                if (scene.open[size_t(y) * size_t(m_n) + size_t(x)])
                    m_words[Group(x + 1, y + 1)] |= Bit(x + 1);
    }

    bool Find(int32_t from, int32_t to, std::vector<KGE::PFCell>& cells)
    {
        // Cells on the grid with its border: (1, 1) is the grid's first.
        const uint32_t tx = uint32_t(to % m_n) + 1, ty = uint32_t(to / m_n) + 1;
        const uint32_t sx = uint32_t(from % m_n) + 1, sy = uint32_t(from / m_n) + 1;
        auto squared = [&](uint32_t x, uint32_t y) { return (x - tx) * (x - tx) + (y - ty) * (y - ty); };
        bool found = from == to;
        Reach(sx, sy, 0);
        m_heap.clear();
        const uint32_t startRoot = uint32_t(std::sqrt(double(squared(sx, sy))));
        Push(Key(4 * startRoot, startRoot, sx, sy));
        while (!found && !m_heap.empty()) {
            const uint64_t node = Pop();
            ++m_expansions;
            const uint32_t x = uint32_t(node) & kCoordMask, y = uint32_t(node >> kCoordBits) & kCoordMask;
            const uint32_t root = uint32_t(node >> 2 * kCoordBits) & kCoordMask;
            const uint32_t g = uint32_t(node >> kCostShift) - 4 * root + 1;
            const uint32_t free = FreeBit(x, y - 1) | FreeBit(x + 1, y) << 1 | FreeBit(x, y + 1) << 2 |
                                  FreeBit(x - 1, y) << 3;
            for (uint32_t left = free; left != 0; left &= left - 1) {
                const uint32_t d = uint32_t(std::countr_zero(left));
                const uint32_t nx = x + uint32_t(kDx[d]), ny = y + uint32_t(kDy[d]);
                Reach(nx, ny, d);
                if (nx == tx && ny == ty) {
                    found = true;
                    break;
                }
                // A step moves the distance by at most one, and so its root rounded down.
                const uint32_t s = squared(nx, ny);
                const uint32_t r = root + uint32_t((root + 1) * (root + 1) <= s) - uint32_t(root * root > s);
                Push(Key(g + 4 * r, r, nx, ny));
            }
        }
        cells.clear();
        for (uint32_t x = tx, y = ty; found;) {
            cells.push_back(KGE::PFCell{int32_t(x) - 1, int32_t(y) - 1});
            if (x == sx && y == sy)
                break;
            const size_t group = Group(x, y);
            const uint32_t d = uint32_t(m_words[group + 1] >> (x & 63) & 1) | uint32_t(m_words[group + 2] >> (x & 63) & 1) << 1;
            x -= uint32_t(kDx[d]);
            y -= uint32_t(kDy[d]);
        }
        for (const auto& [x, y] : m_reached)
            m_words[Group(x, y)] |= Bit(x);
        m_reached.clear();
        return found;
    }

    // The nodes taken off the open list, over every search so far.
    int64_t Expansions() const { return m_expansions; }

private:
    static constexpr int32_t kDx[4] = {0, 1, 0, -1}, kDy[4] = {-1, 0, 1, 0};
    // A node's word: its cost f in the top 24 bits (which these grids' costs stay below), then the
    // root of its distance and its cell's y and x, 12 bits each.
    static constexpr uint32_t kCoordBits = 12, kCoordMask = (1u << kCoordBits) - 1, kCostShift = 40;

    // Each 64 cells of a row have four words: free and not reached, the step's low and high bit, and
    // one unused, so that two groups fill a cache line.
    size_t Group(uint32_t x, uint32_t y) const { return (size_t(y) * m_rowGroups + (x >> 6)) * 4; }
    static uint64_t Bit(uint32_t x) { return uint64_t(1) << (x & 63); }
    uint32_t FreeBit(uint32_t x, uint32_t y) const { return uint32_t(m_words[Group(x, y)] >> (x & 63) & 1); }
    static uint64_t Key(uint32_t f, uint32_t root, uint32_t x, uint32_t y)
    {
        return uint64_t(f) << kCostShift | uint64_t(root) << 2 * kCoordBits | uint64_t(y) << kCoordBits | x;
    }
    static uint32_t F(uint64_t key) { return uint32_t(key >> kCostShift); }

    void Reach(uint32_t x, uint32_t y, uint32_t step)
    {
        const size_t group = Group(x, y);
        const uint64_t bit = Bit(x);
        m_words[group] &= ~bit;
        m_words[group + 1] = (m_words[group + 1] & ~bit) | (step & 1 ? bit : 0);
        m_words[group + 2] = (m_words[group + 2] & ~bit) | (step >> 1 ? bit : 0);
        m_reached.push_back({x, y});
    }

    void Push(uint64_t key)
    {
        m_heap.push_back(key);
        size_t i = m_heap.size() - 1;
        while (i > 0 && F(m_heap[(i - 1) / 2]) > F(key)) {
            m_heap[i] = m_heap[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        m_heap[i] = key;
    }

    uint64_t Pop()
    {
        const uint64_t top = m_heap.front(), last = m_heap.back();
        m_heap.pop_back();
        const size_t n = m_heap.size();
        if (n == 0)
            return top;
        size_t hole = 0;
        for (size_t child = 1; child < n; child = 2 * hole + 1) {
            child += size_t(child + 1 < n && F(m_heap[child + 1]) <= F(m_heap[child]));
            m_heap[hole] = m_heap[child];
            hole = child;
        }
        while (hole > 0 && F(m_heap[(hole - 1) / 2]) > F(last)) {
            m_heap[hole] = m_heap[(hole - 1) / 2];
            hole = (hole - 1) / 2;
        }
        m_heap[hole] = last;
        return top;
    }

    const int32_t m_n;
    const size_t m_rowGroups;
    std::vector<uint64_t> m_words;
    std::vector<std::pair<uint32_t, uint32_t>> m_reached;
    std::vector<uint64_t> m_heap;
    int64_t m_expansions = 0;
};

// Why `cells` is not a route of open cells, each a step from the one before, from the goal's cell
// back to the start's; empty when it is.
std::string CellRouteFault(const Scene& scene, const std::vector<KGE::PFCell>& cells, int32_t from, int32_t to)
{
    if (cells.empty() || !(cells.front() == scene.Cell(to)) || !(cells.back() == scene.Cell(from)))
        return "a route's cells do not run from the goal to the start";
    for (size_t k = 0; k < cells.size(); ++k) {
        if (!scene.Open(cells[k]))
            return "a route's cell is blocked";
        if (k > 0 && std::abs(cells[k].x - cells[k - 1].x) + std::abs(cells[k].y - cells[k - 1].y) != 1)
            return "two cells of a route are not neighbours";
    }
    return {};
}

// Why `points` (goal first) is not a route from the goal to the start whose points lie on open
// cells and whose legs cross none that is blocked; empty when it is.
std::string PointRouteFault(const Scene& scene, const std::vector<Point>& points, int32_t from, int32_t to)
{
    if (points.empty() || !KGE::SamePoint(points.front(), scene.Centre(to)) ||
        !KGE::SamePoint(points.back(), scene.Centre(from)))
        return "a route does not run from the goal to the start";
    for (size_t k = 0; k < points.size(); ++k) {
        if (!scene.Open(KGE::PFPointToCell(points[k])))
            return "a point of a route lies on a blocked cell";
        if (k > 0 && !KGE::GridLegIsClear(scene.settings, points[k - 1], points[k]))
            return "a leg of a route crosses a blocked cell";
    }
    return {};
}

double RouteLength(const std::vector<Point>& points)
{
    double sum = 0;
    for (size_t k = 1; k < points.size(); ++k)
        sum += std::hypot(double(points[k].x - points[k - 1].x), double(points[k].y - points[k - 1].y));
    return sum / 50;
}

double RouteLength(const std::vector<KGE::PFCell>& cells)
{
    return double(cells.size()) - 1;
}

// Both searches weight their heuristic 4 times a step and close a cell when they first reach it,
// so neither promises a route longer than 4 times the shortest: that bound holds for each side's
// cells and, since the smoothing only cuts corners, for its smoothed route. Which of the two comes
// out shorter on a pair turns on how each queue breaks ties between equal costs, so their lengths
// are reported, not held to each other.
constexpr double kWeight = 4;

void Add(Answers& answers, const Scene& scene, size_t pair, double engine, double boost, double plain = 0,
         double floor = 0)
{
    if (answers.fault.empty() && std::max({engine, boost, plain, floor}) > kWeight * scene.shortest[pair])
        answers.fault = "a route is longer than the weighted search's bound";
    answers.engine += engine;
    answers.boost += boost;
    answers.plain += plain;
    answers.floor += floor;
    answers.shortest += scene.shortest[pair];
}

// Each side's cells, once per scene.
void CheckSearches(Scene& scene)
{
    Answers& answers = scene.searches;
    if (std::exchange(answers.checked, true))
        return;
    BoostAStar boost(scene);
    PlainAStar plain(scene);
    FloorAStar floor(scene);
    std::vector<KGE::PFCell> theirs, plainCells, floorCells;
    for (size_t k = 0; k < scene.pairs.size() && answers.fault.empty(); ++k) {
        const auto [from, to] = scene.pairs[k];
        const Point start = scene.Centre(from), goal = scene.Centre(to);
        if (scene.astar->SearchRoute(start, &goal, &goal + 1, 0, 0, 0) != KGE::AStarPathfinder::RouteSearch::kReached ||
            !boost.Find(from, to, theirs) || !plain.Find(from, to, plainCells) || !floor.Find(from, to, floorCells)) {
            answers.fault = "no route between two cells of one region";
            break;
        }
        const std::vector<KGE::PFCell>& ours = scene.astar->RouteCells();
        using Cells = std::vector<KGE::PFCell>;
        for (const Cells* cells : std::initializer_list<const Cells*>{&ours, &theirs, &plainCells})
            if (answers.fault.empty())
                answers.fault = CellRouteFault(scene, *cells, from, to);
        if (answers.fault.empty() && ours != floorCells)
            answers.fault = "the floor's route is not the engine's: it does not follow the engine's rules";
        Add(answers, scene, k, RouteLength(ours), RouteLength(theirs), RouteLength(plainCells), RouteLength(floorCells));
    }
    answers.plainExpansions = double(plain.Expansions()) / double(scene.pairs.size());
    answers.floorExpansions = double(floor.Expansions()) / double(scene.pairs.size());
}

// Each side's whole route, once per scene; and the after-work Boost's cells get, run on the
// engine's own search's cells, gives point for point the route of the engine's request.
void CheckRoutes(Scene& scene)
{
    Answers& answers = scene.routes;
    if (std::exchange(answers.checked, true))
        return;
    BoostAStar boost(scene);
    KGE::GridCellTest test(scene.settings);
    std::vector<KGE::PFCell> cells;
    std::vector<Point> ours, again, theirs;
    for (size_t k = 0; k < scene.pairs.size() && answers.fault.empty(); ++k) {
        const auto [from, to] = scene.pairs[k];
        const Point start = scene.Centre(from), goal = scene.Centre(to);
        std::unique_ptr<KGE::IPath> path(scene.astar->FindPathTo(start, goal, 100, 1000, 50, 0, 0, 0));
        if (!path || path->IsPartial() ||
            scene.astar->SearchRoute(start, &goal, &goal + 1, 0, 0, 0) != KGE::AStarPathfinder::RouteSearch::kReached ||
            !boost.Find(from, to, cells)) {
            answers.fault = "no route between two cells of one region";
            break;
        }
        // A path hands out its points from the start on.
        ours.assign(size_t(path->GetPointCount()), Point());
        for (int32_t i = 0; i < path->GetPointCount(); ++i)
            ours[ours.size() - 1 - size_t(i)] = path->GetPoint(i);

        const double theirCells = RouteLength(cells);
        test.Restart(scene.settings);
        KGE::GridRoutePoints(scene.settings, test, cells, start, &goal, theirs);
        cells = scene.astar->RouteCells();
        const double ourCells = RouteLength(cells);
        test.Restart(scene.settings);
        KGE::GridRoutePoints(scene.settings, test, cells, start, &goal, again);
        if (!std::equal(ours.begin(), ours.end(), again.begin(), again.end(), KGE::SamePoint)) {
            answers.fault = "the after-work on the engine's cells makes another route than its request";
            break;
        }
        answers.fault = PointRouteFault(scene, ours, from, to);
        if (answers.fault.empty())
            answers.fault = PointRouteFault(scene, theirs, from, to);
        const double mine = RouteLength(ours), peer = RouteLength(theirs);
        if (answers.fault.empty() && (mine > ourCells + 1e-9 || peer > theirCells + 1e-9))
            answers.fault = "a smoothed route is longer than its cells";
        Add(answers, scene, k, mine, peer);
    }
}

// Times `answer` (whether it found a route from one cell to another) over every pair, each
// iteration answering all of them once, and reports the form's checked lengths.
enum class Side { Engine, Boost, Plain, Floor };

template <typename Answer>
void TimeEveryPair(benchmark::State& state, const Scene& scene, const Answers& answers, Side side, Answer&& answer)
{
    if (!answers.fault.empty()) {
        state.SkipWithError(answers.fault.c_str());
        return;
    }
    for (auto _ : state) {
        bool found = true;
        for (const auto& [from, to] : scene.pairs)
            found &= answer(from, to);
        if (!found) {
            state.SkipWithError("no route between two cells of one region");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.pairs.size()));
    state.counters["length_ratio"] = answers.engine / answers.boost;
    const double length = side == Side::Engine  ? answers.engine
                          : side == Side::Boost ? answers.boost
                          : side == Side::Plain ? answers.plain
                                                : answers.floor;
    state.counters["over_shortest"] = length / answers.shortest;
    if (side != Side::Boost && answers.floorExpansions > 0)
        state.counters["expansions"] = side == Side::Plain ? answers.plainExpansions : answers.floorExpansions;
}

void EngineSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckSearches(scene);
    TimeEveryPair(state, scene, scene.searches, Side::Engine, [&](int32_t from, int32_t to) {
        const Point start = scene.Centre(from), goal = scene.Centre(to);
        return scene.astar->SearchRoute(start, &goal, &goal + 1, 0, 0, 0) ==
               KGE::AStarPathfinder::RouteSearch::kReached;
    });
}

void BoostSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckSearches(scene);
    BoostAStar boost(scene);
    std::vector<KGE::PFCell> route;
    TimeEveryPair(state, scene, scene.searches, Side::Boost,
                  [&](int32_t from, int32_t to) { return boost.Find(from, to, route); });
}

void PlainSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckSearches(scene);
    PlainAStar plain(scene);
    std::vector<KGE::PFCell> route;
    TimeEveryPair(state, scene, scene.searches, Side::Plain,
                  [&](int32_t from, int32_t to) { return plain.Find(from, to, route); });
}

void FloorSearch(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckSearches(scene);
    FloorAStar floor(scene);
    std::vector<KGE::PFCell> route;
    TimeEveryPair(state, scene, scene.searches, Side::Floor,
                  [&](int32_t from, int32_t to) { return floor.Find(from, to, route); });
}

void EngineRoute(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckRoutes(scene);
    TimeEveryPair(state, scene, scene.routes, Side::Engine, [&](int32_t from, int32_t to) {
        std::unique_ptr<KGE::IPath> path(
            scene.astar->FindPathTo(scene.Centre(from), scene.Centre(to), 100, 1000, 50, 0, 0, 0));
        return path && !path->IsPartial();
    });
}

void BoostRoute(benchmark::State& state, Layout layout, int32_t cells)
{
    Scene& scene = SceneFor(layout, cells);
    CheckRoutes(scene);
    BoostAStar boost(scene);
    KGE::GridCellTest test(scene.settings);
    std::vector<KGE::PFCell> route;
    std::vector<Point> points;
    TimeEveryPair(state, scene, scene.routes, Side::Boost, [&](int32_t from, int32_t to) {
        if (!boost.Find(from, to, route))
            return false;
        const Point start = scene.Centre(from), goal = scene.Centre(to);
        test.Restart(scene.settings);
        KGE::GridRoutePoints(scene.settings, test, route, start, &goal, points);
        return true;
    });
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
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<int32_t> sizes = check ? std::vector<int32_t>{64} : std::vector<int32_t>{1024, 2048};
    for (int32_t cells : sizes)
        for (Layout layout : {Layout::Open, Layout::Blocked30, Layout::Maze, Layout::Rooms}) {
            const std::string suffix = std::string(Name(layout)) + "/" + std::to_string(cells);
            for (auto* b : {benchmark::RegisterBenchmark(("Route/engine/" + suffix).c_str(), EngineRoute, layout, cells),
                            benchmark::RegisterBenchmark(("Route/boost/" + suffix).c_str(), BoostRoute, layout, cells),
                            benchmark::RegisterBenchmark(("Search/engine/" + suffix).c_str(), EngineSearch, layout, cells),
                            benchmark::RegisterBenchmark(("Search/boost/" + suffix).c_str(), BoostSearch, layout, cells),
                            benchmark::RegisterBenchmark(("Search/plain/" + suffix).c_str(), PlainSearch, layout, cells),
                            benchmark::RegisterBenchmark(("Search/floor/" + suffix).c_str(), FloorSearch, layout, cells)})
                b->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("InvalidateArea/live-paths", InvalidateArea, sizes.front(), check ? 50 : 1000)
        ->Unit(benchmark::kMicrosecond);
    return benchcheck::RunBenchmarks(check);
}
