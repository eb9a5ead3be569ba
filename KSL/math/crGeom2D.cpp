#include "KSL/math/crGeom2D.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>

namespace KSL {

namespace {

int64_t Mul(int32_t a, int32_t b)
{
    return static_cast<int64_t>(a) * b;
}

// dx^2 + dy^2 <= r^2 for legs of up to 2^32 (non-negative): a square is only summed once both legs
// are within the radius, so the sum stays below 2^64.
bool LegsWithinRadius(int64_t dx, int64_t dy, int64_t r)
{
    const int64_t reach = r < 0 ? -r : r;
    return dx <= reach && dy <= reach &&
           static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy) <= static_cast<uint64_t>(reach * reach);
}

__extension__ using Wide = __int128;
__extension__ using UWide = unsigned __int128;

// Side of p against the directed line a->b, exactly: the differences of positions across the
// range need 33 bits and their products 66.
Wide Side(const Point& a, const Point& b, const Point& p)
{
    return Wide(int64_t(a.y) - b.y) * (int64_t(p.x) - b.x) + Wide(int64_t(b.x) - a.x) * (int64_t(p.y) - b.y);
}

int Sign(Wide v)
{
    return (v > 0) - (v < 0);
}

// a * b as 256 bits, high half first.
struct Wide256 {
    UWide hi;
    UWide lo;
};
Wide256 Mul256(UWide a, UWide b)
{
    const UWide mask = ~uint64_t(0);
    const UWide a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    const UWide low = a0 * b0, cross1 = a0 * b1, cross2 = a1 * b0;
    const UWide middle = (low >> 64) + (cross1 & mask) + (cross2 & mask);
    return {a1 * b1 + (cross1 >> 64) + (cross2 >> 64) + (middle >> 64), (low & mask) | (middle << 64)};
}
int Compare(const Wide256& a, const Wide256& b)
{
    if (a.hi != b.hi)
        return a.hi < b.hi ? -1 : 1;
    return (a.lo > b.lo) - (a.lo < b.lo);
}

} // namespace

// The sign of b * sqrt(disc) - w with w = n * len2 - a, compared through squares.
int CompareRootQuotient(Wide a, int64_t b, UWide disc, UWide len2, int64_t n)
{
    const Wide w = Wide(n) * Wide(len2) - a;
    const int sb = (b > 0) - (b < 0), sw = Sign(w);
    if (sb != sw || sb == 0)
        return sb > sw ? 1 : sb < sw ? -1 : 0;
    const auto bMagnitude = static_cast<UWide>(b < 0 ? -b : b);
    const UWide wMagnitude = UWide(w < 0 ? -w : w);
    const int squares = Compare(Mul256(bMagnitude * bMagnitude, disc), Mul256(wMagnitude, wMagnitude));
    return sb > 0 ? squares : -squares;
}

int64_t TruncOfRoot(Wide a, int64_t b, UWide disc, UWide len2)
{
    const long double estimate =
        (static_cast<long double>(a) + b * std::sqrt(static_cast<long double>(disc))) / static_cast<long double>(len2);
    // The callers' values lie within the coordinates; the bound keeps a wild estimate in range.
    constexpr long double kBound = 1LL << 34;
    auto n = static_cast<int64_t>(std::trunc(estimate > kBound ? kBound : estimate < -kBound ? -kBound : estimate));
    const auto compare = [&](int64_t k) { return CompareRootQuotient(a, b, disc, len2, k); };
    if (compare(0) >= 0) {
        while (compare(n) < 0)
            --n;
        while (compare(n + 1) >= 0)
            ++n;
    } else {
        while (compare(n) > 0)
            ++n;
        while (compare(n - 1) <= 0)
            --n;
    }
    return n;
}

