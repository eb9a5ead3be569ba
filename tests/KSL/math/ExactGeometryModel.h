#pragma once
#include <boost/multiprecision/cpp_int.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

// What the integer geometry of the foundation means, in exact arithmetic: 256-bit integers, wider
// than any difference, product or sum here needs, and exact quotients where an operation divides. It is written from
// the operations' rules, never from the engine's code, and judges the engine over the whole range the
// argument types hold. Where a rule defines a result as a wrapping 32-bit value, the model wraps that
// result; where the right answer does not fit the result type, the model says what the type allows:
// a distance reads as INT32_MAX, a 64-bit square as INT64_MAX, a crossing that cannot be held as none.
namespace ExactModel {

using KSL::Point;
using Z = boost::multiprecision::int256_t;

inline Z Big(int64_t v)
{
    return Z(v);
}

inline bool Fits32(const Z& v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

inline int32_t To32(const Z& v)
{
    return static_cast<int32_t>(v.convert_to<int64_t>());
}

inline int Sign(const Z& v)
{
    return v.sign();
}

// Quotients truncated toward zero and floored.
inline Z TruncDiv(const Z& a, const Z& b)
{
    return a / b;
}
inline Z FloorDiv(const Z& a, const Z& b)
{
    const Z q = a / b;
    return a % b != 0 && (a < 0) != (b < 0) ? Z(q - 1) : q;
}
inline Z CeilDiv(const Z& a, const Z& b)
{
    const Z q = a / b;
    return a % b != 0 && (a < 0) == (b < 0) ? Z(q + 1) : q;
}

inline Z FloorSqrt(const Z& n)
{
    return boost::multiprecision::sqrt(n);
}

// The 64-bit root's rounding, carried to any size: exact below 2^32, then the root of the value
// shifted right by 2k, shifted back by k.
inline Z ISqrt64Rule(Z n)
{
    unsigned k = 0;
    const Z limit = Z(1) << 32;
    while (n >= limit) {
        n >>= 2;
        ++k;
    }
    // Below 2^32 the root is a double's, moved onto the exact floor.
    const auto small = n.convert_to<uint64_t>();
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(small)));
    while (root * root > small)
        --root;
    while ((root + 1) * (root + 1) <= small)
        ++root;
    return Z(root) << k;
}

// A distance answered in 32 bits.
inline int32_t Distance(const Z& squared)
{
    const Z d = ISqrt64Rule(squared);
    return d > INT32_MAX ? INT32_MAX : To32(d);
}

// A square answered in 64 bits.
inline int64_t Square64(const Z& squared)
{
    return squared > INT64_MAX ? INT64_MAX : squared.convert_to<int64_t>();
}

inline Z Dist2DSquared(const Point& p, const Point& q)
{
    const Z dx = Big(q.x) - p.x, dy = Big(q.y) - p.y;
    return dx * dx + dy * dy;
}

// 3D when both points have height.
inline Z DistSquared(const Point& p, const Point& q)
{
    Z d = Dist2DSquared(p, q);
    if (p.HasHeight() && q.HasHeight())
        d += (Big(q.z) - p.z) * (Big(q.z) - p.z);
    return d;
}

inline Z Len2(const Point& p)
{
    Z s = Big(p.x) * p.x + Big(p.y) * p.y;
    if (p.HasHeight())
        s += Big(p.z) * p.z;
    return s;
}

// (A.y - B.y)(P.x - B.x) + (B.x - A.x)(P.y - B.y): positive to the left of A->B.
inline Z Side(const Point& a, const Point& b, const Point& p)
{
    return (Big(a.y) - b.y) * (Big(p.x) - b.x) + (Big(b.x) - a.x) * (Big(p.y) - b.y);
}

