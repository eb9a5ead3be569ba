#include "KSL/math/crSpline.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KSL {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Horner form in 4096ths. The products are taken in 128 bits: in 32 they wrap once a control arm
// exceeds about 175,000 units, which realm-wide roads can reach, and a parameter far outside 0..4096
// from a script overflows even 64. A point beyond the coordinate range saturates at its bound.
int32_t Horner(int64_t a, int64_t b, int64_t c, int64_t d, int32_t t)
{
    __extension__ using Wide = __int128;
    Wide v = static_cast<Wide>(d) * t / 4096 + c;
    v = v * t / 4096 + b;
    v = v * t / 4096 + a;
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

CubicSpline Coefficients(const Point control[4])
{
    CubicSpline s;
    CubicSpline::Init(control, s);
    return s;
}

bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// A chord between two points of the segment, taken in 64 bits: across the range the 32-bit point
// difference wraps and turns the chord's direction.
struct Chord {
    int64_t x, y, z;
    bool hasHeight;
    // The chord's length rounded down, 3D when it has height: Point::Len's root wherever its square
    // fits 32 bits. Past that the shifted root came up to 2^-16 short, and a straight segment two
    // billion units long measured 25,600 less.
    uint64_t len;
};

Chord ChordBetween(const Point& from, const Point& to)
{
    const bool hasHeight = from.HasHeight() && to.HasHeight();
    const int64_t x = int64_t(to.x) - from.x, y = int64_t(to.y) - from.y, z = hasHeight ? int64_t(to.z) - from.z : 0;
    return {x, y, z, hasHeight, FloorRootOfSquared(SquareOf(x) + SquareOf(y) + SquareOf(z))};
}

// Angle between two chords in whole degrees, truncated and made non-negative: the dot product of
// x and y over the product of their lengths. A zero-length chord has no direction and gives 0.
int32_t AngleOf(uint64_t lengthU, uint64_t lengthV, __int128 dot)
{
    if (lengthU == 0 || lengthV == 0)
        return 0;
    const double lengths = static_cast<double>(lengthU) * static_cast<double>(lengthV);
    double radians = kPi / 2 - Asin(static_cast<double>(dot) / lengths);
    int32_t degrees = static_cast<int32_t>(radians / (kPi / 180));
    return degrees < 0 ? -degrees : degrees;
}

int32_t TurningAngle(const Point& q0, const Point& q1, const Point& q2)
{
    const Chord u = ChordBetween(q1, q0), v = ChordBetween(q2, q1);
    return AngleOf(u.len, v.len, static_cast<__int128>(u.x) * v.x + static_cast<__int128>(u.y) * v.y);
}

// The angle between the chord from `from` to `to` and its projection on the ground.
int32_t SlopeAngle(const Point& from, const Point& to)
{
    const Chord v = ChordBetween(from, to);
    const uint64_t flat = FloorRootOfSquared(SquareOf(v.x) + SquareOf(v.y));
    return AngleOf(v.len, flat, static_cast<__int128>(v.x) * v.x + static_cast<__int128>(v.y) * v.y);
}

int32_t Cross(const Point& u, const Point& v)
{
    return u.x * v.y - u.y * v.x;
}

} // namespace

void CubicSpline::Init(const Point control[4], CubicSpline& out)
{
    const Point& p0 = control[0];
    const Point& p1 = control[1];
    const Point& p2 = control[2];
    const Point& p3 = control[3];
    out.A = p0;
    out.B = p1 * 3 - p0 * 3;
    out.C = p0 * 3 + (p2 * 3 - p1 * 6);
    out.D = (p1 * 3 + (p3 - p2 * 3)) - p0;
    // Exactly in 64 bits: the point values wrap once 3 times a control point passes the range, and
    // turned a straight segment 2^32 long into one of length 1. A z without height is taken as the
    // point values give it, as the evaluation always has.
    const bool solid = p0.HasHeight() && p1.HasHeight() && p2.HasHeight() && p3.HasHeight();
    for (int axis = 0; axis < 3; ++axis) {
        const auto at = [axis](const Point& p) { return int64_t{axis == 0 ? p.x : axis == 1 ? p.y : p.z}; };
        if (axis == 2 && !solid) {
            const int64_t wrapped[4] = {out.A.z, out.B.z, out.C.z, out.D.z};
            for (int k = 0; k < 4; ++k)
                out.m_exact[k][2] = wrapped[k];
            continue;
        }
        out.m_exact[0][axis] = at(p0);
        out.m_exact[1][axis] = 3 * at(p1) - 3 * at(p0);
        out.m_exact[2][axis] = 3 * at(p0) + 3 * at(p2) - 6 * at(p1);
        out.m_exact[3][axis] = 3 * at(p1) + at(p3) - 3 * at(p2) - at(p0);
    }
}

