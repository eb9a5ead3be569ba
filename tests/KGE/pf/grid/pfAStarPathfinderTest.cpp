// The A* search on small hand-drawn grids: every route it makes crosses passable cells only, its
// length is reported against a breadth-first oracle, and its distance band, partial results and
// failures follow the search's own rules.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridPath.h"

#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>

#include <random>

namespace {

using KSL::Point;
using pftest::Grid;

const std::vector<std::string> kWall = {
    "..........", "..........", "#########.", "..........", "..........",
};

const std::vector<std::string> kMaze = {
    "...#......#.....", ".#.#.####.#.###.", ".#...#....#...#.", ".#####.######.#.", ".#.....#......#.",
    ".#.#####.######.", ".#.......#......", ".#########.####.", "................",
};

TEST(AStar, RoutesCrossOnlyPassableCellsAndAreReportedAgainstTheOracle)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int32_t x0, y0, x1, y1;
    } cases[] = {
        {"open", {}, 2, 3, 40, 30},
        {"wall", kWall, 1, 0, 1, 4},
        {"maze", kMaze, 0, 0, 4, 4},
    };
    for (const Case& c : cases) {
        Grid grid(c.rows);
        auto path = grid.Find(Grid::Centre(c.x0, c.y0) + Point(3, 4), Grid::Centre(c.x1, c.y1));
        ASSERT_TRUE(path) << c.name;
        EXPECT_FALSE(path->IsPartial()) << c.name;
        const auto route = Grid::Route(*path);
        EXPECT_TRUE(grid.Valid(route)) << c.name;
        EXPECT_EQ(route.front(), Grid::Centre(c.x0, c.y0) + Point(3, 4)) << c.name;
        EXPECT_EQ(route.back(), Grid::Centre(c.x1, c.y1)) << c.name;
        const int32_t shortest = grid.ShortestCells(c.x0, c.y0, c.x1, c.y1);
        const double ratio = double(pftest::RouteLength(route)) / (50.0 * shortest);
        ::testing::Test::RecordProperty(std::string(c.name) + "_length_ratio", std::to_string(ratio));
        std::printf("%s: route %zu points, length ratio to the 4-connected shortest %.3f\n", c.name, route.size(),
                    ratio);
        EXPECT_LE(ratio, 1.5) << c.name;
    }
}

TEST(AStar, RandomGridsGiveValidRoutesOrNone)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Grid grid;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                if (random() % 100 < 30)
                    grid.Block(x, y);
        const int32_t x0 = int32_t(random() % 64), y0 = int32_t(random() % 64);
        const int32_t x1 = int32_t(random() % 64), y1 = int32_t(random() % 64);
        grid.Block(x0, y0, false);
        grid.Block(x1, y1, false);
        auto path = grid.Find(Grid::Centre(x0, y0), Grid::Centre(x1, y1));
        const bool reachable = grid.ShortestCells(x0, y0, x1, y1) >= 0;
        if (reachable) {
            ASSERT_TRUE(path) << round;
            EXPECT_FALSE(path->IsPartial()) << round;
        }
        if (path)
            EXPECT_TRUE(grid.Valid(Grid::Route(*path))) << round;
    }
}

// A unit walks the straight line between a route's points, from any point inside its cells: the line
// never enters a blocked cell, whichever way the route runs and wherever the ends lie.
TEST(AStar, AWalkedLegNeverEntersABlockedCell)
{
    Grid corner({"", ".#"});
    for (const auto& [from, to] : {std::pair{Point(25, 25), Point(125, 75)}, std::pair{Point(125, 75), Point(25, 25)}}) {
        auto path = corner.Find(from, to);
        ASSERT_TRUE(path);
        const auto route = Grid::Route(*path);
        EXPECT_TRUE(corner.Valid(route));
        EXPECT_EQ(route.front(), from);
        EXPECT_EQ(route.back(), to);
    }
    std::mt19937 random(11);
    int routes = 0;
    for (int round = 0; round < 300; ++round) {
        Grid grid;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                if (random() % 100 < 6)
                    grid.Block(x, y);
        const Point from(int32_t(random() % 3200), int32_t(random() % 3200));
        const Point to(int32_t(random() % 3200), int32_t(random() % 3200));
        grid.Block(from.x / 50, from.y / 50, false);
        grid.Block(to.x / 50, to.y / 50, false);
        if (auto path = grid.Find(from, to)) {
            ++routes;
            EXPECT_TRUE(grid.Valid(Grid::Route(*path))) << round;
        }
    }
    EXPECT_GT(routes, 250);
}