// The corner of a box, the centre and the size as the box rules mean them.
inline Point BoxCenter(const KSL::Box& b)
{
    const auto mid = [](int32_t lo, int32_t hi) { return To32(TruncDiv(Big(lo) + hi, 2)); };
    return Point(mid(b.min.x, b.max.x), mid(b.min.y, b.max.y),
                 b.HasHeight() ? mid(b.min.z, b.max.z) : Point::NoHeight);
}
inline Point BoxSize(const KSL::Box& b)
{
    const auto extent = [](int32_t lo, int32_t hi) {
        const Z d = Big(hi) - lo;
        return d < 0 ? 0 : d > INT32_MAX ? INT32_MAX : To32(d);
    };
    return Point(extent(b.min.x, b.max.x), extent(b.min.y, b.max.y),
                 b.HasHeight() ? extent(b.min.z, b.max.z) : Point::NoHeight);
}

// Line crossing, truncated toward zero; none when the lines are parallel or the crossing lies off
// the 32-bit coordinates.
inline std::optional<Point> IntersectLines2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4)
{
    const Z d1x = Big(p1.x) - p2.x, d1y = Big(p1.y) - p2.y, d2x = Big(p3.x) - p4.x, d2y = Big(p3.y) - p4.y;
    const Z den = d1x * d2y - d1y * d2x;
    if (den == 0)
        return std::nullopt;
    const Z c1 = Big(p1.x) * p2.y - Big(p1.y) * p2.x, c2 = Big(p3.x) * p4.y - Big(p3.y) * p4.x;
    const Z x = TruncDiv(c1 * d2x - c2 * d1x, den), y = TruncDiv(c1 * d2y - c2 * d1y, den);
    if (!Fits32(x) || !Fits32(y))
        return std::nullopt;
    return Point(To32(x), To32(y), 0);
}

inline bool InRectangle(const Point& a, const Point& b, int32_t x, int32_t y)
{
    return std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y);
}

inline bool IntersectSegments2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4)
{
    const auto c = IntersectLines2D(p1, p2, p3, p4);
    return c && InRectangle(p1, p2, c->x, c->y) && InRectangle(p3, p4, c->x, c->y);
}

// The second segment straddles the first one's line strictly; the product of the first one's sides
// against the second's line is at most 1.
inline bool SegmentsCross2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4)
{
    return Side(p1, p2, p3) * Side(p1, p2, p4) < 0 && Side(p3, p4, p1) * Side(p3, p4, p2) <= 1;
}