void CubicSpline::Eval2D(int32_t t, Point& out) const
{
    const auto& k = m_exact;
    out = Point(Horner(k[0][0], k[1][0], k[2][0], k[3][0], t), Horner(k[0][1], k[1][1], k[2][1], k[3][1], t),
                Point::NoHeight);
}

void CubicSpline::Eval3D(int32_t t, Point& out) const
{
    const auto& k = m_exact;
    out = Point(Horner(k[0][0], k[1][0], k[2][0], k[3][0], t), Horner(k[0][1], k[1][1], k[2][1], k[3][1], t),
                Horner(k[0][2], k[1][2], k[2][2], k[3][2], t));
}

Point CubicSpline::Eval(int32_t t) const
{
    Point p;
    if (A.HasHeight())
        Eval3D(t, p);
    else
        Eval2D(t, p);
    return p;
}

Box Box::FromSplinePoints(const Point control[4])
{
    Box box = FromPoint(control[0]);
    for (int i = 1; i < 4; ++i)
        box.AddPoint(control[i]);
    return box;
}

int64_t CubicSpline::GetLength64(const Point control[4])
{
    CubicSpline s = Coefficients(control);
    // The chords are measured between the points rather than as their 32-bit difference, which
    // wraps across the range, and each to its full length: held at INT32_MAX a chord of a long
    // segment came short.
    int64_t total = 0;
    Point prev = s.Eval(0);
    for (int k = 1; k <= 19; ++k) {
        Point cur = s.Eval(4096 * k / 19);
        total += static_cast<int64_t>(ChordBetween(prev, cur).len);
        prev = cur;
    }
    return total;
}

int32_t CubicSpline::GetLength(const Point control[4])
{
    return ClampToInt32(GetLength64(control));
}

int32_t CubicSpline::GetCoefForLength(const Point control[4], int32_t length, bool fromStart)
{
    if (SameXY(control[0], control[3]))
        return 0;
    if (length < 0)
        length = 0;
    CubicSpline s = Coefficients(control);
    int32_t tPrev = fromStart ? 0 : 4096;
    Point prev = s.Eval(tPrev);
    // In 64 bits: the chords of a spline millions of units long overflow 32-bit products.
    int64_t total = 0;
    for (int k = 1; k <= 39; ++k) {
        int32_t step = 4096 * k / 39;
        int32_t t = fromStart ? step : 4096 - step;
        Point cur = s.Eval(t);
        // Measured between the points: their 32-bit difference wraps across the range.
        const auto chord = static_cast<int64_t>(ChordBetween(prev, cur).len);
        if (total + chord > length)
            return tPrev + static_cast<int32_t>((length - total) * (t - tPrev) / chord);
        total += chord;
        tPrev = t;
        prev = cur;
    }
    return fromStart ? 4096 : 0;
}

void CubicSpline::GetDirection(const Point control[4], Point& out, int32_t t, Point* before, Point* after)
{
    if (SameXY(control[0], control[3])) {
        out = Point(0, 0, Point::NoHeight);
        return;
    }
    CubicSpline s = Coefficients(control);
    // Measured between the points: their 32-bit difference wraps across the range.
    const auto chord = static_cast<int64_t>(ChordBetween(control[0], control[3]).len);
    const int64_t w = std::max<int64_t>(204800 / chord, 1);
    // A parameter from a script may lie anywhere in the 32-bit range; the window is taken in 64 bits.
    const int64_t from = int64_t(t) - w, to = int64_t(t) + w;
    const auto t1 = static_cast<int32_t>(from < 1 ? 0 : ClampToInt32(from));
    const auto t2 = static_cast<int32_t>(to > 4096 ? 4096 : ClampToInt32(to));
    Point q1 = s.Eval(t1);
    Point q2 = s.Eval(t2);
    out = q2 - q1;
    if (before)
        *before = q1;
    if (after)
        *after = q2;
}

