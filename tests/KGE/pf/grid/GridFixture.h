#pragma once
// A hand-drawn passability grid on a small terrain: 17 x 17 height points give 64 x 64 cells of 50
// units. Rows of text draw the top-left corner: '#' is impassable, 'R' road, anything else open.
// Also an oracle of path validity: every leg's integer line walk crosses passable cells only.
#include "KGE/map/geTerrain.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <queue>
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

    // Every cell of the integer line walk of each leg is passable. Legs are walked from the goal end,
    // as the smoothing traced them.
    ::testing::AssertionResult Valid(const std::vector<Point>& route) const
    {
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            int32_t x0 = route[i + 1].x / 50, y0 = route[i + 1].y / 50;
            const int32_t x1 = route[i].x / 50, y1 = route[i].y / 50;
            const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
            const int32_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
            const bool xMajor = dx > dy;
            const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
            int32_t d = 2 * minor - major;
            for (int32_t k = 0;; ++k) {
                if (!Open(x0, y0))
                    return ::testing::AssertionFailure() << "leg " << i << " crosses blocked cell " << x0 << "," << y0;
                if (k == major)
                    break;
                (xMajor ? x0 : y0) += xMajor ? sx : sy;
                if (d >= 0) {
                    (xMajor ? y0 : x0) += xMajor ? sy : sx;
                    d += 2 * (minor - major);
                } else {
                    d += 2 * minor;
                }
            }
        }
        return ::testing::AssertionSuccess();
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

// Length of a route in world units.
inline int64_t RouteLength(const std::vector<Point>& route)
{
    int64_t length = 0;
    for (size_t i = 0; i + 1 < route.size(); ++i)
        length += KSL::Point::Dist2D(route[i], route[i + 1]);
    return length;
}

} // namespace pftest