namespace {

// Boost.Graph as the oracle of reachability and of the shortest 4-connected route: its implicit
// grid graph with the blocked cells filtered out, searched breadth first.
using BoostGrid = boost::grid_graph<2>;
using Vertex = boost::graph_traits<BoostGrid>::vertex_descriptor;

struct OpenCell {
    const Grid* grid = nullptr;
    bool operator()(const Vertex& v) const { return grid->Open(int32_t(v[0]), int32_t(v[1])); }
};

// The 4-connected distance in cells from `from` to every cell, -1 where it is not reached.
std::vector<int32_t> GraphDistances(const Grid& grid, int32_t cells, int32_t fromX, int32_t fromY)
{
    const BoostGrid graph(boost::array<size_t, 2>{{size_t(cells), size_t(cells)}});
    const boost::filtered_graph<BoostGrid, boost::keep_all, OpenCell> open(graph, boost::keep_all(),
                                                                           OpenCell{&grid});
    std::vector<int32_t> distances(size_t(cells) * size_t(cells), -1);
    const auto index = get(boost::vertex_index, graph);
    const Vertex from{{size_t(fromX), size_t(fromY)}};
    distances[get(index, from)] = 0;
    boost::breadth_first_search(
        open, from,
        boost::visitor(boost::make_bfs_visitor(boost::record_distances(
            boost::make_iterator_property_map(distances.begin(), index), boost::on_tree_edge()))));
    return distances;
}

} // namespace

// Routes between random points of seeded grids of 64 and 512 cells a side, blocked cells scattered
// densely and drawn as diagonal walls, against the graph library: every goal it reaches is reached
// and the others are not; no leg enters a blocked cell or slips through a wall closed diagonally
// where two blocked cells meet at a corner; no route is longer than the weighted search allows.
TEST(AStar, RoutesAgreeWithAGraphLibrary)
{
    int routes = 0, reachable = 0;
    for (const auto& [points, maps, starts, goals] : {std::tuple{17, 40, 10, 10}, std::tuple{129, 3, 5, 24}}) {
        const int32_t cells = (points - 1) * 4;
        for (int map = 0; map < maps; ++map) {
            std::mt19937 random(uint32_t(points * 1000 + map));
            Grid grid({}, points);
            grid.settings = pftest::OpenSettings(cells * cells);
            grid.astar.reset(KGE::AStarPathfinder::Create(nullptr, &grid.terrain, &grid.settings));
            const uint32_t percent = 10 + random() % 30;
            for (int32_t y = 0; y < cells; ++y)
                for (int32_t x = 0; x < cells; ++x)
                    if (random() % 100 < percent)
                        grid.Block(x, y);
            for (int wall = 0; wall < cells / 4; ++wall) {
                const int32_t x0 = int32_t(random() % uint32_t(cells)), y0 = int32_t(random() % uint32_t(cells));
                const int32_t step = random() % 2 ? 1 : -1;
                for (int32_t k = 0; k < 12 && x0 + k < cells && y0 + step * k >= 0 && y0 + step * k < cells; ++k)
                    grid.Block(x0 + k, y0 + step * k);
            }
            auto openPoint = [&] {
                for (;;) {
                    const Point p(int32_t(random() % uint32_t(cells * 50)), int32_t(random() % uint32_t(cells * 50)));
                    if (grid.Open(p.x / 50, p.y / 50))
                        return p;
                }
            };
            for (int s = 0; s < starts; ++s) {
                const Point from = openPoint();
                const std::vector<int32_t> distances = GraphDistances(grid, cells, from.x / 50, from.y / 50);
                for (int g = 0; g < goals; ++g) {
                    const Point to = openPoint();
                    const int32_t shortest = distances[size_t(to.y / 50) * size_t(cells) + size_t(to.x / 50)];
                    auto path = grid.Find(from, to);
                    const auto where = ::testing::Message() << points << "-point map " << map << " from " << from.x
                                                            << "," << from.y << " to " << to.x << "," << to.y;
                    ++routes;
                    if (shortest < 0) {
                        EXPECT_TRUE(!path || path->IsPartial()) << where;
                        if (path)
                            EXPECT_TRUE(grid.Valid(Grid::Route(*path))) << where;
                        continue;
                    }
                    ++reachable;
                    ASSERT_TRUE(path) << where;
                    EXPECT_FALSE(path->IsPartial()) << where;
                    const auto route = Grid::Route(*path);
                    EXPECT_TRUE(grid.Valid(route)) << where;
                    EXPECT_EQ(route.front(), from) << where;
                    EXPECT_EQ(route.back(), to) << where;
                    // Four times the shortest staircase, from and to the exact points.
                    EXPECT_LE(pftest::RouteLength(route), 4 * 50 * int64_t(shortest) + 75) << where;
                }
            }
        }
    }
    EXPECT_GT(reachable, routes / 3);
}

