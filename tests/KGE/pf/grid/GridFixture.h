#pragma once
// A hand-drawn passability grid on a small terrain: 17 x 17 height points give 64 x 64 cells of 50
// units. Rows of text draw the top-left corner: '#' is impassable, 'R' road, anything else open.
// Also an oracle of path validity: no leg, walked straight, enters a blocked cell.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace pftest {

using KSL::Point;

inline KGE::PathfindSettings OpenSettings(int32_t depth = 100000)
{
    KGE::PathfindSettings settings;
    settings.hor = 1;
    settings.diag = 1;
    settings.pqInitSize = 16;
    for (KGE::PathfindClass& c : settings.classes) {
        c.depth = depth;
        c.road0 = 1;
        c.road1 = 1;
        c.terrain = 1;
        c.destlock = 1;
        c.maxRadius = 200;
        c.passFlags = KGE::PassFlagsFor(false, false);
    }
    return settings;
}

struct Grid {
    KGE::Terrain terrain;
    KGE::PathfindSettings settings = OpenSettings();
    std::unique_ptr<KGE::AStarPathfinder> astar;

    explicit Grid(const std::vector<std::string>& rows = {}, int32_t points = 17)
    {
        terrain.SetSize(points, points);
        for (int32_t y = 0; y < terrain.PassCellsDown(); ++y) {
            terrain.GetGrid(KGE::Terrain::kLandPassable)
                ->SetRange(uint32_t(y), 0, uint32_t(terrain.PassCellsAcross() - 1), true);
            terrain.GetGrid(KGE::Terrain::kRoad)
                ->SetRange(uint32_t(y), 0, uint32_t(terrain.PassCellsAcross() - 1), false);
        }
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x) {
                if (rows[y][x] == '#')
                    Block(int32_t(x), int32_t(y));
                if (rows[y][x] == 'R')
                    terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), true);
            }
        astar.reset(KGE::AStarPathfinder::Create(nullptr, &terrain, &settings));
    }
    void Block(int32_t x, int32_t y, bool blocked = true)
    {
        terrain.GetGrid(KGE::Terrain::kLandPassable)->SetBit(uint32_t(y), uint32_t(x), !blocked);
    }
    bool Open(int32_t x, int32_t y) const { return terrain.IsPassableCell(y, x, 1); }
    static Point Centre(int32_t x, int32_t y) { return Point(x * 50 + 25, y * 50 + 25); }

    std::unique_ptr<KGE::IPath> Find(const Point& from, const Point& to, int32_t maxDistance = 0,
                                     int32_t minDistance = 0, int32_t pfClass = 0)
    {
        return std::unique_ptr<KGE::IPath>(
            astar->FindPathTo(from, to, 100, 1000, 50, pfClass, maxDistance, minDistance));
    }

    // The route from start to end, read before the path starts.
    static std::vector<Point> Route(KGE::IPath& path)
    {
        std::vector<Point> route;
        for (int32_t i = 0; i < path.GetPointCount(); ++i)
            route.push_back(path.GetPoint(i));
        return route;
    }

    // No leg, walked as the straight line between its exact points, enters the inside of a blocked
    // cell other than those holding its ends, or passes through a corner where two blocked cells
    // meet diagonally. Each blocked cell near the leg is met with the leg by clipping the leg's
    // parameter range to the cell's open square, in exact fractions.
    ::testing::AssertionResult Valid(const std::vector<Point>& route) const
    {
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            const Point a = route[i], b = route[i + 1];
            if (ThroughClosedCorner(a, b))
                return ::testing::AssertionFailure() << "leg " << i << " (" << a.x << "," << a.y << ")-(" << b.x
                                                     << "," << b.y << ") passes between two blocked cells";
            for (int32_t y = std::min(a.y, b.y) / 50; y <= std::max(a.y, b.y) / 50; ++y)
                for (int32_t x = std::min(a.x, b.x) / 50; x <= std::max(a.x, b.x) / 50; ++x) {
                    const bool endCell = (x == a.x / 50 && y == a.y / 50) || (x == b.x / 50 && y == b.y / 50);
                    if (!endCell && !Open(x, y) && EntersSquare(a, b, x * 50, y * 50))
                        return ::testing::AssertionFailure()
                               << "leg " << i << " (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y
                               << ") enters blocked cell " << x << "," << y;
                }
        }
        return ::testing::AssertionSuccess();
    }

    // Whether a slanted leg passes, strictly between its ends, through a cell corner whose two cells
    // beside the leg are both blocked.
    bool ThroughClosedCorner(const Point& a, const Point& b) const
    {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        if (dx == 0 || dy == 0)
            return false;
        const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        for (int64_t x = std::min(a.x, b.x) / 50 + 1; x * 50 < std::max(a.x, b.x); ++x) {
            // The leg's y at x * 50 is a whole multiple of 50 there, or no corner.
            const int64_t numerator = int64_t(a.y) * dx + (x * 50 - a.x) * dy;
            if (numerator % (50 * dx) != 0)
                continue;
            const int64_t y = numerator / (50 * dx);
            // The cells at the corner (x, y) in the quarters (+sx, -sy) and (-sx, +sy).
            auto quarter = [](int64_t corner, int32_t side) { return int32_t(side > 0 ? corner : corner - 1); };
            if (!Open(quarter(x, sx), quarter(y, -sy)) && !Open(quarter(x, -sx), quarter(y, sy)))
                return true;
        }
        return false;
    }

    // Whether some t in [0, 1] puts a + t (b - a) strictly inside the 50-unit square at (x0, y0).
    static bool EntersSquare(const Point& a, const Point& b, int64_t x0, int64_t y0)
    {
        struct Fraction {
            int64_t n, d; // d > 0
            bool operator<(const Fraction& o) const { return n * o.d < o.n * d; }
        };
        Fraction low{0, 1}, high{1, 1};
        auto clip = [&](int64_t from, int64_t delta, int64_t lo, int64_t hi) {
            if (delta == 0)
                return from > lo && from < hi;
            Fraction t0{lo - from, delta}, t1{hi - from, delta};
            if (delta < 0)
                t0 = {from - lo, -delta}, t1 = {from - hi, -delta}, std::swap(t0, t1);
            low = low < t0 ? t0 : low;
            high = t1 < high ? t1 : high;
            return true;
        };
        if (!clip(a.x, int64_t(b.x) - a.x, x0, x0 + 50) || !clip(a.y, int64_t(b.y) - a.y, y0, y0 + 50))
            return false;
        return low < high;
    }

    // The shortest 4-connected route length in cells (-1 when none): the oracle of path lengths.
    int32_t ShortestCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        const int32_t w = terrain.PassCellsAcross(), h = terrain.PassCellsDown();
        std::vector<int32_t> dist(size_t(w) * h, -1);
        std::queue<std::pair<int32_t, int32_t>> open;
        dist[size_t(y0) * w + x0] = 0;
        open.push({x0, y0});
        while (!open.empty()) {
            auto [x, y] = open.front();
            open.pop();
            if (x == x1 && y == y1)
                return dist[size_t(y) * w + x];
            const int32_t steps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            for (const auto& s : steps) {
                const int32_t nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !Open(nx, ny) || dist[size_t(ny) * w + nx] >= 0)
                    continue;
                dist[size_t(ny) * w + nx] = dist[size_t(y) * w + x] + 1;
                open.push({nx, ny});
            }
        }
        return -1;
    }
};

