// The smoothing against a plain rendering of its rules kept here: cell by cell through the settings'
// own cell tests, with no shortcuts. Seeded grids (scattered blocks, mazes, rooms, roads of another
// cost, a water class) and breadth-first staircases over their passable cells must come out with
// the same legs, split only where a leg's straight line would clip a blocked cell, and single line
// traces and steps must be identical.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridSmoothing.h"

#include <algorithm>
#include <random>

namespace {

using KGE::PFCell;
using pftest::Grid;

namespace plain {

int32_t Chebyshev(const PFCell& a, const PFCell& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The integer line walk, both ends visited; `visit` returns false to stop.
template <class Visit>
void Walk(const PFCell& from, const PFCell& to, Visit&& visit)
{
    const int32_t dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
    const int32_t sx = to.x > from.x ? 1 : -1, sy = to.y > from.y ? 1 : -1;
    const bool xMajor = dx > dy;
    const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int32_t d = 2 * minor - major;
    PFCell cell = from;
    if (!visit(cell))
        return;
    for (int32_t i = 0; i < major; ++i) {
        (xMajor ? cell.x : cell.y) += xMajor ? sx : sy;
        if (d >= 0) {
            (xMajor ? cell.y : cell.x) += xMajor ? sy : sx;
            d += 2 * minor - 2 * major;
        } else {
            d += 2 * minor;
        }
        if (!visit(cell))
            return;
    }
}

PFCell Step(const PFCell& from, const PFCell& to, int32_t steps)
{
    PFCell reached = from;
    int32_t taken = 0;
    Walk(from, to, [&](const PFCell& cell) {
        reached = cell;
        return taken++ < steps;
    });
    return reached;
}

// Stops on a cell that is impassable or of another cost, or on the cell past a diagonal step between
// two such cells; through when it never stops, or stops on `to` itself but not past a corner.
KGE::LineTrace Trace(const KGE::PathfindSettings& settings, const PFCell& from, const PFCell& to)
{
    const int32_t cost = settings.CellCost(from.x, from.y);
    auto good = [&](int32_t x, int32_t y) { return settings.IsCellPassable(x, y) && settings.CellCost(x, y) == cost; };
    bool stopped = false, pastCorner = false;
    PFCell stop = KGE::kNoCell, before = from;
    Walk(from, to, [&](const PFCell& cell) {
        pastCorner = cell.x != before.x && cell.y != before.y && !good(cell.x, before.y) && !good(before.x, cell.y);
        before = cell;
        if (good(cell.x, cell.y) && !pastCorner)
            return true;
        stopped = true;
        stop = cell;
        return false;
    });
    if (!stopped || (stop == to && !pastCorner))
        return KGE::LineTrace{true, stop};
    return KGE::LineTrace{false, stop};
}

int32_t SkipRun(const KGE::PathfindSettings& settings, const std::vector<PFCell>& cells, int32_t pos)
{
    const int32_t n = int32_t(cells.size());
    const int32_t k = settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y);
    ++pos;
    while (pos < n && settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y) == k)
        ++pos;
    return pos == n ? n - 1 : pos;
}

void Subdivide(std::vector<PFCell>& cells, uint32_t step, PFCell& cur, int32_t& w, int32_t& l)
{
    if (uint32_t(Chebyshev(cells[size_t(w)], cells[size_t(l)])) > step) {
        cur = Step(cells[size_t(w)], cells[size_t(l)], int32_t(step));
        return;
    }
    cells[size_t(w) + 1] = cells[size_t(l)];
    ++w;
    ++l;
    cur = cells[size_t(w)];
}

void Smooth(const KGE::PathfindSettings& settings, std::vector<PFCell>& route)
{
    std::vector<PFCell> cells = route;
    const int32_t n = int32_t(cells.size());
    int32_t w = 0, l = 1;
    PFCell cur = cells[0];
    int32_t r = SkipRun(settings, cells, 0);
    PFCell t = cells[size_t(r)];
    int32_t c = r + 1;
    for (;;) {
        if (cells[size_t(w)] == cells[size_t(r)]) {
            if (r == n - 1) {
                cells.resize(size_t(w) + 1);
                break;
            }
            r = SkipRun(settings, cells, r);
            t = cells[size_t(r)];
            c = r + 1;
        }
        const int32_t s = std::max(Chebyshev(cur, t), 1);
        const int32_t m = Chebyshev(cur, cells[size_t(c) - 1]);
        c = c - 1 - int32_t(uint32_t(m) / uint32_t(2 * s));
        if (c > l) {
            const KGE::LineTrace trace = Trace(settings, cur, cells[size_t(c)]);
            if (trace.through) {
                if (!(cur == cells[size_t(w)]))
                    cells[size_t(++w)] = cur;
                l = c;
                Subdivide(cells, uint32_t(s), cur, w, l);
                t = cells[size_t(r)];
                c = r + 1;
            } else {
                t = trace.stop;
            }
        } else {
            const int32_t a = Chebyshev(cells[size_t(w)], cur), b = Chebyshev(cur, t);
            Subdivide(cells, uint32_t(a + b), cur, w, l);
            t = cells[size_t(r)];
            c = r + 1;
        }
    }
    // A smoothed route with a leg that no longer traces through keeps its staircase.
    for (size_t i = 0; i + 1 < cells.size(); ++i)
        if (!Trace(settings, cells[i], cells[i + 1]).through)
            return;
    route = cells;
}

} // namespace plain

