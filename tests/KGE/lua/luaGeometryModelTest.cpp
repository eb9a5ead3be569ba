#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace model;

struct Exact {
    Int128 x, y;
};

// The crossing of line A + s(B - A) with line P + tD as exact rationals truncated toward zero;
// none for parallel or degenerate lines and for a crossing beyond the coordinate range.
bool Crossing(const Point& a, const Point& b, const Point& p, Int128 dx, Int128 dy, Point& out)
{
    const Int128 vx = Int128(b.x) - a.x, vy = Int128(b.y) - a.y;
    const Int128 den = vx * dy - vy * dx;
    if (den == 0)
        return false;
    const Int128 s = (Int128(p.x) - a.x) * dy - (Int128(p.y) - a.y) * dx;
    const Int128 x = Quot(Int128(a.x) * den + vx * s, den), y = Quot(Int128(a.y) * den + vy * s, den);
    if (!FitsInt32(x) || !FitsInt32(y))
        return false;
    out = Point(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return true;
}

bool InRectangle(const Point& a, const Point& b, const Point& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Segments and rays: ends anywhere, short and zero-length ones among them, and segments laid across
// a random ray's path so that hits are common.
std::vector<Row> FourPointRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Flat();
        const Point d = values.Chance(3) ? values.Near(Point(0, 0)) : values.Flat();
        const Point a = values.Chance(2) ? values.Near(p) : values.Flat();
        const Point b = values.Chance(3) ? values.Near(a) : values.Flat();
        rows.push_back(Row{p, d, a, b});
    }
    return rows;
}

std::string RayAnswer(const Row& row)
{
    const Point &p = P(row, 0), &d = P(row, 1), &a = P(row, 2), &b = P(row, 3);
    Point x;
    if (!Crossing(a, b, p, d.x, d.y, x))
        return Answer(false);
    const Int128 ahead = Quot(Int128(d.x) * (Int128(x.x) - p.x) + Int128(d.y) * (Int128(x.y) - p.y),
                              Int128(d.x) * d.x + Int128(d.y) * d.y);
    if (ahead >= 0 && InRectangle(a, b, x))
        return Answer(x);
    return Answer(false, x);
}

MODEL_JUDGE(LineSegmentAndRayCrossingsAgreeWithTheExactModel)
{
    std::vector<Row> rows = FourPointRows(11);
    // The ray's products once passed 32 bits: a crossing 0.8 of D ahead, another 2.5 lengths behind.
    rows.push_back(Row{Point(0, 0), Point(50000, 0), Point(40000, -10), Point(40000, 10)});
    rows.push_back(Row{Point(0, 0), Point(100000, 0), Point(-250000, -10), Point(-250000, 10)});
    // A ray whose second point P + D lies beyond the range.
    rows.push_back(Row{Point(INT32_MAX - 5, 0), Point(INT32_MAX, 0), Point(0, -10), Point(0, 10)});
    rows.push_back(Row{Point(2000000000, 0), Point(2000000000, 1), Point(2100000000, -10), Point(2100000000, 10)});
    rows.push_back(Row{Point(0, 0), Point(10, 0), Point(-5, -10), Point(-5, 10)});
    rows.push_back(Row{Point(0, 0), Point(10, 0), Point(-15, -10), Point(-15, 10)});
    Compare("IntersectRayWithSegment2D", rows, RayAnswer);

    const auto line = [](const Row& row) {
        const Point &a = P(row, 0), &b = P(row, 1), &c = P(row, 2), &d = P(row, 3);
        Point x(0, 0);
        const bool crossed = Crossing(c, d, a, Int128(b.x) - a.x, Int128(b.y) - a.y, x) && a != b;
        return std::make_pair(crossed, x);
    };
    Compare("IntersectLineWithLine2D", rows, [&](const Row& row) {
        const auto [crossed, x] = line(row);
        return crossed ? Answer(x) : Answer(false);
    });
    Compare("IntersectSegmentWithSegment2D", rows, [&](const Row& row) {
        const auto [crossed, x] = line(row);
        if (crossed && InRectangle(P(row, 0), P(row, 1), x) && InRectangle(P(row, 2), P(row, 3), x))
            return Answer(x);
        return Answer(false, x);
    });
}

bool InsideBox(const Box& box, const Point& p)
{
    return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y && box.min.z <= p.z &&
           p.z < box.max.z;
}