// Carves a maze of one-cell corridors between the odd cells of an n x n grid of open flags, row by
// row, by a depth-first walk; every cell is closed first.
inline void CarveMaze(std::vector<uint8_t>& open, int32_t n, std::mt19937& random)
{
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[size_t(y) * size_t(n) + size_t(x)]; };
    std::fill(open.begin(), open.end(), 0);
    const int32_t nodes = (n - 1) / 2;
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    at(1, 1) = 1;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        int32_t choices[4], count = 0;
        for (int32_t d = 0; d < 4; ++d) {
            const int32_t nx = x + steps[d][0], ny = y + steps[d][1];
            if (nx >= 0 && ny >= 0 && nx < nodes && ny < nodes && !at(2 * nx + 1, 2 * ny + 1))
                choices[count++] = d;
        }
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int32_t d = choices[random() % uint32_t(count)];
        const int32_t nx = x + steps[d][0], ny = y + steps[d][1];
        at(x + nx + 1, y + ny + 1) = 1;
        at(2 * nx + 1, 2 * ny + 1) = 1;
        stack.push_back({nx, ny});
    }
}

// Length of a route in world units.
inline int64_t RouteLength(const std::vector<Point>& route)
{
    int64_t length = 0;
    for (size_t i = 0; i + 1 < route.size(); ++i)
        length += KSL::Point::Dist2D(route[i], route[i + 1]);
    return length;
}

} // namespace pftest