// Crossings of line P1P2 with a circle: out1 and out2 as the rule orders them, each coordinate the
// centre's plus the exact quotient rounded away from zero. None for a miss, a tangent, or a crossing
// the 32-bit coordinates cannot hold.
struct Crossings {
    Point first;
    Point second;
};
// (a + b * sqrt(disc)) / l rounded away from zero, with l > 0.
inline Z RoundAwayOfRoot(const Z& a, const Z& b, const Z& disc, const Z& l)
{
    const Z b2d = b * b * disc;
    const Z root = FloorSqrt(b2d);
    const bool exact = root * root == b2d;
    // floor and ceiling of b * sqrt(disc)
    const Z lo = b >= 0 ? root : Z(-root - (exact ? 0 : 1));
    const Z hi = b >= 0 ? Z(root + (exact ? 0 : 1)) : Z(-root);
    int sign;
    if (Sign(b) == 0 || Sign(a) == Sign(b))
        sign = Sign(a) != 0 ? Sign(a) : Sign(b);
    else {
        const Z a2 = a * a;
        const int c = (a2 > b2d) - (a2 < b2d);
        sign = c > 0 ? Sign(a) : c < 0 ? Sign(b) : 0;
    }
    return sign > 0 ? CeilDiv(a + hi, l) : FloorDiv(a + lo, l);
}
// The crossings as exact places (x1, y1, x2, y2), which may lie past the 32-bit coordinates.
inline std::optional<std::array<Z, 4>> LineCirclePlaces(int32_t r, const Point& p1, const Point& p2, const Point& c)
{
    const Z dx = Big(p2.x) - p1.x, dy = Big(p2.y) - p1.y;
    const Z l = dx * dx + dy * dy;
    const Z d = (Big(p1.x) - c.x) * (Big(p2.y) - c.y) - (Big(p1.y) - c.y) * (Big(p2.x) - c.x);
    const Z disc = Big(r) * r * l - d * d;
    if (disc <= 0)
        return std::nullopt;
    const Z s = dy > 0 ? 1 : -1;
    const Z ady = abs(dy);
    return std::array<Z, 4>{c.x + RoundAwayOfRoot(d * dy, s * dx, disc, l), c.y + RoundAwayOfRoot(-d * dx, ady, disc, l),
                            c.x + RoundAwayOfRoot(d * dy, -s * dx, disc, l), c.y + RoundAwayOfRoot(-d * dx, -ady, disc, l)};
}
inline std::optional<Crossings> IntersectLineWithCircle2D(int32_t r, const Point& p1, const Point& p2, const Point& c)
{
    const auto v = LineCirclePlaces(r, p1, p2, c);
    if (!v || !Fits32((*v)[0]) || !Fits32((*v)[1]) || !Fits32((*v)[2]) || !Fits32((*v)[3]))
        return std::nullopt;
    return Crossings{Point(To32((*v)[0]), To32((*v)[1])), Point(To32((*v)[2]), To32((*v)[3]))};
}
// The crossings of the line that lie in the segment's rectangle, in the line's order: a crossing on
// the segment is one though the line's other crossing lies past the range.
inline std::vector<Point> SegmentCircleCrossings(int32_t r, const Point& p1, const Point& p2, const Point& c)
{
    std::vector<Point> out;
    const auto v = LineCirclePlaces(r, p1, p2, c);
    for (int k = 0; v && k < 4; k += 2) {
        const Z &x = (*v)[k], &y = (*v)[k + 1];
        if (std::min(p1.x, p2.x) <= x && x <= std::max(p1.x, p2.x) && std::min(p1.y, p2.y) <= y && y <= std::max(p1.y, p2.y))
            out.push_back(Point(To32(x), To32(y)));
    }
    return out;
}

// The nearest point of segment AB to P by the three cases of the segment distance.
inline Point NearestOnSegment(const Point& a, const Point& b, const Point& p)
{
    const Z dx = Big(b.x) - a.x, dy = Big(b.y) - a.y;
    const Z t = (Big(p.x) - a.x) * dx + (Big(p.y) - a.y) * dy;
    const Z l = dx * dx + dy * dy;
    if (t <= 0)
        return a;
    if (t > l)
        return b;
    return Point(To32(a.x + TruncDiv(dx * t, l)), To32(a.y + TruncDiv(dy * t, l)));
}

inline int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* closest = nullptr)
{
    const Point n = NearestOnSegment(a, b, p);
    if (closest)
        *closest = n;
    return Distance(Dist2DSquared(p, n));
}

inline int32_t DistSegmentToSegment2D(const Point& s1, const Point& s2, const Point& t1, const Point& t2)
{
    if (IntersectSegments2D(s1, s2, t1, t2))
        return 0;
    return std::min({DistSegmentToPt2D(s1, s2, t1), DistSegmentToPt2D(s1, s2, t2), DistSegmentToPt2D(t1, t2, s1),
                     DistSegmentToPt2D(t1, t2, s2)});
}

// Foot of the perpendicular from P on line AB, each coordinate held to the 32-bit range.
inline Point ProjectPointOnLine2D(const Point& a, const Point& b, const Point& p)
{
    const Z dx = Big(a.x) - b.x, dy = Big(a.y) - b.y;
    const Z l = dx * dx + dy * dy;
    const Z t = (Big(p.x) - b.x) * dx + (Big(p.y) - b.y) * dy;
    const auto held = [](const Z& v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : To32(v); };
    return Point(held(b.x + TruncDiv(dx * t, l)), held(b.y + TruncDiv(dy * t, l)));
}