std::string BoundAnswer(const Row& row)
{
    const Point &a = P(row, 0), &b = P(row, 1);
    const Box& box = std::get<Box>(row[2]);
    if (InsideBox(box, a) == InsideBox(box, b))
        return Answer(a, b);
    const Point& in = InsideBox(box, a) ? a : b;
    const Point& out = InsideBox(box, a) ? b : a;
    Int128 s = 1024;
    const auto clip = [&](Int128 i, Int128 o, Int128 lo, Int128 hi) {
        if (o < lo)
            s = std::min(s, Quot((lo - i) * 1024, o - i));
        else if (hi < o)
            s = std::min(s, Quot((hi - i) * 1024, o - i));
    };
    clip(in.x, out.x, box.min.x, box.max.x);
    clip(in.y, out.y, box.min.y, box.max.y);
    clip(in.z, out.z, box.min.z, box.max.z);
    const auto along = [&](Int128 i, Int128 o) { return static_cast<int32_t>(i + Quot((o - i) * s, 1024)); };
    const bool solid = in.HasHeight() && out.HasHeight() && Int128(out.z) - in.z != kNoHeight;
    return Answer(in, Point(along(in.x, out.x), along(in.y, out.y), solid ? along(in.z, out.z) : kNoHeight));
}

// IntersectRayWithBox's four steps, each on the B the previous ones left.
std::string RayBoxAnswer(const Row& row)
{
    const Point& a = P(row, 0);
    Point b = P(row, 1);
    const Box& box = std::get<Box>(row[2]);
    const auto acrossX = [&](int32_t side) {
        if (b.x == a.x)
            return;
        const Int128 y = a.y + Quot((Int128(side) - a.x) * (Int128(b.y) - a.y), Int128(b.x) - a.x);
        if (box.min.y < y && y < box.max.y)
            b = Point(side, static_cast<int32_t>(y), b.z);
    };
    const auto acrossY = [&](int32_t side) {
        if (b.y == a.y)
            return;
        const Int128 x = a.x + Quot((Int128(b.x) - a.x) * (Int128(side) - a.y), Int128(b.y) - a.y);
        if (box.min.x < x && x < box.max.x)
            b = Point(static_cast<int32_t>(x), side, b.z);
    };
    if (b.x != a.x) {
        acrossX(box.min.x);
        acrossX(box.max.x);
    }
    if (b.y != a.y) {
        acrossY(box.min.y);
        acrossY(box.max.y);
    }
    return Answer(b);
}

MODEL_JUDGE(SegmentsClippedToBoxesAgreeWithTheExactModel)
{
    Values values(12);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        Point lo = values.Solid(), hi = values.Solid();
        lo = Point::Min(lo, hi);
        hi = Point::Max(values.Chance(2) ? values.Near(lo) : hi, lo);
        const Box box(lo, hi);
        // One end inside the box more often than not.
        const Point inside(lo.x + (hi.x > lo.x ? static_cast<int32_t>((Int128(hi.x) - lo.x) / 2) : 0),
                           lo.y + (hi.y > lo.y ? static_cast<int32_t>((Int128(hi.y) - lo.y) / 2) : 0),
                           lo.z + (hi.z > lo.z ? static_cast<int32_t>((Int128(hi.z) - lo.z) / 2) : 0));
        const Point a = values.Chance(4) ? values.Solid() : inside;
        const Point b = values.Chance(4) ? values.Any() : values.Solid();
        rows.push_back(values.Chance(2) ? Row{a, b, box} : Row{b, a, box});
    }
    // The fraction's product once passed 32 bits two million units from the inside point.
    rows.push_back(
        Row{Point(10, 10, 50), Point(4000000, 10, 50), Box(Point(0, 0, 0), Point(3000000, 3000000, 3000000))});
    rows.push_back(
        Row{Point(INT32_MAX - 1, 0, 0), Point(INT32_MIN, 0, 0), Box(Point(0, -10, -10), Point(INT32_MAX, 10, 10))});
    Compare("BoundSegmentInBox", rows, BoundAnswer);
    Compare("IntersectRayWithBox", rows, RayBoxAnswer);
}

