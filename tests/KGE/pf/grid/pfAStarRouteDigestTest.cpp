// The routes of many seeded searches, folded into one digest that must not move: the search and its
// smoothing are tuned for speed, and every such change must keep each route point for point. Grids
// of 256 and 1024 cells a side (open with roads of another cost, scattered blocks, a maze of
// one-cell corridors, rooms with doors), searches between random cells, to blocked goals, to lists
// of destinations, with an approach band and a keep-away band, and with a short expansion budget.
// When a change of the search's rules is meant to change routes, the digest is recorded anew.
#include "GridFixture.h"

#include <cinttypes>
#include <random>

namespace {

using KSL::Point;
using pftest::Grid;

enum class Layout { OpenRoads, Scattered, Maze, Rooms };

void Draw(Grid& grid, Layout layout, int32_t n, std::mt19937& random)
{
    std::vector<uint8_t> open(size_t(n) * size_t(n), 1);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[size_t(y) * size_t(n) + size_t(x)]; };
    switch (layout) {
    case Layout::OpenRoads:
        for (uint8_t& cell : open)
            cell = random() % 100 >= 2;
        break;
    case Layout::Scattered:
        for (uint8_t& cell : open)
            cell = random() % 100 >= 30;
        break;
    case Layout::Maze:
        pftest::CarveMaze(open, n, random);
        break;
    case Layout::Rooms:
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                if ((x % 32 == 31 || y % 32 == 31) && random() % 100 >= 8)
                    at(x, y) = 0;
        break;
    }
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            grid.Block(x, y, !at(x, y));
    if (layout == Layout::OpenRoads)
        for (int i = 0; i < n / 8; ++i) {
            const int32_t x0 = int32_t(random() % uint32_t(n)), y0 = int32_t(random() % uint32_t(n));
            const bool across = random() % 2;
            for (int32_t k = 0; k < n / 4; ++k) {
                const int32_t x = across ? std::min(n - 1, x0 + k) : x0, y = across ? y0 : std::min(n - 1, y0 + k);
                grid.terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), true);
            }
        }
}

struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Add(int64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            value ^= uint64_t(v >> (8 * i)) & 0xff;
            value *= 1099511628211ull;
        }
    }
};

TEST(AStarRoutes, SeededSearchesKeepTheirRecordedRoutes)
{
    Digest digest;
    int routes = 0;
    for (int32_t n : {256, 1024})
        for (Layout layout : {Layout::OpenRoads, Layout::Scattered, Layout::Maze, Layout::Rooms}) {
            std::mt19937 random(uint32_t(n) * 7 + uint32_t(layout));
            Grid grid({}, n / 4 + 1);
            grid.settings.classes[0].road0 = 1;
            grid.settings.classes[0].terrain = 2;
            grid.settings.classes[1].depth = n * 4; // a budget that many searches exhaust
            grid.settings.pqInitSize = 64;
            grid.astar.reset(KGE::AStarPathfinder::Create(nullptr, &grid.terrain, &grid.settings));
            Draw(grid, layout, n, random);
            auto anyPoint = [&] {
                return Point(int32_t(random() % uint32_t(n * 50)), int32_t(random() % uint32_t(n * 50)));
            };
            for (int k = 0; k < (n == 256 ? 80 : 30); ++k) {
                const Point from = anyPoint();
                std::vector<Point> to{anyPoint()};
                int32_t maxDistance = 0, minDistance = 0, pfClass = 0;
                switch (k % 5) {
                case 1: to.push_back(anyPoint()), to.push_back(anyPoint()); break;
                case 2: maxDistance = 500 + int32_t(random() % 2000); break;
                case 3: minDistance = 200 + int32_t(random() % 4000); break;
                case 4: pfClass = 1; break;
                default: break;
                }
                std::unique_ptr<KGE::IPath> path(grid.astar->FindPath(from, to.data(), to.data() + to.size(), 100,
                                                                      1000, 50, pfClass, maxDistance, minDistance));
                digest.Add(path ? 1 : 0);
                if (!path)
                    continue;
                ++routes;
                digest.Add(path->IsPartial());
                for (const Point& p : Grid::Route(*path)) {
                    digest.Add(p.x);
                    digest.Add(p.y);
                }
            }
        }
    // Enough of the searches must find routes for the digest to guard them.
    EXPECT_GT(routes, 200);
    EXPECT_EQ(digest.value, 0xf752f9b7c437767cull) << std::hex << digest.value;
}

// Costs scaled alike keep every comparison of the search, so its cells stay the same; scaled far
// enough, a node's cost no longer fits the compact form of the open list and the wide form searches.
// Roads of another cost, a short budget, several goals and an approach band: each form derives
// a node's route cost its own way.
TEST(AStarRoutes, BothNodeFormsSearchTheSameCells)
{
    constexpr int32_t n = 256;
    std::vector<std::vector<KGE::PFCell>> routes[2];
    for (int32_t scale : {1, 10000}) {
        Grid grid({}, n / 4 + 1);
        for (KGE::PathfindClass& c : grid.settings.classes) {
            c.road0 = scale;
            c.terrain = 2 * scale;
        }
        grid.settings.classes[1].depth = n * 4;
        grid.astar.reset(KGE::AStarPathfinder::Create(nullptr, &grid.terrain, &grid.settings));
        std::mt19937 same(11);
        Draw(grid, Layout::OpenRoads, n, same);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                if (x % 32 == 31 && y % 32 > 3)
                    grid.Block(x, y);
        auto anyPoint = [&] { return Point(int32_t(same() % uint32_t(n * 50)), int32_t(same() % uint32_t(n * 50))); };
        for (int k = 0; k < 60; ++k) {
            const Point from = anyPoint();
            std::vector<Point> to{anyPoint()};
            if (k % 4 == 1)
                to.push_back(anyPoint());
            const auto found = grid.astar->SearchRoute(from, to.data(), to.data() + to.size(), k % 4 == 2 ? 1 : 0,
                                                       k % 4 == 3 ? 1500 : 0, 0);
            routes[scale != 1].push_back(found == KGE::AStarPathfinder::RouteSearch::kReached ||
                                                 found == KGE::AStarPathfinder::RouteSearch::kPartial
                                             ? grid.astar->RouteCells()
                                             : std::vector<KGE::PFCell>{});
        }
    }
    const auto searched = std::count_if(routes[0].begin(), routes[0].end(), [](const auto& r) { return r.size() > 1; });
    EXPECT_GT(searched, 40);
    ASSERT_EQ(routes[0].size(), routes[1].size());
    for (size_t k = 0; k < routes[0].size(); ++k)
        EXPECT_TRUE(routes[0][k] == routes[1][k]) << "search " << k;
}

} // namespace