void CubicSpline::GetClosestPoint(const Point control[4], Point& out, const Point& target, int32_t tStart, int32_t tEnd,
                                  int32_t& tOut, int32_t precision)
{
    if (SameXY(control[0], control[3])) {
        tOut = 0;
        out = control[0];
        return;
    }
    CubicSpline s = Coefficients(control);
    if (tStart == tEnd) {
        tOut = tStart;
        out = s.Eval(tStart);
        return;
    }
    if (precision < 1)
        precision = 1;
    // Exact squared distances, the first sample the first best: from a bound of 1e9 units and with
    // squares held at INT64_MAX, a target far away kept the start or a sample past the nearest.
    SquaredDistance bestDist = ~SquaredDistance(0);
    int32_t bestT = tStart;
    Point best = s.Eval(tStart);
    // The window and its bound are 64-bit: in 32 bits 8 * precision wraps negative for a precision of
    // 2^28 or more, and a window spanning most of the 32-bit range wraps too; either way the window would
    // never fall below the bound and the search would not end.
    const int64_t stopWidth = 8 * static_cast<int64_t>(precision);
    int32_t lo = tStart, hi = tEnd;
    for (;;) {
        const int64_t w = static_cast<int64_t>(hi) - lo;
        for (int k = 0; k <= 8; ++k) {
            int32_t t = static_cast<int32_t>(lo + (k * w) / 8);
            Point p = s.Eval(t);
            const SquaredDistance d = SquareOf(int64_t(p.x) - target.x) + SquareOf(int64_t(p.y) - target.y);
            if (d < bestDist) {
                bestDist = d;
                bestT = t;
                best = p;
            }
        }
        if (w < stopWidth)
            break;
        lo = static_cast<int32_t>(std::max<int64_t>(tStart, bestT - w / 10));
        hi = static_cast<int32_t>(std::min<int64_t>(tEnd, bestT + w / 10));
    }
    tOut = bestT;
    out = best;
}

void CubicSpline::GetCurvature(const Point control[4], Point& out, int32_t step)
{
    const int64_t total = GetLength64(control);
    if (total == 0) {
        out = Point(0, 0, Point::NoHeight);
        return;
    }
    // In 64 bits: in 32 the product wraps from a step of 524,288.
    const int64_t scaled = static_cast<int64_t>(step) * 4096 / total;
    const int32_t c = static_cast<int32_t>(std::clamp<int64_t>(scaled, 1, 4096));
    CubicSpline s = Coefficients(control);
    auto mid = [c](int32_t j) { return (2 * j + 1) * c / 2; };
    int32_t turn = 0, slope = 0;
    for (int32_t k = 0; (2 * k + 5) * c / 2 <= 4096; ++k) {
        int32_t a = TurningAngle(s.Eval(k * c), s.Eval((k + 1) * c), s.Eval((k + 2) * c));
        int32_t b = TurningAngle(s.Eval(mid(k)), s.Eval(mid(k + 1)), s.Eval(mid(k + 2)));
        int32_t sl = SlopeAngle(s.Eval((k + 2) * c), s.Eval(mid(k + 2)));
        if (a > turn)
            turn = a;
        if (b > turn)
            turn = b;
        if (sl > slope)
            slope = sl;
    }
    out = Point(turn, turn, slope);
}

void CubicSpline::Sample(const Point control[4], int32_t count, int32_t t0, int32_t t1, std::vector<Point>& out)
{
    if (count < 1)
        return;
    CubicSpline s = Coefficients(control);
    if (count == 1) {
        out.push_back(s.Eval(t0));
        return;
    }
    for (int32_t k = 0; k < count; ++k)
        out.push_back(s.Eval(t0 + (k * (t1 - t0)) / (count - 1)));
}