// Convex polygons of either winding across the whole range, the point on the same side of every
// edge.
MODEL_JUDGE(PointInConvexPolygonAgreesWithTheExactModel)
{
    Values values(13);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> poly = {values.Flat(), values.Flat(), values.Flat()};
        if (values.Chance(3))
            poly.push_back(values.Near(poly[2]));
        const Point p = values.Chance(2) ? values.Near(poly[0]) : values.Flat();
        rows.push_back(Row{p, poly});
    }
    rows.push_back(Row{Point(0, 0), std::vector<Point>{Point(-2000000000, -2000000000), Point(2000000000, -2000000000),
                                                       Point(0, 2000000000)}});
    Compare("IsPointInsidePoly2D", rows, [](const Row& row) {
        return Answer(ExactModel::IsPointInsidePoly2D(std::get<std::vector<Point>>(row[1]), P(row, 0)));
    });
}

// P's squared distance to A against k times A's to B, both exact.
MODEL_JUDGE(CompDistancesAgreesWithTheExactModel)
{
    Values values(14);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point a = values.Flat();
        rows.push_back(Row{values.Chance(2) ? values.Near(a) : values.Flat(), a,
                           values.Chance(2) ? values.Near(a) : values.Flat(), values.Int()});
    }
    rows.push_back(Row{Point(-2000000000, 0), Point(2000000000, 0), Point(2000000000, 10), 1});
    Compare("CompDistances", rows, [](const Row& row) {
        const Point &p = P(row, 0), &a = P(row, 1), &b = P(row, 2);
        const auto squared = [](const Point& u, const Point& v) {
            const Int128 dx = Int128(v.x) - u.x, dy = Int128(v.y) - u.y;
            return dx * dx + dy * dy;
        };
        return Answer(squared(p, a) < std::get<int32_t>(row[3]) * squared(a, b));
    });
}

// A cylinder whose top lies beyond the range still has its height: a segment inside it is inside,
// and a vertical one through its base is cut there.
MODEL_JUDGE(CylinderReachingTheTopOfTheRange)
{
    const Point base(0, 0, 2147483000);
    Compare("IntersectSegmentCylinder",
            {Row{Point(0, 0, 2147483100), Point(10, 0, 2147483200), base, 100, 1000},
             Row{Point(5, 0, 2147482000), Point(5, 0, 2147483600), base, 100, 1000}},
            [](const Row& row) {
                return P(row, 0).x == 0 ? Answer(false, true)
                                        : Answer(true, Point(5, 0, 2147483000), Point(5, 0, 2147483600));
            });
    // A segment the whole range away from the axis, one unit off it as wrapped differences saw it.
    Compare("IntersectSegmentCylinder",
            {Row{Point(INT32_MAX, 0, 10), Point(INT32_MAX, 0, 20), Point(INT32_MIN, 0, 0), 100, 100}},
            [](const Row&) { return Answer(false); });
}

// Angles of many whole turns are the same rotation as what is left of them.
MODEL_JUDGE(RotationsByManyTurns)
{
    const Point up(0, 0, 4096);
    Compare("ComposeRotation", {Row{up, 360 * 100000 + 30, up, 0}, Row{up, -360 * 100000 - 30, up, 0}},
            [&](const Row& row) { return Answer(up, std::get<int32_t>(row[1]) > 0 ? 30 : -30); });
    // Arc-minutes: twice the angle once wrapped past 2^31.
    const int32_t turns = 21600 * 50000;
    Compare("RotatePrecise", {Row{Point(1000000, 0), turns + 2000}, Row{Point(1000000, 0), -turns - 2000}},
            [](const Row& row) {
                const long double radians =
                    static_cast<long double>(2 * int64_t{std::get<int32_t>(row[1])}) * 0.0001454441043328608L;
                return Answer(Point(static_cast<int32_t>(1000000 * std::cos(radians)),
                                    static_cast<int32_t>(1000000 * std::sin(radians))));
            });
}