TEST(AStar, AnEnclosedStartEndsPartialAtTheCellNearestTheGoal)
{
    Grid grid({
        "#####",
        "#...#",
        "#...#",
        "#####",
    });
    auto path = grid.Find(Grid::Centre(1, 1), Grid::Centre(30, 2));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->IsPartial());
    const auto route = Grid::Route(*path);
    // No destination point: the centre of the best cell, the first found of the two nearest the goal.
    EXPECT_EQ(route.back(), Grid::Centre(3, 1));
    EXPECT_TRUE(grid.Valid(route));
    // A single open cell: the best cell stays the start, and no path is made.
    Grid cell({"###", "#.#", "###"});
    EXPECT_FALSE(cell.Find(Grid::Centre(1, 1), Grid::Centre(30, 2)));
}

TEST(AStar, ShortCutsBeforeTheSearch)
{
    Grid grid;
    // The destination in the start's own cell: [start, p], or [start] when they agree in x and y.
    auto same = grid.Find(Point(110, 120, 5), Point(140, 130));
    ASSERT_TRUE(same);
    EXPECT_EQ(Grid::Route(*same), (std::vector<Point>{Point(110, 120, 5), Point(140, 130)}));
    EXPECT_EQ(Grid::Route(*grid.Find(Point(110, 120, 5), Point(110, 120, 9))).size(), 1u);
    // Already inside the band: the path holds only the start.
    EXPECT_EQ(Grid::Route(*grid.Find(Grid::Centre(2, 2), Grid::Centre(8, 2), 500)).size(), 1u);
    // Outside the map, no destinations, or a class with no depth: no path.
    EXPECT_FALSE(grid.Find(Point(-1, 10), Grid::Centre(8, 2)));
    EXPECT_FALSE(grid.Find(Grid::Centre(2, 2), Point(999999, 5)));
    EXPECT_FALSE(grid.astar->FindPath(Grid::Centre(2, 2), nullptr, nullptr, 100, 1000, 0, 0, 0, 0));
    grid.settings.classes[1].depth = 0;
    EXPECT_FALSE(grid.Find(Grid::Centre(2, 2), Grid::Centre(8, 2), 0, 0, 1));
}

TEST(AStar, TheDistanceBandEndsAtTheFirstCellInsideIt)
{
    Grid grid;
    // Approach within 500 units: the first cell reached with squared cell distance below 100.
    auto near = grid.Find(Grid::Centre(2, 5), Grid::Centre(30, 5), 500);
    ASSERT_TRUE(near);
    const Point end = Grid::Route(*near).back();
    EXPECT_EQ(end, Grid::Centre(21, 5));
    // Keep away beyond 200 units: the first cell farther than 4 cells.
    auto away = grid.Find(Grid::Centre(10, 10), Grid::Centre(12, 10), 0, 200);
    ASSERT_TRUE(away);
    const Point far = Grid::Route(*away).back();
    const int64_t dx = far.x / 50 - 12, dy = far.y / 50 - 10;
    EXPECT_GT(dx * dx + dy * dy, 16);
    EXPECT_EQ(far.x % 50, 25);
}

