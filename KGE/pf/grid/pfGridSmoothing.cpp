#include "KGE/pf/grid/pfGridSmoothing.h"

#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <cstdlib>

namespace KGE {

namespace {

int32_t Chebyshev(const PFCell& a, const PFCell& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The integer line walk from one cell to another, visiting both ends; `visit` returns false to stop.
template <class Visit>
void WalkLine(const PFCell& from, const PFCell& to, Visit&& visit)
{
    const int32_t dx = std::abs(to.x - from.x);
    const int32_t dy = std::abs(to.y - from.y);
    const int32_t sx = to.x > from.x ? 1 : -1;
    const int32_t sy = to.y > from.y ? 1 : -1;
    const bool xMajor = dx > dy;
    const int32_t major = xMajor ? dx : dy;
    const int32_t minor = xMajor ? dy : dx;
    int32_t d = 2 * minor - major;
    PFCell cell = from;
    if (!visit(cell))
        return;
    for (int32_t i = 0; i < major; ++i) {
        if (xMajor)
            cell.x += sx;
        else
            cell.y += sy;
        if (d >= 0) {
            if (xMajor)
                cell.y += sy;
            else
                cell.x += sx;
            d += 2 * minor - 2 * major;
        } else {
            d += 2 * minor;
        }
        if (!visit(cell))
            return;
    }
}

} // namespace

PFCell StepAlongLine(const PFCell& from, const PFCell& to, int32_t steps)
{
    PFCell reached = from;
    int32_t taken = -1;
    WalkLine(from, to, [&](const PFCell& cell) {
        reached = cell;
        return ++taken < steps;
    });
    return reached;
}

LineTrace TraceGridLine(const PathfindSettings& settings, const PFCell& from, const PFCell& to)
{
    const int32_t cost = settings.CellCost(from.x, from.y);
    LineTrace trace{true, kNoCell};
    WalkLine(from, to, [&](const PFCell& cell) {
        if (settings.IsCellPassable(cell.x, cell.y) && settings.CellCost(cell.x, cell.y) == cost)
            return true;
        trace.stop = cell;
        return false;
    });
    if (!(trace.stop == kNoCell) && !(trace.stop == to))
        trace.through = false;
    return trace;
}

int32_t AStarPathfinder::SkipSameCostRun(const PathfindSettings& settings, const std::vector<PFCell>& cells,
                                         int32_t pos)
{
    const int32_t n = int32_t(cells.size());
    const int32_t cost = settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y);
    ++pos;
    while (pos < n && settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y) == cost)
        ++pos;
    return pos == n ? n - 1 : pos;
}

void AStarPathfinder::SubdivideStep(std::vector<PFCell>& cells, uint32_t step, PFCell& cur, int32_t& w, int32_t& l)
{
    if (uint32_t(Chebyshev(cells[size_t(w)], cells[size_t(l)])) > step) {
        cur = StepAlongLine(cells[size_t(w)], cells[size_t(l)], int32_t(step));
        return;
    }
    cells[size_t(w) + 1] = cells[size_t(l)];
    ++w;
    ++l;
    cur = cells[size_t(w)];
}

namespace {

void SmoothInPlace(const PathfindSettings& settings, std::vector<PFCell>& cells)
{
    const int32_t n = int32_t(cells.size());
    if (n == 0)
        return;
    int32_t w = 0;
    int32_t l = 1;
    PFCell cur = cells[0];
    int32_t r = AStarPathfinder::SkipSameCostRun(settings, cells, 0);
    PFCell target = cells[size_t(r)];
    int32_t c = r + 1;
    for (;;) {
        if (cells[size_t(w)] == cells[size_t(r)]) {
            if (r == n - 1) {
                cells.resize(size_t(w) + 1);
                return;
            }
            r = AStarPathfinder::SkipSameCostRun(settings, cells, r);
            target = cells[size_t(r)];
            c = r + 1;
        }
        const int32_t s = std::max(Chebyshev(cur, target), 1);
        const int32_t m = Chebyshev(cur, cells[size_t(c) - 1]);
        c = c - 1 - int32_t(uint32_t(m) / uint32_t(2 * s));
        if (c > l) {
            const LineTrace trace = TraceGridLine(settings, cur, cells[size_t(c)]);
            if (trace.through) {
                if (!(cur == cells[size_t(w)]))
                    cells[size_t(++w)] = cur;
                l = c;
                AStarPathfinder::SubdivideStep(cells, uint32_t(s), cur, w, l);
                target = cells[size_t(r)];
                c = r + 1;
            } else {
                target = trace.stop;
            }
        } else {
            const int32_t a = Chebyshev(cells[size_t(w)], cur);
            const int32_t b = Chebyshev(cur, target);
            AStarPathfinder::SubdivideStep(cells, uint32_t(a + b), cur, w, l);
            target = cells[size_t(r)];
            c = r + 1;
        }
    }
}

// Every leg, walked from its goal end, must still cross only passable cells of the first cell's cost.
bool LegsHold(const PathfindSettings& settings, const std::vector<PFCell>& cells)
{
    for (size_t i = 0; i + 1 < cells.size(); ++i)
        if (!TraceGridLine(settings, cells[i], cells[i + 1]).through)
            return false;
    return true;
}

} // namespace

void SmoothGridPath(const PathfindSettings& settings, std::vector<PFCell>& cells)
{
    // The look-ahead keeps anchors part-way along traced lines, and a line walk to such an anchor
    // is not always the prefix of the traced walk: a kept leg can then clip an impassable corner.
    // Such a route keeps its staircase, which is always walkable.
    std::vector<PFCell> smoothed = cells;
    SmoothInPlace(settings, smoothed);
    if (LegsHold(settings, smoothed))
        cells = std::move(smoothed);
}

} // namespace KGE