MODEL_JUDGE(ConvexHullAgreesWithTheExactModel)
{
    Values values(15);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> points = {values.Flat()};
        const size_t count = 1 + i % 7;
        while (points.size() < count)
            points.push_back(values.Chance(3) ? values.Near(points.back()) : values.Flat());
        rows.push_back(Row{points});
    }
    // Larger sets: points along one line across the range (with repeats), and points on a wide
    // ellipse, some inside it, listed in random order.
    std::mt19937_64 order(16);
    for (int i = 0; i < 200; ++i) {
        const Point a = values.Flat(), b = values.Flat();
        std::vector<Point> line;
        for (int k = 0; k <= 40; ++k)
            line.push_back(Point(static_cast<int32_t>(a.x + (Int128(b.x) - a.x) * (k % 21) / 20),
                                 static_cast<int32_t>(a.y + (Int128(b.y) - a.y) * (k % 21) / 20), k));
        std::shuffle(line.begin(), line.end(), order);
        rows.push_back(Row{line});
        std::vector<Point> ring;
        const double rx = 2e9 * (1 + i % 7) / 7, ry = 2e9 * (1 + i % 5) / 5;
        for (int k = 0; k < 300; ++k) {
            const double t = 2 * M_PI * static_cast<double>(order() % 100000) / 100000, shrink = k % 4 ? 1 : 0.5;
            ring.push_back(Point(static_cast<int32_t>(rx * shrink * std::cos(t)),
                                 static_cast<int32_t>(ry * shrink * std::sin(t))));
        }
        rows.push_back(Row{ring});
    }
    Compare("ConvexHull2D", rows,
            [](const Row& row) { return Answer(ExactModel::ConvexHull2D(std::get<std::vector<Point>>(row[0]))); });
}

// The squared distance from P to segment AB as the script's 32-bit value, and the circle crossings
// of a line and of a segment: one result for equal crossings, none off the coordinates.
MODEL_JUDGE(SegmentDistancesAndCircleCrossingsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = FourPointRows(16);
    Compare("function(p, d, a, b) return DistSegmentToPt2D2(a, b, p) end", rows, [](const Row& row) {
        const Point &p = P(row, 0), &a = P(row, 2), &b = P(row, 3);
        const ExactModel::Z squared = ExactModel::Dist2DSquared(p, ExactModel::NearestOnSegment(a, b, p));
        return Answer(static_cast<int32_t>(static_cast<uint32_t>(squared & 0xffffffffu)));
    });
    std::vector<Row> circles;
    Values values(17);
    for (const Row& row : rows)
        circles.push_back(
            Row{row[2], row[3], row[0], values.Chance(2) ? values.Int() : INT32_MAX - std::abs(values.Int() % 1000)});
    // The largest radius once put the second crossing beside the first.
    circles.push_back(Row{Point(-10, 0), Point(10, 0), Point(0, 0), INT32_MAX});
    const auto crossings = [](const Row& row, bool segment) {
        const Point &a = P(row, 0), &b = P(row, 1);
        const int32_t r = std::get<int32_t>(row[3]);
        if (segment) {
            // A crossing on the segment counts though the line's other one lies past the range.
            const std::vector<Point> found = ExactModel::SegmentCircleCrossings(r, a, b, P(row, 2));
            if (found.empty())
                return Answer(false);
            return found.size() == 1 || found[0] == found[1] ? Answer(found[0]) : Answer(found[0], found[1]);
        }
        const auto found = ExactModel::IntersectLineWithCircle2D(r, a, b, P(row, 2));
        if (!found)
            return Answer(false);
        return found->first == found->second ? Answer(found->first) : Answer(found->first, found->second);
    };
    Compare("IntersectLineWithCircle2D", circles, [&](const Row& row) { return crossings(row, false); });
    Compare("IntersectSegmentWithCircle2D", circles, [&](const Row& row) { return crossings(row, true); });
}

// A polygon's mean point and its bounding circle, whose radius rides in z: a radius the script's
// integers cannot hold, or one that would read as no height, is refused.
MODEL_JUDGE(PolygonCentresAgreeWithTheExactModel)
{
    Values values(19);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> poly = {values.Flat()};
        while (poly.size() < 1 + static_cast<size_t>(i % 6))
            poly.push_back(values.Chance(2) ? values.Near(poly.back()) : values.Flat());
        rows.push_back(Row{poly});
    }
    rows.push_back(Row{std::vector<Point>{Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)}});
    const auto poly = [](const Row& row) { return std::get<std::vector<Point>>(row[0]); };
    Compare("Poly2DGetCenter", rows, [&](const Row& row) { return Answer(ExactModel::PointsMean2D(poly(row))); });
    // The list moved about its mean, and the mean; a point that would move past the integers is refused.
    rows.push_back(Row{std::vector<Point>{Point(-2000000000, 0), Point(-2000000000, 0), Point(2000000000, 0)}});
    Compare("Poly2DCenter", rows, [&](const Row& row) {
        const Point mean = ExactModel::PointsMean2D(poly(row));
        std::vector<Point> moved;
        for (const Point& p : poly(row)) {
            const Int128 x = Int128(p.x) - mean.x, y = Int128(p.y) - mean.y;
            if (!FitsInt32(x) || !FitsInt32(y))
                return kError;
            moved.push_back(Point(static_cast<int32_t>(x), static_cast<int32_t>(y), p.z));
        }
        return Answer(moved, mean);
    });
    Compare("Poly2DBoundingCircle", rows, [&](const Row& row) {
        const Point mean = ExactModel::PointsMean2D(poly(row));
        ExactModel::Z farthest = 0;
        for (const Point& p : poly(row))
            farthest = std::max(farthest, ExactModel::Dist2DSquared(mean, p));
        const ExactModel::Z radius = ExactModel::ISqrt64Rule(farthest);
        return radius >= INT32_MAX ? kError : Answer(Point(mean.x, mean.y, ExactModel::To32(radius)));
    });
}

