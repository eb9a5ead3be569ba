#include "KSL/math/crGeom2D.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <cstdlib>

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

// Product and sum of two 64-bit values modulo 2^64, read as signed.
int64_t WrappingProduct(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t WrappingSum(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Side of p against the directed line a->b; the sign decides, the value is 64-bit.
int64_t Side(const Point& a, const Point& b, const Point& p)
{
    return WrappingSum(Mul(WrapSub(a.y, b.y), WrapSub(p.x, b.x)), Mul(WrapSub(b.x, a.x), WrapSub(p.y, b.y)));
}

int Sign(int64_t v)
{
    return (v > 0) - (v < 0);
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
    __extension__ using Wide = __int128;
    __extension__ using UWide = unsigned __int128;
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

// from + d * t / len2 in 32 bits: the product passes 64 bits for long segments, so it is taken
// in 128, which gives the same value wherever 64 bits were enough.
int32_t AlongBy(int32_t from, int32_t d, int64_t t, int64_t len2)
{
    __extension__ using Wide = __int128;
    return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(int64_t(Wide(d) * t / len2)));
}

} // namespace

int32_t RoundAwayFromZero(long double v)
{
    return static_cast<int32_t>(static_cast<int64_t>(v > 0 ? std::ceil(v) : std::floor(v)));
}

bool IntersectLines2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out)
{
    // Far from the origin the differences pass 32 bits and the products 64; taken in 128 they give
    // the same crossing wherever the narrower sums were enough, and the right one beyond. A crossing
    // the 32-bit coordinates cannot hold is no crossing the caller could use, and is answered as none.
    __extension__ using Wide = __int128;
    const Wide d1x = Wide(p1.x) - p2.x, d1y = Wide(p1.y) - p2.y, d2x = Wide(p3.x) - p4.x, d2y = Wide(p3.y) - p4.y;
    const Wide den = d1x * d2y - d1y * d2x;
    if (den == 0)
        return false;
    const Wide c1 = Wide(p1.x) * p2.y - Wide(p1.y) * p2.x;
    const Wide c2 = Wide(p3.x) * p4.y - Wide(p3.y) * p4.x;
    const Wide x = (c1 * d2x - c2 * d1x) / den, y = (c1 * d2y - c2 * d1y) / den;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return false;
    out.x = static_cast<int32_t>(x);
    out.y = static_cast<int32_t>(y);
    return true;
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
    int32_t dx = WrapSub(p2.x, p1.x);
    int32_t dy = WrapSub(p2.y, p1.y);
    // The squares are compared in 64 bits: in 32 they wrap for rays longer than 46,340 units.
    if (Mul(dy, dy) < Mul(dx, dx))
        t = static_cast<float>(WrapSub(crossing.x, p1.x)) / static_cast<float>(dx);
    else
        t = static_cast<float>(WrapSub(crossing.y, p1.y)) / static_cast<float>(dy);
    return true;
}

bool IntersectLineWithCircle2D(int32_t r, Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c)
{
    int32_t dx = WrapSub(p2.x, p1.x);
    int32_t dy = WrapSub(p2.y, p1.y);
    long double len2 = static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy;
    // D and r^2 are formed in 64 bits: in 32 they wrap beyond coordinate differences of 32,767.
    int64_t d = Mul(WrapSub(p1.x, c.x), WrapSub(p2.y, c.y)) - Mul(WrapSub(p1.y, c.y), WrapSub(p2.x, c.x));
    long double dl = static_cast<long double>(d);
    long double disc = static_cast<long double>(Mul(r, r)) * len2 - dl * dl;
    if (disc <= 0)
        return false;
    long double q = std::sqrt(disc);
    long double s = dy > 0 ? 1.0L : -1.0L;
    long double ady = dy < 0 ? -static_cast<long double>(dy) : static_cast<long double>(dy);
    out1 = Point(WrapAdd(c.x, RoundAwayFromZero((dl * dy + s * dx * q) / len2)),
                 WrapAdd(c.y, RoundAwayFromZero((-dl * dx + ady * q) / len2)), Point::NoHeight);
    out2 = Point(WrapAdd(c.x, RoundAwayFromZero((dl * dy - s * dx * q) / len2)),
                 WrapAdd(c.y, RoundAwayFromZero((-dl * dx - ady * q) / len2)), Point::NoHeight);
    return true;
}

bool IntersectSegmentWithCircle2D(Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c, int32_t r)
{
    if (!IntersectLineWithCircle2D(r, out1, out2, p1, p2, c))
        return false;
    bool first = SegmentBoxContains2D(p1, p2, out1);
    bool second = SegmentBoxContains2D(p1, p2, out2);
    if (!first && !second)
        return false;
    if (!first)
        out1 = out2;
    else if (!second)
        out2 = out1;
    return true;
}

bool SegmentsCross2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4)
{
    return WrappingProduct(Side(p1, p2, p3), Side(p1, p2, p4)) < 0 &&
           WrappingProduct(Side(p3, p4, p1), Side(p3, p4, p2)) <= 1;
}

void Line2DFromPointDir(const Point& p, const Point& d, Point& out)
{
    out.x = d.y;
    out.y = WrapNeg(d.x);
    out.z = WrapSub(WrapMul(p.y, d.x), WrapMul(p.x, d.y));
}

void ProjectPointOnLine2D(const Point& a, const Point& b, Point& out, const Point& p)
{
    Point d = a - b;
    int64_t len2 = d.Len2DSquared();
    if (len2 == 0) {
        out = Point(b.x, b.y, Point::NoHeight);
        return;
    }
    const int64_t t = Mul(WrapSub(p.x, b.x), d.x) + Mul(WrapSub(p.y, b.y), d.y);
    out = Point(AlongBy(b.x, d.x, t, len2), AlongBy(b.y, d.y, t, len2), Point::NoHeight);
}

namespace {

// The point of segment AB nearest to p, as the three cases of the segment distance pick it.
Point NearestOnSegment(const Point& a, const Point& b, const Point& p)
{
    Point d = b - a;
    // The sum of the two products needs 64 bits and a sign; once inside the segment it is at most
    // the squared length.
    __extension__ using Wide = __int128;
    const Wide wide = Wide(Mul(WrapSub(p.x, a.x), d.x)) + Mul(WrapSub(p.y, a.y), d.y);
    if (wide <= 0)
        return a;
    const int64_t len2 = d.Len2DSquared();
    if (wide > len2)
        return b;
    const int64_t t = static_cast<int64_t>(wide);
    return Point(AlongBy(a.x, d.x, t, len2), AlongBy(a.y, d.y, t, len2), Point::NoHeight);
}

} // namespace

int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* closest)
{
    Point nearest = NearestOnSegment(a, b, p);
    if (closest)
        *closest = nearest;
    return static_cast<int32_t>(ISqrt64(static_cast<uint64_t>(Point::Dist2DSquared(p, nearest))));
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
    auto along = [](const Point& base, const double* dir, double k) {
        // Segments at the ends of the coordinate range may place a closest point past them.
        const auto step = [](int32_t from, double by) { return ClampToInt32(int64_t(from) + TruncToInt32(by)); };
        return Point(step(base.x, dir[0] * k), step(base.y, dir[1] * k), step(base.z, dir[2] * k));
    };
    out1 = along(p1, u, s);
    out2 = along(p3, v, t);
    return true;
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
    m_dx = to.x > from.x ? to.x - from.x : from.x - to.x;
    m_dy = to.y > from.y ? to.y - from.y : from.y - to.y;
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