void OffsetPolyline2D(const std::vector<Point>& points, int32_t distance, std::vector<Point>& out, bool left)
{
    size_t n = points.size();
    for (size_t j = 0; j < n; ++j) {
        const Point& prev = points[j == 0 ? 0 : j - 1];
        const Point& next = points[j + 1 < n ? j + 1 : n - 1];
        // The direction is scaled as SetLen scales next - prev, from its 64-bit difference: the 32-bit
        // point difference wraps across the range and turns the offset. Its squared length needs up to
        // 66 bits; the root follows ISqrt64's rule of shifting by two.
        const bool height = prev.HasHeight() && next.HasHeight();
        const int64_t dx = int64_t(next.x) - prev.x, dy = int64_t(next.y) - prev.y;
        unsigned __int128 len2 = static_cast<unsigned __int128>(Point::SqOfDifference(next.x, prev.x)) +
                                 Point::SqOfDifference(next.y, prev.y) + (height ? Point::SqOfDifference(next.z, prev.z) : 0);
        int shift = 0;
        while (len2 >> 64) {
            len2 >>= 2;
            ++shift;
        }
        const int64_t length = static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(len2))) << shift;
        // A zero direction becomes (0, distance).
        const int64_t sx = length == 0 ? 0 : static_cast<int64_t>(static_cast<__int128>(dx) * distance / length);
        const int64_t sy = length == 0 ? distance : static_cast<int64_t>(static_cast<__int128>(dy) * distance / length);
        // An offset point past the coordinate range stops at its end.
        const int64_t ox = left ? -sy : sy;
        const int64_t oy = left ? sx : -sx;
        out.emplace_back(ClampToInt32(points[j].x + ox), ClampToInt32(points[j].y + oy), Point::NoHeight);
    }
}

void CubicSpline::RasterizeRoadCells(const Point control[4], std::vector<RoadCell>& out)
{
    constexpr int32_t kCell = 200;
    int32_t total = GetLength(control);
    if (total == 0)
        return;
    int32_t n = (total + 299) / 300;
    CubicSpline s = Coefficients(control);

    auto normalAt = [&](int32_t t) {
        Point d;
        GetDirection(control, d, t);
        Point normal(-d.y, d.x, 0);
        normal.SetLen(600);
        return normal;
    };

    int32_t t0 = 0;
    Point p = control[0];
    Point a = normalAt(0);
    for (int32_t i = 1; i <= n; ++i) {
        int32_t t1 = 4096 * i / n;
        Point q = s.Eval(t1);
        Point b = normalAt(t1);
        // All edge values are 32-bit; wrapping arithmetic gives the same values whether they are
        // formed relative to the base corner or directly.
        Point base((p.x / kCell) * kCell, (p.y / kCell) * kCell);
        Point pa = p + a, pmA = p - a, qb = q + b, qmB = q - b;
        Point delta = qb - pa;
        Point deltaOther = qmB - pmA;

        Box bounds;
        for (const Point& corner : {pmA, pa, qb, qmB})
            bounds.AddPoint(Point(corner.x - base.x, corner.y - base.y));
        int32_t k0 = bounds.min.x / kCell, k1 = (bounds.max.x + kCell - 1) / kCell;
        int32_t j0 = bounds.min.y / kCell, j1 = (bounds.max.y + kCell - 1) / kCell;
        for (int32_t j = j0; j <= j1; ++j) {
            for (int32_t k = k0; k <= k1; ++k) {
                Point x(base.x + kCell * k, base.y + kCell * j);
                int32_t e0 = -Cross(a, x - p);
                int32_t e1 = -Cross(delta, x - pa);
                int32_t e2 = Cross(b, x - q);
                int32_t e3 = Cross(deltaOther, x - qmB);
                if (e0 < 0 || e1 < 0 || e2 < 0 || e3 < 0)
                    continue;
                int32_t sum = e0 + e2;
                int32_t t = sum == 0 ? t0 : e0 * t1 / sum + e2 * t0 / sum;
                if (t < 0)
                    t = 0;
                if (t > 4096)
                    t = 4096;
                out.push_back({x.x, x.y, Point::NoHeight, t});
            }
        }
        p = q;
        a = b;
        t0 = t1;
    }
}

} // namespace KSL
