#pragma once
#include <cstdint>

#include "KSL/math/crPoint.h"

namespace KSL {

struct Circle;
struct Capsule;

// Integer box: min inclusive, max exclusive in x and y. It is bounded in z only when both corners
// have height; operations that combine boxes give both z fields the marker otherwise. A box whose
// corners are equal in all three coordinates is empty; the default box is the ordinary empty box
// (0, 0, NoHeight)-(0, 0, NoHeight).
struct Box {
    Point min;
    Point max;

    constexpr Box() = default;
    constexpr Box(const Point& lo, const Point& hi) : min(lo), max(hi) {}

    constexpr bool HasHeight() const { return min.HasHeight() && max.HasHeight(); }

    // The one-cell box at p; a point without height gives a box without height.
    static constexpr Box FromPoint(const Point& p) { return {p, p + Point(1, 1, 1)}; }
    // One cell in x and y, unbounded in z (min keeps p's z).
    static constexpr Box FromPoint2D(const Point& p) { return {p, p + Point(1, 1, Point::NoHeight)}; }
    // The bounding box of four spline control points.
    static Box FromSplinePoints(const Point control[4]);

    constexpr bool IsEmpty() const { return min == max; }
    constexpr bool IsValid() const { return min.x <= max.x && min.y <= max.y && (!HasHeight() || min.z <= max.z); }
    constexpr bool Contains2D(const Point& p) const
    {
        return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y;
    }
    // Truncation toward zero; the sums are 64-bit, as the middle of two coordinates always fits
    // though their sum may not.
    constexpr Point Center() const
    {
        return {Middle(min.x, max.x), Middle(min.y, max.y), HasHeight() ? Middle(min.z, max.z) : Point::NoHeight};
    }
    // Negative extents count as 0; an extent past the 32-bit range reads as INT32_MAX.
    constexpr Point Size() const
    {
        return {Extent(min.x, max.x), Extent(min.y, max.y), HasHeight() ? Extent(min.z, max.z) : Point::NoHeight};
    }

    constexpr Box Offset(const Point& p) const { return {min + p, max + p}; }
    void Inflate(int32_t dx, int32_t dy, int32_t dz);
    friend constexpr Box operator*(const Box& b, int32_t k) { return {b.min * k, b.max * k}; }
    // k = 0 gives the empty box.
    friend constexpr Box operator/(const Box& b, int32_t k)
    {
        if (k == 0)
            return {};
        return {b.min / k, b.max / k};
    }
    friend constexpr bool operator==(const Box& a, const Box& b) { return a.min == b.min && a.max == b.max; }

    // The 2D bounding box of the box turned about the origin by whole degrees; z unbounded.
    Box Rotate(int32_t angle) const;

    // Overlap of two boxes; not tested for emptiness (max may fall below min).
    static void Intersection(const Box& b, const Box& c, Box& out);
    void Intersect(const Box& c);
    // 0: apart or either box empty; 1: c lies wholly inside this box; 2: partial overlap.
    int Intersects(const Box& c) const;

    void AddPoint(const Point& p);
    void AddBox(const Box& c);

    // 0 apart, 1 box inside the circle, 2 overlapping.
    static int IntersectsCircle2D(const Box& box, const Circle& circle);
    // 0 apart, 1 box inside the capsule, 2 overlapping.
    static int ClassifyCapsule2D(const Box& box, const Capsule& capsule);

private:
    static constexpr int32_t Middle(int32_t lo, int32_t hi) { return static_cast<int32_t>((int64_t(lo) + hi) / 2); }
    static constexpr int32_t Extent(int32_t lo, int32_t hi)
    {
        const int64_t d = int64_t(hi) - lo;
        return d < 0 ? 0 : d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
    }
};

static_assert(sizeof(Box) == 24);

// The six corner fields as 32-bit integers: min x, y, z, then max x, y, z.
const char* PersistBox(IPersistStream* stream, Box& box);

} // namespace KSL