enum class Layout { Sparse, Scattered, Maze, Rooms };

constexpr int32_t kCells = 128;

// Blocks cells of the layout; `water` draws the same layout on the water grid for a water class.
void Draw(Grid& grid, Layout layout, bool water, std::mt19937& random)
{
    std::vector<uint8_t> open(size_t(kCells) * kCells, 1);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[size_t(y) * kCells + size_t(x)]; };
    if (layout == Layout::Sparse || layout == Layout::Scattered) {
        const uint32_t percent = layout == Layout::Sparse ? 2 + random() % 4 : 10 + random() % 25;
        for (uint8_t& cell : open)
            cell = random() % 100 >= percent;
    } else if (layout == Layout::Maze) {
        pftest::CarveMaze(open, kCells, random);
    } else {
        const int32_t room = 8 + int32_t(random() % 9);
        for (int32_t y = 0; y < kCells; ++y)
            for (int32_t x = 0; x < kCells; ++x)
                if ((x % room == room - 1 || y % room == room - 1) && random() % 100 >= 15)
                    at(x, y) = 0;
    }
    for (int32_t y = 0; y < kCells; ++y)
        for (int32_t x = 0; x < kCells; ++x) {
            grid.Block(x, y, !water && !at(x, y));
            grid.terrain.GetGrid(KGE::Terrain::kWaterPassable)->SetBit(uint32_t(y), uint32_t(x), water && at(x, y));
        }
    // Road rectangles and single road cells, passable or not.
    for (int32_t y = 0; y < kCells; ++y)
        for (int32_t x = 0; x < kCells; ++x)
            grid.terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), random() % 100 < 3);
    for (int i = 0; i < 12; ++i) {
        const int32_t x0 = int32_t(random() % kCells), y0 = int32_t(random() % kCells);
        const int32_t x1 = std::min(kCells - 1, x0 + int32_t(random() % 30)), y1 = std::min(kCells - 1, y0 + 3);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                grid.terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), true);
    }
}

// A breadth-first staircase from the goal end to the start, over the cells `walkable` allows, with
// the neighbours tried in a shuffled order; empty when the ends are not connected.
template <class Walkable>
std::vector<PFCell> Staircase(PFCell goal, PFCell start, Walkable&& walkable, std::mt19937& random)
{
    std::vector<int32_t> from(size_t(kCells) * kCells, -1);
    std::vector<PFCell> queue{goal};
    from[size_t(goal.y) * kCells + size_t(goal.x)] = int32_t(goal.y * kCells + goal.x);
    int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (size_t i = 0; i < queue.size(); ++i) {
        const PFCell cell = queue[i];
        if (cell == start)
            break;
        std::shuffle(std::begin(steps), std::end(steps), random);
        for (const auto& s : steps) {
            const PFCell next{cell.x + s[0], cell.y + s[1]};
            if (next.x < 0 || next.y < 0 || next.x >= kCells || next.y >= kCells || !walkable(next) ||
                from[size_t(next.y) * kCells + size_t(next.x)] >= 0)
                continue;
            from[size_t(next.y) * kCells + size_t(next.x)] = cell.y * kCells + cell.x;
            queue.push_back(next);
        }
    }
    if (from[size_t(start.y) * kCells + size_t(start.x)] < 0)
        return {};
    // Walked back from the start, the list runs goal end first once reversed.
    std::vector<PFCell> route{start};
    while (!(route.back() == goal)) {
        const int32_t k = from[size_t(route.back().y) * kCells + size_t(route.back().x)];
        route.push_back(PFCell{k % kCells, k / kCells});
    }
    std::reverse(route.begin(), route.end());
    return route;
}