// Polygons against circles and against each other, by the foundation's rules in exact arithmetic.
MODEL_JUDGE(PolygonOverlapsAgreeWithTheExactModel)
{
    Values values(20);
    std::vector<Row> circles, pairs;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> a = {values.Flat()}, b;
        while (a.size() < 3 + static_cast<size_t>(i % 3))
            a.push_back(values.Chance(2) ? values.Near(a.back()) : values.Flat());
        b.push_back(values.Chance(2) ? values.Near(a[0]) : values.Flat());
        while (b.size() < 3)
            b.push_back(values.Chance(2) ? values.Near(b.back()) : values.Flat());
        circles.push_back(Row{a, values.Chance(2) ? values.Near(a[1]) : values.Flat(), values.Int()});
        pairs.push_back(Row{a, b});
    }
    const auto list = [](const Row& row, size_t i) { return std::get<std::vector<Point>>(row[i]); };
    Compare("IntersectPolyWithCircle2D", circles, [&](const Row& row) {
        const std::vector<Point> found = ExactModel::IntersectPolyWithCircle2D(list(row, 0), P(row, 1), N(row, 2));
        return Answer(!found.empty(), found);
    });
    Compare("IntersectPolyWithPoly2D", pairs,
            [&](const Row& row) { return Answer(ExactModel::IntersectPolyWithPoly2D(list(row, 0), list(row, 1))); });
}

// The least of the four end-to-segment distances, 0 for segments that cross; a distance the script's
// integers cannot hold is refused.
MODEL_JUDGE(SegmentToSegmentDistanceAgreesWithTheExactModel)
{
    std::vector<Row> rows = FourPointRows(18);
    rows.push_back(Row{Point(-2000000000, 0), Point(2000000000, 0), Point(0, 1000), Point(10, 1000)});
    rows.push_back(Row{Point(INT32_MIN, INT32_MIN), Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX),
                       Point(INT32_MAX, INT32_MAX)});
    Compare("DistSegmentToSegment2D", rows, [](const Row& row) {
        const int32_t d = ExactModel::DistSegmentToSegment2D(P(row, 0), P(row, 1), P(row, 2), P(row, 3));
        return d == INT32_MAX ? kError : Answer(d);
    });
}

using ExactModel::Z;

// A float as the exact fraction num / 2^shift.
struct Dyadic {
    Z num;
    int shift;
};
Dyadic Exactly(float f)
{
    int exponent = 0;
    const float mantissa = std::frexp(f, &exponent);
    return {Z(static_cast<int64_t>(std::ldexp(mantissa, 24))), 24 - exponent};
}

// trunc(f * x + g * y) in exact arithmetic.
Z TruncOfSum(float f, int32_t x, float g, int32_t y)
{
    const Dyadic a = Exactly(f), b = Exactly(g);
    const int shift = std::max({a.shift, b.shift, 0});
    const Z sum = (a.num * x << (shift - a.shift)) + (b.num * y << (shift - b.shift));
    return ExactModel::TruncDiv(sum, Z(1) << shift);
}