TEST(AStar, ABlockedDestinationMovesToTheNearestFreeCell)
{
    Grid grid({"", "", "", "", "", "", "", "", "", "", "..........###", "..........###", "..........###"});
    auto path = grid.Find(Grid::Centre(1, 1), Grid::Centre(11, 11));
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->IsPartial());
    EXPECT_EQ(Grid::Route(*path).back(), Grid::Centre(9, 9)); // the first open cell of the second ring
}

TEST(AStar, AnExhaustedDepthGivesAPartialRouteToTheBestCell)
{
    Grid grid;
    grid.settings.classes[0].depth = 5;
    auto path = grid.Find(Grid::Centre(2, 2), Grid::Centre(40, 2));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->IsPartial());
    const Point end = Grid::Route(*path).back();
    EXPECT_EQ(end.x % 50, 25);
    EXPECT_GT(end.x, Grid::Centre(2, 2).x);
}

TEST(AStar, InvalidatedPathsSearchAgainAroundTheNewObstacle)
{
    Grid grid;
    auto path = grid.Find(Grid::Centre(2, 10), Grid::Centre(30, 10));
    auto other = grid.Find(Grid::Centre(2, 40), Grid::Centre(30, 40));
    ASSERT_TRUE(path && other);
    Point next;
    int32_t time = 0;
    // A path that has not started has no bounds yet, so only started paths are invalidated.
    ASSERT_EQ(path->GetNextPoint(next, time), KGE::pfInProgress);
    ASSERT_EQ(other->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(grid.astar->LivePaths().size(), 2u);
    grid.astar->InvalidateArea(KSL::Box(Point(5, 5), Point(5, 5))); // empty: nothing happens
    EXPECT_FALSE(path->NeedsRecompute());
    for (int32_t y = 0; y < 30; ++y)
        grid.Block(15, y);
    grid.astar->InvalidateArea(KSL::Box(Point(15 * 50, 0), Point(16 * 50, 30 * 50)));
    EXPECT_TRUE(path->NeedsRecompute());
    EXPECT_FALSE(other->NeedsRecompute());
    std::vector<Point> walked{path->GetStart()};
    int steps = 0;
    while (path->GetNextPoint(next, time) == KGE::pfInProgress && ++steps < 1000) {
        EXPECT_TRUE(grid.Open(next.x / 50, next.y / 50)) << next.x << "," << next.y;
        walked.push_back(next);
    }
    EXPECT_EQ(path->GetState(), KGE::pfFinished);
    EXPECT_EQ(walked.back(), Grid::Centre(30, 10));
    other.reset();
    EXPECT_EQ(grid.astar->LivePaths().size(), 1u);
}

} // namespace

// Paths ended out of order leave the others listed oldest first, across the closing of the holes
// they leave, and each ended path stays out of the invalidation.
TEST(AStar, LivePathsKeepTheirOrderAsPathsEnd)
{
    Grid grid;
    std::vector<std::unique_ptr<KGE::IPath>> paths;
    for (int32_t row = 0; row < 8; ++row)
        paths.push_back(grid.Find(Grid::Centre(2, 2 + row * 5), Grid::Centre(30, 2 + row * 5)));
    const auto listed = [&] {
        std::vector<KGE::IPath*> expected;
        for (const auto& path : paths)
            if (path)
                expected.push_back(path.get());
        const std::vector<KGE::CPath*> live = grid.astar->LivePaths();
        return std::vector<KGE::IPath*>(live.begin(), live.end()) == expected;
    };
    for (const int gone : {1, 6, 3, 0, 7, 2}) {
        paths[size_t(gone)].reset();
        EXPECT_TRUE(listed()) << "after path " << gone << " ended";
    }
    paths.push_back(grid.Find(Grid::Centre(2, 44), Grid::Centre(30, 44)));
    EXPECT_TRUE(listed());
    Point next;
    int32_t time = 0;
    for (const auto& path : paths) {
        if (path) {
            ASSERT_EQ(path->GetNextPoint(next, time), KGE::pfInProgress);
        }
    }
    grid.astar->InvalidateArea(KSL::Box(Point(0, 0), Point(50 * 50, 50 * 50)));
    for (const auto& path : paths) {
        if (path) {
            EXPECT_TRUE(path->NeedsRecompute());
        }
    }
}