namespace {

// (a + b * sqrt(disc)) / len2 rounded away from zero (the ceiling of positive values, the floor of
// the rest), exactly: a float estimate, then the exact comparison moves it to the right integer.
int64_t RoundAwayOfRoot(Wide a, int64_t b, UWide disc, UWide len2)
{
    const long double estimate =
        (static_cast<long double>(a) + b * std::sqrt(static_cast<long double>(disc))) / static_cast<long double>(len2);
    // The crossings lie within the radius of the centre; the bound keeps a wild estimate in range.
    constexpr long double kBound = 1LL << 32;
    const long double held = estimate > kBound ? kBound : estimate < -kBound ? -kBound : estimate;
    const auto compare = [&](int64_t n) { return CompareRootQuotient(a, b, disc, len2, n); };
    if (compare(0) > 0) {
        auto n = static_cast<int64_t>(std::ceil(held));
        while (compare(n) > 0)
            ++n;
        while (compare(n - 1) <= 0)
            --n;
        return n;
    }
    auto n = static_cast<int64_t>(std::floor(held));
    while (compare(n) < 0)
        --n;
    while (compare(n + 1) >= 0)
        ++n;
    return n;
}

// Whether segments a-b and c-d share a point; collinear pairs are left to the distance checks.
bool SegmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const int ab = Sign(Side(a, b, c)) * Sign(Side(a, b, d));
    const int cd = Sign(Side(c, d, a)) * Sign(Side(c, d, b));
    if (Side(a, b, c) == 0 && Side(a, b, d) == 0)
        return false;
    return ab <= 0 && cd <= 0;
}

// Whether p lies within `radius` of segment a-b, boundary included, decided exactly. Between the
// ends the squared distance is cross^2 / |d|^2, a fraction: measured to a nearest point rounded to
// whole units it puts points up to a unit or two off the rim on the wrong side.
bool WithinRadiusOfSegment(const Point& a, const Point& b, const Point& p, int32_t radius)
{
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const int64_t px = int64_t(p.x) - a.x, py = int64_t(p.y) - a.y;
    const UWide r2 = UWide(Mul(radius, radius));
    const Wide t = Wide(px) * dx + Wide(py) * dy;
    const Wide len2 = Wide(dx) * dx + Wide(dy) * dy;
    if (t <= 0)
        return UWide(Wide(px) * px + Wide(py) * py) <= r2;
    if (t >= len2) {
        const int64_t qx = int64_t(p.x) - b.x, qy = int64_t(p.y) - b.y;
        return UWide(Wide(qx) * qx + Wide(qy) * qy) <= r2;
    }
    // r^2 |d|^2 stays below 2^127; a cross product of 2^64 or more squares beyond it.
    const Wide cross = Wide(px) * dy - Wide(py) * dx;
    const UWide size = UWide(cross < 0 ? -cross : cross);
    if (size >> 64)
        return false;
    return size * size <= r2 * UWide(len2);
}

// from + d * t / len2, truncated: d needs 33 bits and t and len2 up to 67, so it is taken in 128
// bits, which gives the same value wherever 64 were enough. A place past the 32-bit range (the foot
// of a perpendicular can lie there) stops at its end.
int32_t AlongBy(int32_t from, int64_t d, Wide t, Wide len2)
{
    const Wide v = from + d * t / len2;
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

} // namespace

bool IntersectLines2D(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Point& p3, const Point& p4, Point& out)
{
    // Far from the origin the differences pass 32 bits and the products 64; taken in 128 they give
    // the same crossing wherever the narrower sums were enough, and the right one beyond. A crossing
    // the 32-bit coordinates cannot hold is no crossing the caller could use, and is answered as none.
    const Wide d1x = Wide(x1) - x2, d1y = Wide(y1) - y2, d2x = Wide(p3.x) - p4.x, d2y = Wide(p3.y) - p4.y;
    const Wide den = d1x * d2y - d1y * d2x;
    if (den == 0)
        return false;
    const Wide c1 = Wide(x1) * y2 - Wide(y1) * x2;
    const Wide c2 = Wide(p3.x) * p4.y - Wide(p3.y) * p4.x;
    const Wide x = (c1 * d2x - c2 * d1x) / den, y = (c1 * d2y - c2 * d1y) / den;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return false;
    out.x = static_cast<int32_t>(x);
    out.y = static_cast<int32_t>(y);
    return true;
}

bool IntersectLines2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out)
{
    return IntersectLines2D(p1.x, p1.y, p2.x, p2.y, p3, p4, out);
}

bool SegmentBoxContains2D(const Point& p1, const Point& p2, const Point& p)
{
    int32_t loX = p1.x < p2.x ? p1.x : p2.x;
    int32_t hiX = p1.x < p2.x ? p2.x : p1.x;
    int32_t loY = p1.y < p2.y ? p1.y : p2.y;
    int32_t hiY = p1.y < p2.y ? p2.y : p1.y;
    return loX <= p.x && p.x <= hiX && loY <= p.y && p.y <= hiY;
}

