#pragma once
// The cells a straight leg passes through as a unit walks it: every path cell whose open inside the
// segment between the two exact points meets, found with integer arithmetic only, whichever way it
// is walked. A leg lying along a cell border counts both cells beside it. A leg through the corner
// of four cells enters only two of them and touches the other two at that point alone; those two
// are reported as a pair, since a unit passes between them only where they leave a gap.
#include "KGE/pf/core/pfPathfinder.h"

#include <algorithm>
#include <cstdint>

namespace KGE {

namespace legcells {

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

inline int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// Calls visit(x, y) for the cells k*size < v < (k+1)*size meets, v the open interval (lo, hi) of
// numerators over `scale`, or the single value lo == hi (both cells when it lies on a border).
template <class Visit>
bool Span(int64_t lo, int64_t hi, int64_t scale, Visit&& visit)
{
    const int64_t size = int64_t(kPathCellSize) * scale;
    const int64_t first = lo == hi ? CeilDiv(lo, size) - 1 : FloorDiv(lo, size);
    const int64_t last = lo == hi ? FloorDiv(lo, size) : CeilDiv(hi, size) - 1;
    for (int64_t k = first; k <= last; ++k)
        if (!visit(int32_t(k)))
            return false;
    return true;
}

} // namespace legcells

// Calls visit(cell) for each cell the leg a-b passes through and corner(one, other) for the two cells
// beside each cell corner inside the leg, in order along it, until a call returns false; returns
// whether every call returned true.
template <class Visit, class Corner>
bool ForEachLegCell(const KSL::Point& a, const KSL::Point& b, Visit&& visit, Corner&& corner)
{
    using legcells::Span;
    KSL::Point p = a, q = b;
    if (q.x < p.x)
        std::swap(p, q);
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    if (dx == 0) {
        return Span(p.x, p.x, 1, [&](int32_t x) {
            return Span(std::min(p.y, q.y), std::max(p.y, q.y), 1, [&](int32_t y) { return visit(PFCell{x, y}); });
        });
    }
    // Column by column: the leg's y over the column's x range, scaled by dx to stay whole.
    return Span(p.x, q.x, 1, [&](int32_t x) {
        const int64_t xa = std::max<int64_t>(int64_t(x) * kPathCellSize, p.x);
        const int64_t xb = std::min<int64_t>(int64_t(x + 1) * kPathCellSize, q.x);
        const int64_t ya = int64_t(p.y) * dx + (xa - p.x) * dy;
        const int64_t yb = int64_t(p.y) * dx + (xb - p.x) * dy;
        if (!Span(std::min(ya, yb), std::max(ya, yb), dx, [&](int32_t y) { return visit(PFCell{x, y}); }))
            return false;
        // Leaving the column exactly at a row border, the leg passes a corner.
        const int64_t rowBorder = int64_t(kPathCellSize) * dx;
        if (dy == 0 || xb == q.x || yb % rowBorder != 0)
            return true;
        const int32_t row = int32_t(yb / rowBorder);
        return dy > 0 ? corner(PFCell{x + 1, row - 1}, PFCell{x, row}) : corner(PFCell{x, row - 1}, PFCell{x + 1, row});
    });
}

} // namespace KGE