// The squared distance from P to the segment, exactly (a fraction between the ends), against r^2.
inline bool WithinRadiusOfSegment(const Point& a, const Point& b, const Point& p, int32_t radius)
{
    const Z dx = Big(b.x) - a.x, dy = Big(b.y) - a.y, px = Big(p.x) - a.x, py = Big(p.y) - a.y;
    const Z r2 = Big(radius) * radius;
    const Z t = px * dx + py * dy, l = dx * dx + dy * dy;
    if (t <= 0)
        return px * px + py * py <= r2;
    if (t >= l)
        return Dist2DSquared(b, p) <= r2;
    const Z cross = px * dy - py * dx;
    return cross * cross <= r2 * l;
}

// The rules' side products of a point against each edge (prev -> cur), with the edge's side sign.
inline bool IsPointInsidePoly2D(const std::vector<Point>& poly, const Point& p)
{
    if (poly.size() < 3)
        return false;
    bool nonNegative = true, negative = true;
    const Point* prev = &poly.back();
    for (const Point& cur : poly) {
        const Z s = (Big(p.y) - prev->y) * (Big(cur.x) - prev->x) - (Big(p.x) - prev->x) * (Big(cur.y) - prev->y);
        (s >= 0 ? negative : nonNegative) = false;
        prev = &cur;
    }
    return nonNegative || negative;
}

inline bool SegmentIntersectsPoly2D(const std::vector<Point>& poly, const Point& a, const Point& b)
{
    if (poly.size() < 3)
        return false;
    const Point* prev = &poly.back();
    for (const Point& cur : poly) {
        if (SegmentsCross2D(b, a, *prev, cur))
            return true;
        prev = &cur;
    }
    return false;
}

inline Point PointsMean2D(const std::vector<Point>& points)
{
    Z sx = 0, sy = 0;
    for (const Point& p : points) {
        sx += p.x;
        sy += p.y;
    }
    const Z n = Big(static_cast<int64_t>(points.size()));
    return Point(To32(TruncDiv(sx, n)), To32(TruncDiv(sy, n)));
}

inline bool IntersectPolyWithPoly2D(const std::vector<Point>& a, const std::vector<Point>& b)
{
    if (a.size() < 3 || b.size() < 3)
        return false;
    const Point* prev = &a.back();
    for (const Point& cur : a) {
        if (SegmentIntersectsPoly2D(b, cur, *prev))
            return true;
        prev = &cur;
    }
    return IsPointInsidePoly2D(b, a.front()) || IsPointInsidePoly2D(a, PointsMean2D(b));
}

inline std::vector<Point> IntersectPolyWithCircle2D(const std::vector<Point>& poly, const Point& c, int32_t r)
{
    std::vector<Point> out;
    for (size_t i = 0; i + 1 < poly.size(); ++i)
        for (const Point& x : SegmentCircleCrossings(r, poly[i], poly[i + 1], c))
            out.push_back(x);
    return out;
}

// Radius in z: the distance from the mean to the farthest point.
inline Point Poly2DBoundingCircle(const std::vector<Point>& poly)
{
    const Point c = PointsMean2D(poly);
    Z farthest = 0;
    for (const Point& p : poly)
        farthest = std::max(farthest, Dist2DSquared(c, p));
    return Point(c.x, c.y, Distance(farthest));
}

// Gift wrapping from the highest, then leftmost point, clockwise, collinear points left out.
inline std::vector<Point> ConvexHull2D(const std::vector<Point>& points)
{
    std::vector<Point> out;
    const auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
    if (points.size() < 3) {
        if (!points.empty())
            out.push_back(points[0]);
        if (points.size() == 2 && !same(points[0], points[1]))
            out.push_back(points[1]);
        return out;
    }
    size_t start = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].y > points[start].y || (points[i].y == points[start].y && points[i].x < points[start].x))
            start = i;
    out.push_back(points[start]);
    Point cur = points[start];
    for (;;) {
        const Point* cand = nullptr;
        for (const Point& p : points) {
            if (same(p, cur))
                continue;
            if (!cand) {
                cand = &p;
                continue;
            }
            const Z cross = (Big(cand->x) - cur.x) * (Big(p.y) - cur.y) - (Big(cand->y) - cur.y) * (Big(p.x) - cur.x);
            if (cross > 0 || (cross == 0 && Dist2DSquared(cur, p) > Dist2DSquared(cur, *cand)))
                cand = &p;
        }
        if (!cand || same(*cand, out.front()))
            return out;
        out.push_back(*cand);
        cur = *cand;
    }
}

