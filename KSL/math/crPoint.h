#pragma once
#include <cstdint>

#include "KSL/core/crWrapInt.h"
#include "KSL/math/crIntTrig.h"

namespace KSL {

class IPersistStream;

// Integer world position or vector. A point without height carries the marker NoHeight in z, and
// every operation keeps it. Coordinates wrap in 32 bits; squares and distances are 64-bit.
// The marker is only looked at on an operation's inputs: a z that arithmetic happens to carry onto
// 0x7fffffff has no height from then on.
struct Point {
    static constexpr int32_t NoHeight = 0x7fffffff;

    int32_t x = 0;
    int32_t y = 0;
    int32_t z = NoHeight;

    constexpr Point() = default;
    constexpr Point(int32_t px, int32_t py, int32_t pz = NoHeight) : x(px), y(py), z(pz) {}

    constexpr bool HasHeight() const { return z != NoHeight; }

    // Coordinates are 32-bit values that wrap on overflow.
    friend constexpr Point operator+(const Point& p, const Point& q)
    {
        return {WrapAdd(p.x, q.x), WrapAdd(p.y, q.y), (p.HasHeight() && q.HasHeight()) ? WrapAdd(p.z, q.z) : NoHeight};
    }
    // Coordinates are 32-bit values that wrap on overflow.
    friend constexpr Point operator-(const Point& p, const Point& q)
    {
        return {WrapSub(p.x, q.x), WrapSub(p.y, q.y), (p.HasHeight() && q.HasHeight()) ? WrapSub(p.z, q.z) : NoHeight};
    }
    // A real z stays as it is when q has no height. Coordinates wrap on overflow.
    constexpr Point& operator+=(const Point& q)
    {
        x = WrapAdd(x, q.x);
        y = WrapAdd(y, q.y);
        if (HasHeight() && q.HasHeight())
            z = WrapAdd(z, q.z);
        return *this;
    }
    // Coordinates wrap on overflow: the negated least integer is itself.
    constexpr Point Negate() const { return {WrapNeg(x), WrapNeg(y), HasHeight() ? WrapNeg(z) : NoHeight}; }
    // 32-bit products that wrap, like the rest of the coordinate arithmetic.
    friend constexpr Point operator*(const Point& p, int32_t k)
    {
        return {WrapMul(p.x, k), WrapMul(p.y, k), p.HasHeight() ? WrapMul(p.z, k) : NoHeight};
    }
    // Truncates toward zero; k = 0 gives (0, 0, NoHeight); the least integer over -1 wraps.
    friend constexpr Point operator/(const Point& p, int32_t k)
    {
        if (k == 0)
            return {0, 0, NoHeight};
        return {WrapDiv(p.x, k), WrapDiv(p.y, k), p.HasHeight() ? WrapDiv(p.z, k) : NoHeight};
    }
    friend constexpr bool operator==(const Point& p, const Point& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

    static constexpr Point Min(const Point& p, const Point& q)
    {
        return {p.x < q.x ? p.x : q.x, p.y < q.y ? p.y : q.y,
                (p.HasHeight() && q.HasHeight()) ? (p.z < q.z ? p.z : q.z) : NoHeight};
    }
    static constexpr Point Max(const Point& p, const Point& q)
    {
        return {p.x > q.x ? p.x : q.x, p.y > q.y ? p.y : q.y,
                (p.HasHeight() && q.HasHeight()) ? (p.z > q.z ? p.z : q.z) : NoHeight};
    }

    constexpr int64_t Len2DSquared() const { return SumOfSquares(Sq(x), Sq(y)); }
    // 3D when z has height, else 2D.
    constexpr int64_t Len2() const { return HasHeight() ? SumOfSquares(Len2DSquared(), Sq(z)) : Len2DSquared(); }
    int32_t Len() const { return DistanceOf(Len2()); }
    int32_t Len2D() const { return DistanceOf(Len2DSquared()); }

    // The differences are taken in 64 bits: between two 32-bit positions they need 33.
    static constexpr int64_t Dist2DSquared(const Point& p, const Point& q)
    {
        return SumOfSquares(SqOfDifference(q.x, p.x), SqOfDifference(q.y, p.y));
    }
    // 3D when both points have height, else 2D.
    static constexpr int64_t DistSquared(const Point& p, const Point& q)
    {
        int64_t d = Dist2DSquared(p, q);
        return (p.HasHeight() && q.HasHeight()) ? SumOfSquares(d, SqOfDifference(q.z, p.z)) : d;
    }
    static int32_t Dist2D(const Point& p, const Point& q) { return DistanceOf(Dist2DSquared(p, q)); }
    // The length whose square this is; one past the 32-bit range reads as INT32_MAX.
    static int32_t DistanceOf(int64_t squared)
    {
        const uint32_t d = ISqrt64(static_cast<uint64_t>(squared));
        return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
    }

    // Scales the vector to the given length (64-bit products, truncating division); the zero
    // vector becomes (0, len, z).
    void SetLen(int32_t len);
    // Turns (x, y) about the origin by whole degrees with the 4096-scaled table; z is copied.
    // Exact while |x| + |y| < 524288.
    Point Rotate(int32_t angle) const;
    // The turned x and y before they are held in 32 bits: a turn can carry a point past the range.
    void RotateWide(int32_t angle, int64_t& outX, int64_t& outY) const;
    // Turned as Rotate turns it; false, `out` untouched, when the turn carries the point past the
    // range, for callers that refuse such a point.
    bool RotateWithinRange(int32_t angle, Point& out) const;
    // x, y, z as three 32-bit integers (the marker stored as it is); stops at the first error.
    const char* Persist(IPersistStream* stream);

    static constexpr int64_t Sq(int32_t v) { return static_cast<int64_t>(v) * v; }
    // The square of a difference of two coordinates fills up to all 64 unsigned bits.
    static constexpr uint64_t SqOfDifference(int32_t a, int32_t b)
    {
        const int64_t d = static_cast<int64_t>(a) - b;
        const uint64_t magnitude = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
        return magnitude * magnitude;
    }
    // Sums of squares that pass the largest int64 stop there, which keeps them above every square
    // of a distance that fits.
    static constexpr int64_t SumOfSquares(uint64_t a, uint64_t b)
    {
        constexpr uint64_t kLargest = INT64_MAX;
        return a > kLargest || b > kLargest - a ? INT64_MAX : static_cast<int64_t>(a + b);
    }
};

// Three 32-bit fields with no padding: script values and records lay points out this way.
static_assert(sizeof(Point) == 12);

// Exchanges the points of two records that each hold a 32-bit key followed by a point; the keys
// stay in place.
struct PointRecord {
    int32_t key;
    Point point;
};
void SwapPointOfRecords(PointRecord& a, PointRecord& b);

} // namespace KSL