// Integer ratios made floats, as the rules make them; the sums of their products with the
// coordinates taken exactly, so the ends of the range stay where they are. A corner moved past the
// integers refuses the whole polygon; a zero denominator reports and answers nothing.
std::string TransformAnswer(const Row& row)
{
    int32_t v[10];
    for (int i = 0; i < 10; ++i)
        v[i] = N(row, size_t(i + 1));
    if (v[1] == 0 || v[3] == 0 || v[5] == 0 || v[7] == 0)
        return "";
    const auto ratio = [](int32_t n, int32_t d) { return static_cast<float>(n) / static_cast<float>(d); };
    std::vector<Point> out;
    for (const Point& p : std::get<std::vector<Point>>(row[0])) {
        const Z x = v[8] + TruncOfSum(ratio(v[0], v[1]), p.x, ratio(v[2], v[3]), p.y);
        const Z y = v[9] + TruncOfSum(ratio(v[4], v[5]), p.x, ratio(v[6], v[7]), p.y);
        if (!ExactModel::Fits32(x) || !ExactModel::Fits32(y))
            return kError;
        out.push_back(Point(ExactModel::To32(x), ExactModel::To32(y), p.z));
    }
    return Answer(out);
}

MODEL_JUDGE(PolygonTransformsAgreeWithTheExactModel)
{
    Values values(21);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> poly = {values.Chance(3) ? values.Any() : values.Flat()};
        while (poly.size() < 1 + static_cast<size_t>(i % 4))
            poly.push_back(values.Chance(2) ? values.Near(poly.back()) : values.Flat());
        Row row{poly};
        // Ratios of 1 and 0 often, so that identities, turns and mirrors come up.
        for (int k = 0; k < 8; ++k)
            row.push_back(values.Chance(3) ? values.Int() : (k % 2 == 1 ? 1 : static_cast<int32_t>(values.Chance(2))));
        const bool offset = values.Chance(2);
        row.push_back(offset ? values.Int() : 0);
        row.push_back(offset ? values.Int() : 0);
        rows.push_back(row);
    }
    Compare("Poly2DTransform", rows, TransformAnswer);
}

// The part of the polygon strictly right of the line (x1, y1) -> (x2, y2), which may lie past the
// range; crossings truncated, no corner twice in a row.
std::vector<Point> ClipByLine(const Z (&line)[4], const std::vector<Point>& poly)
{
    std::vector<Point> out;
    const auto side = [&](const Point& p) {
        return (Z(p.y) - line[1]) * (line[2] - line[0]) - (Z(p.x) - line[0]) * (line[3] - line[1]);
    };
    const auto corner = [&out](const Point& p) {
        if (out.empty() || out.back().x != p.x || out.back().y != p.y)
            out.push_back(p);
    };
    const auto crossing = [&](const Point& a, const Point& b) {
        const Z d1x = line[0] - line[2], d1y = line[1] - line[3], d2x = Z(a.x) - b.x, d2y = Z(a.y) - b.y;
        const Z den = d1x * d2y - d1y * d2x;
        if (den == 0)
            return;
        const Z c1 = line[0] * line[3] - line[1] * line[2], c2 = Z(a.x) * b.y - Z(a.y) * b.x;
        const Z x = ExactModel::TruncDiv(c1 * d2x - c2 * d1x, den), y = ExactModel::TruncDiv(c1 * d2y - c2 * d1y, den);
        if (ExactModel::Fits32(x) && ExactModel::Fits32(y))
            corner(Point(ExactModel::To32(x), ExactModel::To32(y)));
    };
    const size_t n = poly.size();
    const auto kept = [&](size_t i) { return side(poly[i]) < 0; };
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

// The bounding box grown by d, cut by every edge moved out by d (the offsets the rounded roots of
// d^2 dy^2 / L^2 and d^2 dx^2 / L^2); a polygon wound the other way is walked backwards. Grown past
// the ends of the range, refused.
std::string OffsetAnswer(const Row& row)
{
    const std::vector<Point>& given = std::get<std::vector<Point>>(row[0]);
    const int32_t d = N(row, 1);
    Z loX = given[0].x, loY = given[0].y, hiX = given[0].x, hiY = given[0].y;
    for (const Point& p : given) {
        loX = std::min(loX, Z(p.x)), loY = std::min(loY, Z(p.y));
        hiX = std::max(hiX, Z(p.x)), hiY = std::max(hiY, Z(p.y));
    }
    if (d > 0 && (loX - d < INT32_MIN || loY - d < INT32_MIN || hiX + d >= INT32_MAX || hiY + d >= INT32_MAX))
        return kError;
    const auto held = [](const Z& v) { return ExactModel::To32(std::clamp(v, Z(INT32_MIN), Z(INT32_MAX))); };
    const Point lo(held(loX - d), held(loY - d)), hi(held(hiX + 1 + d), held(hiY + 1 + d));
    if (lo.x > hi.x || lo.y > hi.y)
        return Answer(std::vector<Point>{});
    std::vector<Point> out{lo, Point(lo.x, hi.y), hi, Point(hi.x, lo.y)};
    Z twiceArea = 0;
    const size_t n = given.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& s = given[i == 0 ? n - 1 : i - 1];
        twiceArea += Z(s.x) * given[i].y - Z(given[i].x) * s.y;
    }
    std::vector<Point> poly = given;
    if (twiceArea > 0)
        std::reverse(poly.begin(), poly.end());
    for (size_t i = 0; i < n; ++i) {
        const Point& s = poly[i == 0 ? n - 1 : i - 1];
        const Point& e = poly[i];
        if (s.x == e.x && s.y == e.y)
            continue;
        const Z dx2 = (Z(e.x) - s.x) * (Z(e.x) - s.x), dy2 = (Z(e.y) - s.y) * (Z(e.y) - s.y), len2 = dx2 + dy2;
        const auto offset = [&](const Z& side2) {
            return std::min(ExactModel::ISqrt64Rule((Z(d) * d * side2 + len2 / 2) / len2), Z(INT32_MAX));
        };
        Z nx = offset(dy2), ny = offset(dx2);
        const int sign = (d > 0) - (d < 0);
        if (-sign * ((e.y > s.y) - (e.y < s.y)) < 0)
            nx = -nx;
        if (sign * ((e.x > s.x) - (e.x < s.x)) < 0)
            ny = -ny;
        const Z line[4] = {s.x + nx, s.y + ny, e.x + nx, e.y + ny};
        out = ClipByLine(line, out);
        if (out.empty())
            break;
    }
    return Answer(out);
}