// One clipping step: the part strictly to the right of P->Q, crossings without height, and no
// corner twice in a row (nor the last equal to the first).
inline std::vector<Point> ClipConvexPolyByLine2D(const Point& p, const Point& q, const std::vector<Point>& poly)
{
    std::vector<Point> out;
    const auto kept = [&](size_t i) {
        return (Big(poly[i].y) - p.y) * (Big(q.x) - p.x) - (Big(poly[i].x) - p.x) * (Big(q.y) - p.y) < 0;
    };
    const auto corner = [&out](const Point& x) {
        if (out.empty() || out.back().x != x.x || out.back().y != x.y)
            out.push_back(x);
    };
    const auto crossing = [&](const Point& a, const Point& b) {
        if (const auto c = IntersectLines2D(p, q, a, b))
            corner(Point(c->x, c->y));
    };
    const size_t n = poly.size();
    if (n >= 3 && kept(0) != kept(n - 1))
        crossing(poly[n - 1], poly[0]);
    for (size_t i = 0; i < n;) {
        while (i < n && !kept(i))
            ++i;
        if (i >= n)
            break;
        if (i > 0)
            crossing(poly[i - 1], poly[i]);
        while (i < n && kept(i))
            corner(poly[i++]);
        if (i < n)
            crossing(poly[i - 1], poly[i]);
    }
    if (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y)
        out.pop_back();
    return out;
}

// Direction of (x, y) in arc-minutes, by the interpolated arctangent table, over any component size.
inline int32_t IntAtan2(int64_t y, int64_t x)
{
    if (x == 0 && y == 0)
        return 0;
    const Z ax = abs(Big(x)), ay = abs(Big(y));
    const Z lo = std::min(ax, ay), hi = std::max(ax, ay);
    const int32_t r = To32(FloorDiv(lo * 4096 + FloorDiv(hi, 2), hi));
    const auto entry = [](int j) { return static_cast<int32_t>(std::lround(std::atan(j / 128.0) * 10800.0 / M_PI)); };
    int32_t f = entry(r / 32);
    if (r % 32 != 0)
        f += ((entry(r / 32 + 1) - entry(r / 32)) * (r % 32) + 15) / 32;
    if (ay > ax)
        f = 5400 - f;
    if (x < 0)
        f = 10800 - f;
    if (y < 0)
        f = -f;
    return f;
}

// 0 apart, 1 box inside the circle, 2 overlapping, by the rule's four steps.
inline int BoxIntersectsCircle2D(const KSL::Box& b, const Point& c, int32_t r)
{
    const Z cx = c.x, cy = c.y;
    if (cx + r < b.min.x || cy + r < b.min.y || cx - r >= b.max.x || cy - r >= b.max.y)
        return 0;
    const Z r2 = Big(r) * r;
    const Z ax = abs(cx - b.min.x), bx = abs(cx - b.max.x), ay = abs(cy - b.min.y), by = abs(cy - b.max.y);
    const Z nearX = std::min(ax, bx), farX = std::max(ax, bx), nearY = std::min(ay, by), farY = std::max(ay, by);
    if (farX * farX + farY * farY <= r2)
        return 1;
    const bool inX = b.min.x <= cx && cx < b.max.x, inY = b.min.y <= cy && cy < b.max.y;
    if (nearX * nearX + nearY * nearY <= r2 || (inY && Big(b.min.x) - r <= cx && cx < Big(b.max.x) + r) ||
        (inX && Big(b.min.y) - r <= cy && cy < Big(b.max.y) + r))
        return 2;
    return 0;
}