bool IntersectSegments2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out)
{
    if (!IntersectLines2D(p1, p2, p3, p4, out))
        return false;
    return SegmentBoxContains2D(p1, p2, out) && SegmentBoxContains2D(p3, p4, out);
}

bool IntersectSegments2DParam(const Point& p1, const Point& p2, const Point& p3, const Point& p4, float& t)
{
    if (p1 == p2)
        return false;
    Point crossing;
    if (!IntersectLines2D(p1, p2, p3, p4, crossing))
        return false;
    if (!SegmentBoxContains2D(p3, p4, crossing))
        return false;
    // The differences take 33 bits and their squares 64 unsigned ones.
    const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
    if (Point::SqOfDifference(p2.y, p1.y) < Point::SqOfDifference(p2.x, p1.x))
        t = static_cast<float>(int64_t(crossing.x) - p1.x) / static_cast<float>(dx);
    else
        t = static_cast<float>(int64_t(crossing.y) - p1.y) / static_cast<float>(dy);
    return true;
}

bool LineCircleCrossings(int32_t r, const Point& p1, const Point& p2, const Point& c, int64_t (&out)[4])
{
    // Exact: across the range the differences need 33 bits and disc up to 127, and a float disc
    // loses the crossings of large circles to cancellation.
    const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
    const UWide len2 = UWide(Point::SqOfDifference(p2.x, p1.x)) + Point::SqOfDifference(p2.y, p1.y);
    const Wide d = Wide(int64_t(p1.x) - c.x) * (int64_t(p2.y) - c.y) - Wide(int64_t(p1.y) - c.y) * (int64_t(p2.x) - c.x);
    const UWide reach = UWide(Mul(r, r)) * len2; // below 2^127
    const UWide dMagnitude = UWide(d < 0 ? -d : d);
    // A D of 2^64 or more squares past every reach.
    if (dMagnitude >> 64 || dMagnitude * dMagnitude >= reach)
        return false;
    const UWide disc = reach - dMagnitude * dMagnitude;
    const int64_t s = dy > 0 ? 1 : -1;
    const int64_t ady = dy < 0 ? -dy : dy;
    out[0] = c.x + RoundAwayOfRoot(d * dy, s * dx, disc, len2);
    out[1] = c.y + RoundAwayOfRoot(-d * dx, ady, disc, len2);
    out[2] = c.x + RoundAwayOfRoot(d * dy, -s * dx, disc, len2);
    out[3] = c.y + RoundAwayOfRoot(-d * dx, -ady, disc, len2);
    return true;
}

bool SegmentBoxContains2D(const Point& p1, const Point& p2, int64_t x, int64_t y)
{
    return std::min(p1.x, p2.x) <= x && x <= std::max(p1.x, p2.x) && std::min(p1.y, p2.y) <= y &&
           y <= std::max(p1.y, p2.y);
}

bool IntersectLineWithCircle2D(int32_t r, Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c)
{
    int64_t v[4];
    if (!LineCircleCrossings(r, p1, p2, c, v))
        return false;
    // A crossing past the 32-bit coordinates is none the caller could hold.
    for (int64_t coordinate : v)
        if (coordinate != ClampToInt32(coordinate))
            return false;
    out1 = Point(int32_t(v[0]), int32_t(v[1]), Point::NoHeight);
    out2 = Point(int32_t(v[2]), int32_t(v[3]), Point::NoHeight);
    return true;
}

bool IntersectSegmentWithCircle2D(Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c, int32_t r)
{
    // The crossings are placed before they are held to 32 bits: the segment lies in the range, so
    // one of them on it does too, though the line's other crossing may lie past the range's end.
    int64_t v[4];
    if (!LineCircleCrossings(r, p1, p2, c, v))
        return false;
    const bool first = SegmentBoxContains2D(p1, p2, v[0], v[1]);
    const bool second = SegmentBoxContains2D(p1, p2, v[2], v[3]);
    if (!first && !second)
        return false;
    out1 = first ? Point(int32_t(v[0]), int32_t(v[1]), Point::NoHeight) : Point(int32_t(v[2]), int32_t(v[3]), Point::NoHeight);
    out2 = second ? Point(int32_t(v[2]), int32_t(v[3]), Point::NoHeight) : out1;
    return true;
}

