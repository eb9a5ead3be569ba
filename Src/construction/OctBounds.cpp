#include "Src/construction/OctBounds.h"

#include "KSL/core/crWrapInt.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdint>

namespace {

// Bounds work with sums of two coordinates, which leave 32 bits near the ends of the range (an object
// taken off the map stands at the smallest coordinates): they are taken in 64 bits, and what is kept
// stops at the ends of the range.
using KSL::ClampToInt32;

// Stopping the diagonals at the ends of the range keeps every overlap of two such bounds that the
// exact diagonals have; the largest stops one short, so that a box's maximum one beyond still fits.
int32_t DiagonalCoordinate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX - 1));
}

KSL::Point Diagonal(const KSL::Point& p)
{
    return {DiagonalCoordinate(int64_t{p.x} + p.y), DiagonalCoordinate(int64_t{p.x} - p.y), p.z};
}

void GrowXY(KSL::Box& box, int32_t dx, int32_t dy)
{
    box.min.x = ClampToInt32(int64_t{box.min.x} - dx);
    box.min.y = ClampToInt32(int64_t{box.min.y} - dy);
    box.max.x = ClampToInt32(int64_t{box.max.x} + dx);
    box.max.y = ClampToInt32(int64_t{box.max.y} + dy);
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

OctBounds OctBounds::OfBox(const KSL::Box& box)
{
    const KSL::Point& lo = box.min;
    const KSL::Point& hi = box.max;
    return {box, KSL::Box({DiagonalCoordinate(int64_t{lo.x} + lo.y), DiagonalCoordinate(int64_t{lo.x} - hi.y)},
                          {DiagonalCoordinate(int64_t{hi.x} + hi.y), DiagonalCoordinate(int64_t{hi.x} - lo.y)})};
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
    const int32_t g = DiagonalGrowth(d);
    GrowXY(axis, d, d);
    GrowXY(diagonal, g, g);
    Tighten();
}

void OctBounds::Inflate(const KSL::Point& d)
{
    const int32_t x = ClampedGrowth(d.x), y = ClampedGrowth(d.y), g = DiagonalGrowth(int64_t{x} + y);
    Tighten();
    GrowXY(axis, x, y);
    axis.Inflate(0, 0, d.z);
    GrowXY(diagonal, g, g);
    Tighten();
}

void OctBounds::Tighten()
{
    KSL::Box& a = axis;
    KSL::Box& g = diagonal;
    const int64_t xMin = a.min.x, yMin = a.min.y, xMax = a.max.x, yMax = a.max.y;
    g.min.x = std::max(g.min.x, ClampToInt32(xMin + yMin));
    g.max.x = std::min(g.max.x, ClampToInt32(xMax + yMax));
    g.min.y = std::max(g.min.y, ClampToInt32(xMin - yMax));
    g.max.y = std::min(g.max.y, ClampToInt32(xMax - yMin));
    // A diagonal stopped at an end of the range only says the true one lies beyond: it bounds
    // nothing on that side, and narrowing the axis box by it would cut off what it holds.
    const int64_t uMin = g.min.x, vMin = g.min.y, uMax = g.max.x, vMax = g.max.y;
    const bool uLow = g.min.x > INT32_MIN, vLow = g.min.y > INT32_MIN;
    const bool uHigh = g.max.x < INT32_MAX - 1, vHigh = g.max.y < INT32_MAX - 1;
    if (uLow && vLow && 2 * xMin < uMin + vMin)
        a.min.x = ClampToInt32((uMin + vMin + 1) / 2);
    if (uHigh && vHigh && uMax + vMax < 2 * xMax)
        a.max.x = ClampToInt32((uMax + vMax) / 2);
    if (uLow && vHigh && 2 * yMin < uMin - vMax)
        a.min.y = ClampToInt32((uMin - vMax + 1) / 2);
    if (uHigh && vLow && uMax - vMin < 2 * yMax)
        a.max.y = ClampToInt32((uMax - vMin) / 2);
}

bool OctBounds::IsValid() const
{
    const KSL::Box& a = axis;
    const KSL::Box& g = diagonal;
    if (a.max.x < a.min.x || a.max.y < a.min.y || (a.HasHeight() && a.max.z < a.min.z))
        return false;
    const int64_t xMin = a.min.x, yMin = a.min.y, xMax = a.max.x, yMax = a.max.y;
    const int64_t uMin = g.min.x, vMin = g.min.y, uMax = g.max.x, vMax = g.max.y;
    const KSL::Box diagonalOfAxis({ClampToInt32(xMin + yMin), ClampToInt32(xMin - yMax)},
                                  {ClampToInt32(xMax + yMax), ClampToInt32(xMax - yMin)});
    const KSL::Box axisOfDiagonal({ClampToInt32(uMin + vMin), ClampToInt32(uMin - vMax)},
                                  {ClampToInt32(uMax + vMax), ClampToInt32(uMax - vMin)});
    const KSL::Box twiceTheAxis({ClampToInt32(2 * xMin), ClampToInt32(2 * yMin)}, {ClampToInt32(2 * xMax), ClampToInt32(2 * yMax)});
    return diagonalOfAxis.Intersects(g) == 1 && axisOfDiagonal.Intersects(twiceTheAxis) == 1;
}

bool OctBounds::Overlaps(const OctBounds& other) const
{
    return axis.Intersects(other.axis) != 0 && diagonal.Intersects(other.diagonal) != 0;
}

std::array<KSL::Point, 8> OctBounds::Corners() const
{
    const int64_t xMin = axis.min.x, yMin = axis.min.y, xMax = axis.max.x, yMax = axis.max.y;
    const int64_t uMin = diagonal.min.x, vMin = diagonal.min.y, uMax = diagonal.max.x, vMax = diagonal.max.y;
    // Diagonals stopped at the range's ends give corners off the octagon: they are held to its box.
    const bool past = uMin == INT32_MIN || vMin == INT32_MIN || uMax >= INT32_MAX - 1 || vMax >= INT32_MAX - 1;
    const auto corner = [&](int64_t x, int64_t y) {
        if (past) {
            x = std::clamp(x, xMin, xMax);
            y = std::clamp(y, yMin, yMax);
        }
        return KSL::Point(ClampToInt32(x), ClampToInt32(y));
    };
    return {corner(uMin - yMin, yMin), corner(yMin + vMax, yMin), corner(xMax, xMax - vMax), corner(xMax, uMax - xMax),
            corner(uMax - yMax, yMax), corner(yMax + vMin, yMax), corner(xMin, xMin - vMin), corner(xMin, uMin - xMin)};
}

Polygon BoxToPolygon(const KSL::Box& box)
{
    const KSL::Point& lo = box.min;
    const KSL::Point& hi = box.max;
    if (box.IsEmpty())
        return {{lo.x - 1, lo.y - 1}, {lo.x + 1, lo.y - 1}, {lo.x + 1, lo.y + 1}};
    return {lo, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
}