// Scaled to length len by the integer length; a quotient past the 32-bit range stops at its end.
inline Point SetLen(const Point& p, int32_t len)
{
    const Z l = ISqrt64Rule(Len2(p));
    if (l == 0)
        return Point(p.x, len, p.z);
    const auto scaled = [&](int32_t v) {
        const Z q = TruncDiv(Big(v) * len, l);
        return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : To32(q);
    };
    return Point(scaled(p.x), scaled(p.y), p.HasHeight() ? scaled(p.z) : Point::NoHeight);
}

// The whole degree whose table sine is nearest to |s| (ties to the larger), signed like s.
inline int32_t ArcSinDeg(int32_t s)
{
    static const std::vector<Z> sines = [] {
        std::vector<Z> table;
        for (int d = 0; d <= 90; ++d)
            table.push_back(Big(std::lround(std::sin(d * M_PI / 180.0) * 4096.0)));
        return table;
    }();
    const Z m = abs(Big(s));
    int best = 0;
    for (int d = 1; d <= 90; ++d)
        if (abs(sines[d] - m) <= abs(sines[best] - m))
            best = d;
    return s < 0 ? -best : best;
}

// The Bezier segment's exact coefficients in the Horner form in 4096ths, a coordinate past the
// 32-bit range stopping at its end. A z without height on some control point is the point values'
// z, as the rules form it.
inline Point SplinePoint(const Point control[4], int32_t t)
{
    const Point &p0 = control[0], &p1 = control[1], &p2 = control[2], &p3 = control[3];
    const auto horner = [t](const Z& a, const Z& b, const Z& c, const Z& d) {
        Z v = TruncDiv(d * t, 4096) + c;
        v = TruncDiv(v * t, 4096) + b;
        v = TruncDiv(v * t, 4096) + a;
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : To32(v);
    };
    const auto exact = [&](int32_t Point::*axis) {
        const Z a = Big(p0.*axis), b = 3 * Big(p1.*axis) - 3 * Big(p0.*axis);
        const Z c = 3 * Big(p0.*axis) + 3 * Big(p2.*axis) - 6 * Big(p1.*axis);
        const Z d = 3 * Big(p1.*axis) + Big(p3.*axis) - 3 * Big(p2.*axis) - Big(p0.*axis);
        return horner(a, b, c, d);
    };
    if (!p0.HasHeight())
        return Point(exact(&Point::x), exact(&Point::y), Point::NoHeight);
    if (p1.HasHeight() && p2.HasHeight() && p3.HasHeight())
        return Point(exact(&Point::x), exact(&Point::y), exact(&Point::z));
    const Point b = p1 * 3 - p0 * 3, c = p0 * 3 + (p2 * 3 - p1 * 6), d = (p1 * 3 + (p3 - p2 * 3)) - p0;
    return Point(exact(&Point::x), exact(&Point::y), horner(Big(p0.z), Big(b.z), Big(c.z), Big(d.z)));
}

// A chord's length rounded down, whatever its size.
inline Z ChordLength(const Point& p, const Point& q)
{
    return FloorSqrt(DistSquared(p, q));
}

// The 19 chords' lengths summed, whatever the size.
inline Z SplineLengthWide(const Point control[4])
{
    Z total = 0;
    Point prev = SplinePoint(control, 0);
    for (int k = 1; k <= 19; ++k) {
        const Point cur = SplinePoint(control, 4096 * k / 19);
        total += ChordLength(prev, cur);
        prev = cur;
    }
    return total;
}

// The same held to 32 bits: a total past the range reads as INT32_MAX.
inline int32_t SplineLength(const Point control[4])
{
    const Z total = SplineLengthWide(control);
    return total > INT32_MAX ? INT32_MAX : To32(total);
}