bool SegmentsCross2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4)
{
    // The products of two sides would need 134 bits: their signs decide, and a product of 1 is
    // that of two sides of 1 or of -1.
    if (Sign(Side(p1, p2, p3)) * Sign(Side(p1, p2, p4)) >= 0)
        return false;
    const Wide l3 = Side(p3, p4, p1), l4 = Side(p3, p4, p2);
    return Sign(l3) * Sign(l4) <= 0 || (l3 == l4 && (l3 == 1 || l3 == -1));
}

void Line2DFromPointDir(const Point& p, const Point& d, Point& out)
{
    // The coefficients are point fields: 32-bit values that wrap like any coordinate.
    out.x = d.y;
    out.y = WrapNeg(d.x);
    out.z = WrapSub(WrapMul(p.y, d.x), WrapMul(p.x, d.y));
}

void ProjectPointOnLine2D(const Point& a, const Point& b, Point& out, const Point& p)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    const Wide len2 = Wide(dx) * dx + Wide(dy) * dy;
    if (len2 == 0) {
        out = Point(b.x, b.y, Point::NoHeight);
        return;
    }
    const Wide t = Wide(int64_t(p.x) - b.x) * dx + Wide(int64_t(p.y) - b.y) * dy;
    out = Point(AlongBy(b.x, dx, t, len2), AlongBy(b.y, dy, t, len2), Point::NoHeight);
}

namespace {

// The point of segment AB nearest to p, as the three cases of the segment distance pick it.
Point NearestOnSegment(const Point& a, const Point& b, const Point& p)
{
    // The differences need 33 bits, their products 66.
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const Wide t = Wide(int64_t(p.x) - a.x) * dx + Wide(int64_t(p.y) - a.y) * dy;
    if (t <= 0)
        return a;
    const Wide len2 = Wide(dx) * dx + Wide(dy) * dy;
    if (t > len2)
        return b;
    return Point(AlongBy(a.x, dx, t, len2), AlongBy(a.y, dy, t, len2), Point::NoHeight);
}

} // namespace

int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* closest)
{
    Point nearest = NearestOnSegment(a, b, p);
    if (closest)
        *closest = nearest;
    return Point::Dist2D(p, nearest);
}

int64_t DistSegmentToPt2D2(const Point& a, const Point& b, const Point& p)
{
    return Point::Dist2DSquared(p, NearestOnSegment(a, b, p));
}

int32_t DistSegmentToSegment2D(const Point& s1, const Point& s2, const Point& t1, const Point& t2)
{
    Point crossing;
    if (IntersectSegments2D(s1, s2, t1, t2, crossing))
        return 0;
    int32_t best = DistSegmentToPt2D(s1, s2, t1);
    const int32_t others[3] = {DistSegmentToPt2D(s1, s2, t2), DistSegmentToPt2D(t1, t2, s1),
                               DistSegmentToPt2D(t1, t2, s2)};
    for (int32_t d : others)
        if (d < best)
            best = d;
    return best;
}

bool ClosestPointsOfSegments3D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out1,
                               Point& out2, double& s, double& t)
{
    const double u[3] = {double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z};
    const double v[3] = {double(p4.x) - p3.x, double(p4.y) - p3.y, double(p4.z) - p3.z};
    const double w[3] = {double(p1.x) - p3.x, double(p1.y) - p3.y, double(p1.z) - p3.z};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    if ((v[0] == 0 && v[1] == 0 && v[2] == 0) || (u[0] == 0 && u[1] == 0 && u[2] == 0))
        return false;
    double a = dot(u, u), b = dot(u, v), c = dot(v, v), e = dot(v, w);
    double den = a * c - b * b;
    if (den == 0)
        return false;
    s = (b * e - dot(u, w) * c) / den;
    t = (b * s + e) / c;
    // Nearly parallel lines and lines at the ends of the range may place a closest point past the
    // 32-bit coordinates: no point the caller could hold, answered as none.
    bool held = true;
    auto along = [&held](const Point& base, const double* dir, double k) {
        const auto step = [&held](int32_t from, double by) {
            const double v = from + std::trunc(by);
            held = held && v >= INT32_MIN && v <= INT32_MAX;
            return held ? static_cast<int32_t>(v) : 0;
        };
        return Point(step(base.x, dir[0] * k), step(base.y, dir[1] * k), step(base.z, dir[2] * k));
    };
    out1 = along(p1, u, s);
    out2 = along(p3, v, t);
    return held;
}