// Hulls of random points wound either way, wide ones across the range, thin and collinear ones,
// repeated corners, distances of either sign up to the whole range.
MODEL_JUDGE(PolygonOffsetsAgreeWithTheExactModel)
{
    Values values(22);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> points = {values.Flat()};
        while (points.size() < 3 + static_cast<size_t>(i % 5))
            points.push_back(values.Chance(2) ? values.Near(points.back()) : values.Flat());
        std::vector<Point> poly = values.Chance(4) ? points : ExactModel::ConvexHull2D(points);
        if (values.Chance(2))
            std::reverse(poly.begin(), poly.end());
        if (values.Chance(5))
            poly.push_back(poly.front());
        const int32_t d = values.Chance(2) ? static_cast<int32_t>(values.Int() % 100000) : values.Int();
        rows.push_back(Row{poly, d});
    }
    // Collinear corners and a single point.
    rows.push_back(Row{std::vector<Point>{Point(0, 0), Point(1000, 0), Point(2000, 0)}, 10});
    rows.push_back(Row{std::vector<Point>{Point(5, 5)}, 10});
    Compare("OffsetConvexPoly2D", rows, OffsetAnswer);
}

// The sign of a + b sqrt(d), exactly.
int SignOfRootSum(const Z& a, const Z& b, const Z& d)
{
    const int sa = a.sign(), sb = d == 0 ? 0 : b.sign();
    if (sb == 0 || sa == sb || sa == 0)
        return sa != 0 ? sa : sb;
    const Z a2 = a * a, b2d = b * b * d;
    return a2 > b2d ? sa : a2 < b2d ? sb : 0;
}

// (a + b sqrt(d)) / l truncated toward zero, for l > 0: the floor or ceiling of b sqrt(d) carries
// the quotient's.
Z TruncOfRoot(const Z& a, const Z& b, const Z& d, const Z& l)
{
    const Z b2d = b * b * d, root = ExactModel::FloorSqrt(b2d);
    const bool exact = root * root == b2d;
    if (SignOfRootSum(a, b, d) >= 0)
        return ExactModel::FloorDiv(a + (b >= 0 ? root : Z(-root - (exact ? 0 : 1))), l);
    return ExactModel::CeilDiv(a + (b >= 0 ? Z(root + (exact ? 0 : 1)) : Z(-root)), l);
}