// The first `steps` answers of a walk over the grid points of a segment: the point after each step
// and whether the call still had the end's major coordinate to reach.
inline std::vector<std::pair<Point, bool>> LineWalk(const Point& from, const Point& to, int steps)
{
    std::vector<std::pair<Point, bool>> out;
    const Z dx = abs(Big(to.x) - from.x), dy = abs(Big(to.y) - from.y);
    const int sx = to.x > from.x ? 1 : -1, sy = to.y > from.y ? 1 : -1;
    Z x = from.x, y = from.y, error = 0;
    bool done = from.x == to.x && from.y == to.y;
    for (int i = 0; i < steps; ++i) {
        if (done) {
            out.emplace_back(Point(To32(x), To32(y), from.z), false);
            continue;
        }
        const bool xMajor = dx > dy;
        if (xMajor) {
            error += dy;
            if (error > dx)
                y += sy, error -= dx;
            x += sx;
        } else {
            error += dx;
            if (error > dy)
                x += sx, error -= dy;
            y += sy;
        }
        out.emplace_back(Point(To32(x), To32(y), from.z), true);
        done = xMajor ? x == to.x : y == to.y;
    }
    return out;
}

inline bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// The parameter at which the walk over 39 chords, from P0 or from P3, reaches `length`.
inline int32_t SplineCoefForLength(const Point control[4], int32_t length, bool fromStart)
{
    if (SameXY(control[0], control[3]))
        return 0;
    Z total = 0;
    int32_t tPrev = fromStart ? 0 : 4096;
    Point prev = SplinePoint(control, tPrev);
    for (int k = 1; k <= 39; ++k) {
        const int32_t t = fromStart ? 4096 * k / 39 : 4096 - 4096 * k / 39;
        const Point cur = SplinePoint(control, t);
        const Z chord = ChordLength(prev, cur);
        if (total + chord > std::max(length, 0))
            return tPrev + To32(TruncDiv((std::max(length, 0) - total) * (t - tPrev), chord));
        total += chord;
        tPrev = t;
        prev = cur;
    }
    return fromStart ? 4096 : 0;
}

// The difference of the points half a window of 50 chord units before and after t (a point
// difference, which wraps like any).
inline Point SplineDirection(const Point control[4], int32_t t)
{
    if (SameXY(control[0], control[3]))
        return Point(0, 0, Point::NoHeight);
    const Z chord = ChordLength(control[0], control[3]);
    const Z w = std::max(TruncDiv(Z(204800), chord), Z(1));
    const Z from = Big(t) - w, to = Big(t) + w;
    const int32_t t1 = from < 1 ? 0 : To32(std::min(from, Z(INT32_MAX))), t2 = to > 4096 ? 4096 : To32(std::max(to, Z(INT32_MIN)));
    return SplinePoint(control, t2) - SplinePoint(control, t1);
}

// Turning and slope angles along the segment in whole degrees: acos of the dot product of x and y
// over the product of the chords' lengths, through the arcsine the rules name.
inline Point SplineCurvature(const Point control[4], int32_t step, double (*asin)(double))
{
    const Z total = SplineLengthWide(control);
    if (total == 0)
        return Point(0, 0, Point::NoHeight);
    const Z scaled = TruncDiv(Big(step) * 4096, total);
    const int32_t c = To32(std::clamp(scaled, Z(1), Z(4096)));
    const auto at = [&](int32_t t) { return SplinePoint(control, t); };
    const auto angle = [&](const Point& a, const Point& b, const Point& p, const Point& q, bool flatSecond) {
        // The angle between chord a->b and chord p->q (or the ground projection of a->b).
        const Z l1 = ChordLength(a, b);
        const Z l2 = flatSecond ? FloorSqrt(Dist2DSquared(a, b)) : ChordLength(p, q);
        const Z ux = Big(b.x) - a.x, uy = Big(b.y) - a.y;
        const Z dot = flatSecond ? Z(ux * ux + uy * uy) : Z(ux * (Big(q.x) - p.x) + uy * (Big(q.y) - p.y));
        const Z lengths = l1 * l2;
        if (lengths == 0)
            return 0;
        const double radians = M_PI / 2 - asin(dot.convert_to<double>() / lengths.convert_to<double>());
        const int32_t degrees = static_cast<int32_t>(radians / (M_PI / 180));
        return degrees < 0 ? -degrees : degrees;
    };
    const auto mid = [c](int32_t j) { return (2 * j + 1) * c / 2; };
    int32_t turn = 0, slope = 0;
    for (int32_t k = 0; (2 * k + 5) * c / 2 <= 4096; ++k) {
        turn = std::max({turn, angle(at((k + 1) * c), at(k * c), at((k + 2) * c), at((k + 1) * c), false),
                         angle(at(mid(k + 1)), at(mid(k)), at(mid(k + 2)), at(mid(k + 1)), false)});
        slope = std::max(slope, angle(at((k + 2) * c), at(mid(k + 2)), Point(), Point(), true));
    }
    return Point(turn, turn, slope);
}