bool Circle::ContainsPoint2D(const Point& p, const Circle& circle)
{
    return LegsWithinRadius(std::llabs(int64_t(p.x) - circle.center.x), std::llabs(int64_t(p.y) - circle.center.y),
                            circle.radius);
}

bool Capsule::ContainsPoint2D(const Capsule& capsule, const Point& p)
{
    return WithinRadiusOfSegment(capsule.a, capsule.b, p, capsule.radius);
}

int Box::IntersectsCircle2D(const Box& box, const Circle& circle)
{
    const Point& c = circle.center;
    // The circle's extent is taken in 64 bits: a radius near the 32-bit limit reaches past it.
    const int64_t r = circle.radius;
    const int64_t cx = c.x, cy = c.y;
    if (cx + r < box.min.x || cy + r < box.min.y || cx - r >= box.max.x || cy - r >= box.max.y)
        return 0;
    auto span = [](int32_t centre, int32_t lo, int32_t hi, int64_t& nearD, int64_t& farD) {
        int64_t a = std::llabs(static_cast<int64_t>(centre) - lo);
        int64_t b = std::llabs(static_cast<int64_t>(centre) - hi);
        nearD = a < b ? a : b;
        farD = a < b ? b : a;
    };
    int64_t nearX, farX, nearY, farY;
    span(c.x, box.min.x, box.max.x, nearX, farX);
    span(c.y, box.min.y, box.max.y, nearY, farY);
    if (LegsWithinRadius(farX, farY, r))
        return 1;
    if (LegsWithinRadius(nearX, nearY, r))
        return 2;
    // The centre within r of the box across one side only.
    const bool inX = box.min.x <= cx && cx < box.max.x;
    const bool inY = box.min.y <= cy && cy < box.max.y;
    if ((inY && box.min.x - r <= cx && cx < box.max.x + r) || (inX && box.min.y - r <= cy && cy < box.max.y + r))
        return 2;
    return 0;
}

int Box::ClassifyCapsule2D(const Box& box, const Capsule& capsule)
{
    if (box.Contains2D(capsule.a) || box.Contains2D(capsule.b))
        return 2;
    const Point corners[4] = {
        {box.min.x, box.min.y}, {box.min.x, box.max.y}, {box.max.x, box.max.y}, {box.max.x, box.min.y}};
    int inside = 0;
    for (const Point& corner : corners)
        if (WithinRadiusOfSegment(capsule.a, capsule.b, corner, capsule.radius))
            ++inside;
    if (inside == 4)
        return 1;
    if (inside > 0)
        return 2;
    // A segment that crosses the box between its corners, with both ends away from its edges, still
    // overlaps it: the distance between the segment and an edge is 0 then.
    for (int i = 0; i < 4; ++i) {
        const Point& s = corners[i];
        const Point& e = corners[(i + 1) % 4];
        if (WithinRadiusOfSegment(s, e, capsule.a, capsule.radius) ||
            WithinRadiusOfSegment(s, e, capsule.b, capsule.radius) || SegmentsMeet(s, e, capsule.a, capsule.b))
            return 2;
    }
    return 0;
}

LineWalker::LineWalker(const Point& from, const Point& to) : m_from(from), m_to(to), m_current(from)
{
    m_dx = std::llabs(int64_t(to.x) - from.x);
    m_dy = std::llabs(int64_t(to.y) - from.y);
    m_stepX = to.x > from.x ? 1 : -1;
    m_stepY = to.y > from.y ? 1 : -1;
    // Equal end points have no major coordinate to reach.
    m_done = from.x == to.x && from.y == to.y;
}

bool LineWalker::Next(Point& out)
{
    if (m_done) {
        out = m_current;
        return false;
    }
    bool xMajor = m_dx > m_dy;
    if (xMajor) {
        m_error += m_dy;
        if (m_error > m_dx) {
            m_current.y += m_stepY;
            m_error -= m_dx;
        }
        m_current.x += m_stepX;
    } else {
        m_error += m_dx;
        if (m_error > m_dy) {
            m_current.x += m_stepX;
            m_error -= m_dy;
        }
        m_current.y += m_stepY;
    }
    out = Point(m_current.x, m_current.y, m_from.z);
    m_done = xMajor ? m_current.x == m_to.x : m_current.y == m_to.y;
    return true;
}

} // namespace KSL