// The upright cylinder on C of radius r and height h against segment AB, from its geometry: a
// segment wholly inside it; an upright segment's part within its heights; a level one's crossings of
// its circle; and a slanted one's chord, the part of its line within r of the axis, held to the
// cylinder's heights and the segment's ends, each end truncated toward zero.
std::string CylinderAnswer(const Row& row)
{
    const Point &a = P(row, 0), &b = P(row, 1), &c = P(row, 2);
    const int32_t r = N(row, 3), h = N(row, 4);
    const Point& lo = b.z < a.z ? b : a;
    const Point& up = b.z < a.z ? a : b;
    const Z top = Z(c.z) + h;
    if (up.z < c.z || lo.z > top)
        return Answer(false);
    const auto fromAxis = [&](const Point& p) { return ExactModel::ISqrt64Rule(ExactModel::Dist2DSquared(p, c)); };
    if (lo.z >= c.z && up.z <= top && fromAxis(lo) < r && fromAxis(up) < r)
        return Answer(false, true);
    const Z upper = std::min(Z(up.z), top), bottom = std::max(lo.z, c.z);
    if (lo.x == up.x && lo.y == up.y) {
        if (fromAxis(lo) > Z(static_cast<uint32_t>(r)))
            return Answer(false);
        return Answer(true, Point(lo.x, lo.y, ExactModel::To32(bottom)), Point(up.x, up.y, ExactModel::To32(upper)));
    }
    if (h == 0)
        return Answer(false);
    if (lo.z == up.z) {
        std::vector<Point> found = ExactModel::SegmentCircleCrossings(r, lo, up, c);
        if (found.empty())
            return Answer(false);
        found.resize(2, found[0]);
        return Answer(true, Point(found[0].x, found[0].y, lo.z), Point(found[1].x, found[1].y, lo.z));
    }
    const Z dx = Z(up.x) - lo.x, dy = Z(up.y) - lo.y, dz = Z(up.z) - lo.z, cx = Z(c.x) - lo.x, cy = Z(c.y) - lo.y;
    const Z cross = dx * cy - dy * cx, dot = dx * cx + dy * cy, len2 = dx * dx + dy * dy;
    if (r <= 0 || cross * cross >= Z(r) * r * len2)
        return Answer(false);
    const Z disc = Z(r) * r * len2 - cross * cross;
    // Heights along the chord: (lo.z |d|^2 + dz dot -+ dz sqrt(disc)) / |d|^2, against whole ones.
    const Z heightA = Z(lo.z) * len2 + dz * dot;
    const auto versus = [&](int sign, const Z& n) { return SignOfRootSum(heightA - n * len2, sign * dz, disc); };
    const bool entersAbove = versus(-1, bottom) > 0, leavesBelow = versus(1, upper) < 0;
    const Z entryLow = entersAbove ? Z(0) : bottom, exitHigh = leavesBelow ? Z(0) : upper;
    const bool miss =
        entersAbove ? (!leavesBelow && versus(-1, upper) > 0) : (leavesBelow ? versus(1, bottom) < 0 : bottom > upper);
    if (miss)
        return Answer(false);
    const auto chordEnd = [&](int sign) {
        const auto along = [&](int32_t from, const Z& delta) {
            return ExactModel::To32(TruncOfRoot(Z(from) * len2 + delta * dot, sign * delta, disc, len2));
        };
        return Point(along(lo.x, dx), along(lo.y, dy), along(lo.z, dz));
    };
    const auto atHeight = [&](const Z& height) {
        const auto along = [&](int32_t from, const Z& delta) {
            return ExactModel::To32(ExactModel::TruncDiv(Z(from) * dz + (height - lo.z) * delta, dz));
        };
        return Point(along(lo.x, dx), along(lo.y, dy), ExactModel::To32(height));
    };
    return Answer(true, entersAbove ? chordEnd(-1) : atHeight(entryLow),
                  leavesBelow ? chordEnd(1) : atHeight(exitHigh));
}

// Segments and cylinders across the range, the segment often near the axis and short, radii and
// heights of every size and sign.
MODEL_JUDGE(CylindersAgreeWithTheExactModel)
{
    Values values(23);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point c = values.Solid();
        const Point a = values.Chance(2) ? values.Near(c) : values.Solid();
        Point b = values.Chance(2) ? values.Near(a) : values.Solid();
        if (values.Chance(8))
            b.z = a.z;
        const int32_t r = values.Chance(2) ? std::abs(values.Int() % 5000) : values.Int();
        const int32_t h = values.Chance(2) ? std::abs(values.Int() % 5000) : values.Int();
        rows.push_back(Row{a, b, c, r, h});
    }
    Compare("IntersectSegmentCylinder", rows, CylinderAnswer);
}

} // namespace