// Whether two closed segments share a point.
inline bool SegmentsShareAPoint(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const int s1 = Side(a, b, c).sign(), s2 = Side(a, b, d).sign(), s3 = Side(c, d, a).sign(), s4 = Side(c, d, b).sign();
    if (s1 * s2 > 0 || s3 * s4 > 0)
        return false;
    if (s1 != 0 || s2 != 0 || s3 != 0 || s4 != 0)
        return true;
    // Collinear: their ranges along the line overlap.
    const auto within = [](const Point& p, const Point& q, const Point& x) { return InRectangle(p, q, x.x, x.y); };
    return within(a, b, c) || within(a, b, d) || within(c, d, a) || within(c, d, b);
}

// 0 apart, 1 box inside the capsule, 2 overlapping: an end in the box, some but not all corners
// within the radius, or the segment within the radius of an edge of the box.
inline int BoxClassifyCapsule2D(const KSL::Box& box, const Point& a, const Point& b, int32_t r)
{
    if (box.Contains2D(a) || box.Contains2D(b))
        return 2;
    const Point corners[4] = {{box.min.x, box.min.y}, {box.min.x, box.max.y}, {box.max.x, box.max.y}, {box.max.x, box.min.y}};
    int inside = 0;
    for (const Point& corner : corners)
        inside += WithinRadiusOfSegment(a, b, corner, r);
    if (inside == 4)
        return 1;
    if (inside > 0)
        return 2;
    for (int i = 0; i < 4; ++i) {
        const Point& s = corners[i];
        const Point& e = corners[(i + 1) % 4];
        if (WithinRadiusOfSegment(s, e, a, r) || WithinRadiusOfSegment(s, e, b, r) || SegmentsShareAPoint(s, e, a, b))
            return 2;
    }
    return 0;
}

// The mean of the points with z: the heights of the points that have one summed, over all points.
inline Point PointsMean(const std::vector<Point>& points)
{
    const Point m = PointsMean2D(points);
    if (!points[0].HasHeight())
        return m;
    Z z = 0;
    for (const Point& p : points)
        if (p.HasHeight())
            z += p.z;
    return Point(m.x, m.y, To32(TruncDiv(z, Big(static_cast<int64_t>(points.size())))));
}

// Each point moved sideways by distance: next - prev scaled by the integer length's rule (3D when
// both have height), turned left or right, the moved point held to the 32-bit range.
inline std::vector<Point> OffsetPolyline2D(const std::vector<Point>& points, int32_t distance, bool left)
{
    std::vector<Point> out;
    const auto held = [](const Z& v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : To32(v); };
    for (size_t j = 0; j < points.size(); ++j) {
        const Point& prev = points[j == 0 ? 0 : j - 1];
        const Point& next = points[j + 1 < points.size() ? j + 1 : points.size() - 1];
        const Z length = ISqrt64Rule(DistSquared(prev, next));
        const Z sx = length == 0 ? Z(0) : TruncDiv((Big(next.x) - prev.x) * distance, length);
        const Z sy = length == 0 ? Big(distance) : TruncDiv((Big(next.y) - prev.y) * distance, length);
        out.push_back(left ? Point(held(points[j].x - sy), held(points[j].y + sx))
                           : Point(held(points[j].x + sy), held(points[j].y - sx)));
    }
    return out;
}

} // namespace ExactModel