TEST(SmoothingRules, SeededRoutesMatchThePlainRules)
{
    const Layout layouts[] = {Layout::Sparse, Layout::Scattered, Layout::Maze, Layout::Rooms};
    int compared = 0, shortened = 0;
    for (Layout layout : layouts)
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            std::mt19937 random(seed * 97 + uint32_t(layout));
            Grid grid({}, kCells / 4 + 1);
            const bool water = seed % 3 == 0;
            Draw(grid, layout, water, random);
            grid.settings.classes[1].passFlags = KGE::PassFlagsFor(true, false);
            grid.settings.classes[0].road0 = seed % 2 ? 3 : 1; // roads of another cost, or the same
            KGE::UpdateCostTable(grid.settings, water ? 1 : 0, &grid.terrain);
            for (int route = 0; route < 48; ++route) {
                const PFCell goal{int32_t(random() % kCells), int32_t(random() % kCells)};
                const PFCell start{int32_t(random() % kCells), int32_t(random() % kCells)};
                // Search routes keep to passable cells: on a blocked anchor the rules would never end.
                auto passable = [&](const PFCell& c) { return grid.settings.IsCellPassable(c.x, c.y); };
                if (!passable(goal) || !passable(start))
                    continue;
                std::vector<PFCell> cells = Staircase(goal, start, passable, random);
                if (cells.empty())
                    continue;
                std::vector<PFCell> expected = cells;
                plain::Smooth(grid.settings, expected);
                const size_t staircase = cells.size();
                KGE::SmoothGridPath(grid.settings, cells);
                // The rules' legs, each split where its straight line would clip a blocked cell.
                const auto where = ::testing::Message() << "layout " << int(layout) << " seed " << seed << " route "
                                                        << route;
                size_t kept = 0;
                for (const PFCell& cell : cells)
                    kept += kept < expected.size() && cell == expected[kept];
                ASSERT_EQ(kept, expected.size()) << where;
                ASSERT_EQ(cells.back(), expected.back()) << where;
                for (size_t i = 0; i + 1 < cells.size(); ++i)
                    ASSERT_TRUE(KGE::GridLegIsClear(grid.settings, KGE::PFCellCenter(cells[i]),
                                                    KGE::PFCellCenter(cells[i + 1])))
                        << where << " leg " << i;
                ++compared;
                shortened += expected.size() < staircase;
            }
            for (int i = 0; i < 400; ++i) {
                const PFCell a{int32_t(random() % kCells), int32_t(random() % kCells)};
                const PFCell b{int32_t(random() % kCells), int32_t(random() % kCells)};
                const KGE::LineTrace fast = KGE::TraceGridLine(grid.settings, a, b);
                const KGE::LineTrace expected = plain::Trace(grid.settings, a, b);
                ASSERT_EQ(fast.through, expected.through);
                if (!expected.through) {
                    ASSERT_EQ(fast.stop, expected.stop);
                }
                const int32_t steps = int32_t(random() % 40);
                ASSERT_EQ(KGE::StepAlongLine(a, b, steps), plain::Step(a, b, steps));
            }
        }
    // The fixture is only worth its name while most of its routes connect and get shortened.
    EXPECT_GT(compared, 300);
    EXPECT_GT(shortened, 200);
}

TEST(SmoothingRules, ARouteEndingInABlockedCellKeepsItsStaircase)
{
    Grid grid({}, kCells / 4 + 1);
    grid.Block(0, 5, true);
    KGE::UpdateCostTable(grid.settings, 0, &grid.terrain);
    // Goal end first, as searches give their routes: along a row, then down a column.
    std::vector<PFCell> cells;
    for (int32_t x = 0; x <= 10; ++x)
        cells.push_back({x, 5});
    for (int32_t y = 6; y <= 15; ++y)
        cells.push_back({10, y});
    const std::vector<PFCell> staircase = cells;
    KGE::SmoothGridPath(grid.settings, cells); // its blocked anchor used to hold the look-ahead for ever
    EXPECT_EQ(cells, staircase);
}

} // namespace
