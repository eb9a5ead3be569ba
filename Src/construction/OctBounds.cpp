#include "Src/construction/OctBounds.h"

#include "KSL/core/crWrapInt.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdint>

namespace {

// The diagonals of a point far off every map (an object taken off it stands at the smallest
// coordinates) do not fit 32 bits: they stop at the ends of the range, which keeps every overlap of
// two such bounds that the exact diagonals have.
KSL::Point Diagonal(const KSL::Point& p)
{
    return {KSL::ClampToInt32(int64_t{p.x} + p.y), KSL::ClampToInt32(int64_t{p.x} - p.y), p.z};
}

void GrowXY(KSL::Box& box, int32_t d)
{
    box.min.x -= d;
    box.min.y -= d;
    box.max.x += d;
    box.max.y += d;
}

int32_t DiagonalGrowth(int64_t d)
{
    return static_cast<int32_t>(d * 114 / 100);
}

void ShrinkMaximum(KSL::Box& box)
{
    // Undoes the exclusive maximum's one beyond, which wrapped alike at the largest coordinate.
    box.max.x = KSL::WrapAdd(box.max.x, -1);
    box.max.y = KSL::WrapAdd(box.max.y, -1);
    if (box.max.HasHeight())
        box.max.z = KSL::WrapAdd(box.max.z, -1);
}

} // namespace

OctBounds OctBounds::OfPoint(const KSL::Point& p)
{
    return {KSL::Box::FromPoint(p), KSL::Box::FromPoint(Diagonal(p))};
}

OctBounds OctBounds::OfPolygon(const Polygon& polygon)
{
    OctBounds bounds;
    for (const KSL::Point& p : polygon) {
        bounds.axis.AddPoint(p);
        bounds.diagonal.AddPoint(Diagonal(p));
    }
    if (!polygon.empty()) {
        ShrinkMaximum(bounds.axis);
        ShrinkMaximum(bounds.diagonal);
    }
    return bounds;
}

void OctBounds::Add(const OctBounds& other)
{
    axis.AddBox(other.axis);
    diagonal.AddBox(other.diagonal);
}

int32_t OctBounds::ClampedGrowth(int32_t d)
{
    return std::clamp(d, -kLargestGrowth, kLargestGrowth);
}

void OctBounds::Inflate(int32_t d)
{
    d = ClampedGrowth(d);
    GrowXY(axis, d);
    GrowXY(diagonal, DiagonalGrowth(d));
    Tighten();
}

void OctBounds::Inflate(const KSL::Point& d)
{
    const int32_t x = ClampedGrowth(d.x), y = ClampedGrowth(d.y);
    Tighten();
    axis.Inflate(x, y, d.z);
    GrowXY(diagonal, DiagonalGrowth(int64_t{x} + y));
    Tighten();
}

void OctBounds::Tighten()
{
    KSL::Box& a = axis;
    KSL::Box& g = diagonal;
    g.min.x = std::max(g.min.x, a.min.x + a.min.y);
    g.max.x = std::min(g.max.x, a.max.x + a.max.y);
    g.min.y = std::max(g.min.y, a.min.x - a.max.y);
    g.max.y = std::min(g.max.y, a.max.x - a.min.y);
    if (2 * a.min.x < g.min.x + g.min.y)
        a.min.x = (g.min.x + g.min.y + 1) / 2;
    if (g.max.x + g.max.y < 2 * a.max.x)
        a.max.x = (g.max.x + g.max.y) / 2;
    if (2 * a.min.y < g.min.x - g.max.y)
        a.min.y = (g.min.x - g.max.y + 1) / 2;
    if (g.max.x - g.min.y < 2 * a.max.y)
        a.max.y = (g.max.x - g.min.y) / 2;
}

bool OctBounds::IsValid() const
{
    const KSL::Box& a = axis;
    const KSL::Box& g = diagonal;
    if (a.max.x < a.min.x || a.max.y < a.min.y || (a.HasHeight() && a.max.z < a.min.z))
        return false;
    const KSL::Box diagonalOfAxis({a.min.x + a.min.y, a.min.x - a.max.y}, {a.max.x + a.max.y, a.max.x - a.min.y});
    const KSL::Box axisOfDiagonal({g.min.x + g.min.y, g.min.x - g.max.y}, {g.max.x + g.max.y, g.max.x - g.min.y});
    return diagonalOfAxis.Intersects(g) == 1 && axisOfDiagonal.Intersects(a * 2) == 1;
}

bool OctBounds::Overlaps(const OctBounds& other) const
{
    return axis.Intersects(other.axis) != 0 && diagonal.Intersects(other.diagonal) != 0;
}

std::array<KSL::Point, 8> OctBounds::Corners() const
{
    const int32_t xMin = axis.min.x, yMin = axis.min.y, xMax = axis.max.x, yMax = axis.max.y;
    const int32_t uMin = diagonal.min.x, vMin = diagonal.min.y, uMax = diagonal.max.x, vMax = diagonal.max.y;
    return {{{uMin - yMin, yMin},
             {yMin + vMax, yMin},
             {xMax, xMax - vMax},
             {xMax, uMax - xMax},
             {uMax - yMax, yMax},
             {yMax + vMin, yMax},
             {xMin, xMin - vMin},
             {xMin, uMin - xMin}}};
}

Polygon BoxToPolygon(const KSL::Box& box)
{
    const KSL::Point& lo = box.min;
    const KSL::Point& hi = box.max;
    if (box.IsEmpty())
        return {{lo.x - 1, lo.y - 1}, {lo.x + 1, lo.y - 1}, {lo.x + 1, lo.y + 1}};
    return {lo, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
}
