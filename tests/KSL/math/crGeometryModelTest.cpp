/*
 * Runs the integer geometry functions on random shapes and compares each answer with one from
 * ExactModel. Shapes draws the input, the engine and the model each compute a result, and a Judge
 * per function counts the disagreements and reports them when it goes out of scope at the end of
 * the test. The Str overloads turn inputs and results into text for those reports. Each test seeds
 * its own Shapes, so its cases do not depend on the other tests. One test with fixed values pins
 * answers at the ends of the 32-bit range without the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ExactGeometryModel.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crSpline.h"

// Every integer geometry operation against the exact model, over random shapes that span the whole
// 32-bit range (both ends, zero-length and repeated points) and a table of boundary cases.
using namespace KSL;

namespace {

namespace M = ExactModel;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Code built with the address or thread sanitizer runs much slower, so the loops are shortened
// there.
constexpr int kCases = 5000;
#else
constexpr int kCases = 100000;
#endif

constexpr int32_t NH = Point::NoHeight;

// Prints the height only when there is one, so a report shows a missing height apart from a height
// of 0.
std::string Str(const Point& p)
{
    std::ostringstream s;
    s << "(" << p.x << "," << p.y;
    if (p.HasHeight())
        s << "," << p.z;
    s << ")";
    return s.str();
}

std::string Str(const std::vector<Point>& points)
{
    std::string s = "[";
    for (const Point& p : points)
        s += Str(p) + " ";
    return s + "]";
}

// A plus marks a step for which the walker returned true, a minus one for which it returned false.
std::string Str(const std::vector<std::pair<Point, bool>>& steps)
{
    std::string s;
    for (const auto& [p, more] : steps)
        s += Str(p) + (more ? "+ " : "- ");
    return s;
}

std::string Str(const Box& b)
{
    return Str(b.min) + "-" + Str(b.max);
}

std::string Str(const std::optional<Point>& p)
{
    return p ? Str(*p) : "none";
}

// Takes the types that have no overload above, such as numbers and bool. Overloads for further KSL
// or std types belong before Judge: its templates look up Str where they are defined, and
// argument-dependent lookup does not reach this unnamed namespace.
template <typename T>
std::string Str(const T& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Counts the cases where an operation and the model disagree and names the first few of them.
class Judge {
public:
    explicit Judge(const char* function) : m_function(function) {}
    // Reports one failure per function however many cases disagree, so a Judge must be destroyed
    // while its test is still running. Declaring it as a local in the test body ensures that.
    ~Judge()
    {
        if (m_failures)
            ADD_FAILURE() << m_function << " disagrees with the model in " << m_failures << " of " << m_cases
                          << " cases, first:" << m_first;
    }
    // The two results may have different types, as long as they compare with == and Str accepts
    // both. The input callback runs only for a disagreement that is printed, and it is not stored,
    // so callers can capture loop variables by reference and pay nothing for text on matching
    // cases.
    template <typename A, typename B>
    void Same(const A& engine, const B& model, const std::function<std::string()>& input)
    {
        ++m_cases;
        if (engine == model)
            return;
        if (++m_failures <= 3)
            m_first += "\n  " + std::string(m_function) + input() + " engine " + Str(engine) + ", model " + Str(model);
    }

private:
    const char* m_function;
    int m_cases = 0;
    int m_failures = 0;
    std::string m_first;
};

// Makes all random input from one seeded generator. Every call advances it, so adding, removing or
// reordering a draw changes all the shapes that follow in that test.
class Shapes {
public:
    explicit Shapes(uint32_t seed) : m_rng(seed) {}

    // Gives 0 to n - 1. A zero n would divide by zero, so callers pass at least 1.
    uint32_t Below(uint32_t n) { return m_rng() % n; }

    // One draw in five takes a listed boundary value, one lies within 1000 of zero, one within
    // 5000000, and the remaining two in five are any 32-bit value. Raw 32-bit draws alone would
    // almost never give small or extreme coordinates.
    int32_t Coord()
    {
        static constexpr int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, -2000000000, -1, 0, 1, 2000000000,
                                            INT32_MAX - 1, INT32_MAX};
        switch (Below(5)) {
        case 0:
            return kEnds[Below(std::size(kEnds))];
        case 1:
            return static_cast<int32_t>(Below(2001)) - 1000;
        case 2:
            return static_cast<int32_t>(Below(10000001)) - 5000000;
        default:
            return static_cast<int32_t>(m_rng());
        }
    }
    // A point, now and then one of the last few again.
    Point Pt()
    {
        // One call in eight repeats a remembered point, which yields equal polygon corners and
        // segments without length that independent draws would hardly ever produce.
        if (!m_recent.empty() && Below(8) == 0)
            return m_recent[Below(static_cast<uint32_t>(m_recent.size()))];
        Point p(Coord(), Coord());
        // Remembers four points; after that each new one replaces a random slot.
        if (m_recent.size() < 4)
            m_recent.push_back(p);
        else
            m_recent[Below(4)] = p;
        return p;
    }
    // Near another point: every length of segment and direction, down to zero.
    Point Near(const Point& p)
    {
        // The reach is a power of two from 1 to 2^33, so tiny offsets are tried as readily as huge
        // ones. With a reach of 1 each coordinate moves by -1, 0 or 1.
        const int64_t reach = int64_t(1) << Below(34);
        const auto step = [&](int32_t v) {
            const int64_t d = static_cast<int64_t>(m_rng() % uint64_t(2 * reach + 1)) - reach;
            // The sum is made in 64 bits and clamped, so a long step lands on the end of the range
            // instead of wrapping round.
            return static_cast<int32_t>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
        };
        return Point(step(p.x), step(p.y));
    }
    // Half the second points are unrelated to p and half are close to it; either kind may equal p.
    Point Segment2nd(const Point& p) { return Below(2) ? Pt() : Near(p); }
    // Gives values from 0 to INT32_MAX, never negative. Besides the full range it favours the top
    // three values, radii under 1000 and radii below a random power of two.
    int32_t Radius()
    {
        switch (Below(4)) {
        case 0:
            return static_cast<int32_t>(m_rng() >> 1);
        case 1:
            return INT32_MAX - static_cast<int32_t>(Below(3));
        case 2:
            return static_cast<int32_t>(Below(1000));
        default:
            return static_cast<int32_t>(Below(1u << Below(31)));
        }
    }
    // Returns 1 to most corners, so most must be at least 1. Nothing orders the corners: the
    // outline may cross itself, repeat points or be a single point or segment, and the functions
    // are compared on those too. Two of three corners start from the previous one.
    std::vector<Point> Polygon(int most)
    {
        std::vector<Point> poly;
        const int n = static_cast<int>(Below(static_cast<uint32_t>(most))) + 1;
        poly.push_back(Pt());
        for (int i = 1; i < n; ++i)
            poly.push_back(Below(3) ? Near(poly.back()) : Pt());
        return poly;
    }

private:
    std::mt19937 m_rng;
    std::vector<Point> m_recent;
};

} // namespace

TEST(GeometryModel, LengthsAndDistancesOfPoints)
{
    Shapes s(1);
    Judge len2d2("Point::Len2DSquared"), len2("Point::Len2"), len("Point::Len"), len2d("Point::Len2D"),
        dist2d2("Point::Dist2DSquared"), dist2("Point::DistSquared"), dist2d("Point::Dist2D"), setLen("Point::SetLen");
    for (int i = 0; i < kCases; ++i) {
        Point p = s.Pt(), q = s.Segment2nd(p);
        // Heights are given to both points or to neither.
        if (s.Below(2))
            p.z = s.Coord(), q.z = s.Coord();
        const auto in1 = [&] { return Str(p); };
        const auto in2 = [&] { return Str(p) + Str(q); };
        len2d2.Same(p.Len2DSquared(), M::Square64(M::Len2(Point(p.x, p.y))), in1);
        len2.Same(p.Len2(), M::Square64(M::Len2(p)), in1);
        len.Same(p.Len(), M::Distance(M::Len2(p)), in1);
        len2d.Same(p.Len2D(), M::Distance(M::Len2(Point(p.x, p.y))), in1);
        dist2d2.Same(Point::Dist2DSquared(p, q), M::Square64(M::Dist2DSquared(p, q)), in2);
        // d serves only to say whether the height difference counts, which needs a height on both
        // points. With heights 3 and 7 the model adds 16 to the flat squared distance.
        const Point d(q.x, q.y, (p.HasHeight() && q.HasHeight()) ? 0 : NH);
        M::Z d3 = M::Dist2DSquared(p, q);
        if (d.HasHeight())
            d3 += (M::Big(q.z) - p.z) * (M::Big(q.z) - p.z);
        dist2.Same(Point::DistSquared(p, q), M::Square64(d3), in2);
        dist2d.Same(Point::Dist2D(p, q), M::Distance(M::Dist2DSquared(p, q)), in2);
        // From here on len is the wanted length and hides the Judge of the same name. It can be
        // negative when it comes from Coord.
        const int32_t len = s.Below(2) ? s.Coord() : static_cast<int32_t>(s.Below(100000));
        // SetLen changes the point in place, so it works on a copy and p stays intact for the
        // report.
        Point scaled = p;
        scaled.SetLen(len);
        setLen.Same(scaled, M::SetLen(p, len), [&] { return Str(p) + " to " + Str(len); });
    }
}

TEST(GeometryModel, CentreAndSizeOfBoxes)
{
    Shapes s(2);
    Judge center("Box::Center"), size("Box::Size");
    for (int i = 0; i < kCases; ++i) {
        const Point a = s.Pt(), b = s.Segment2nd(a);
        // The corners are passed as drawn, without sorting, and the first one has no height in
        // about half the cases.
        const Box box(Point(a.x, a.y, s.Below(2) ? s.Coord() : NH), Point(b.x, b.y, s.Coord()));
        const auto in = [&] { return Str(box); };
        center.Same(box.Center(), M::BoxCenter(box), in);
        size.Same(box.Size(), M::BoxSize(box), in);
    }
}

TEST(GeometryModel, RootsAndDirections)
{
    Shapes s(3);
    Judge isqrt("ISqrt"), isqrt64("ISqrt64"), atan2("IntAtan2"), diff("AngleDiff"), asin("ArcSinDeg");
    // Values next to perfect squares, where a root off by one shows: 0xfffe0001 is 65535 squared,
    // so its root is 65535, while 0xfffe0000 must give 65534.
    for (uint32_t n : {0u, 1u, 255u, 256u, 65535u, 65536u, 0xfffe0000u, 0xfffe0001u, 0xffffffffu})
        isqrt.Same(ISqrt(n), M::FloorSqrt(n).convert_to<uint64_t>(), [&] { return "(" + Str(n) + ")"; });
    std::mt19937_64 wide(3);
    for (int i = 0; i < kCases; ++i) {
        const uint32_t n = s.Below(2) ? static_cast<uint32_t>(wide()) : static_cast<uint32_t>(wide() >> s.Below(32));
        isqrt.Same(ISqrt(n), M::FloorSqrt(n).convert_to<uint64_t>(), [&] { return "(" + Str(n) + ")"; });
        // The shift by 0 to 63 bits spreads the inputs over all magnitudes; unshifted 64-bit
        // values would nearly all be huge.
        const uint64_t n64 = wide() >> s.Below(64);
        // The model holds the 64-bit root to a rule of its own, not to FloorSqrt as for 32 bits.
        isqrt64.Same(ISqrt64(n64), M::ISqrt64Rule(n64).convert_to<uint64_t>(),
                     [&] { return "(" + Str(n64) + ")"; });
        const Point v = s.Pt(), w = s.Pt();
        atan2.Same(IntAtan2(v.y, v.x), M::IntAtan2(v.y, v.x), [&] { return Str(v); });
        // The direction from one point to another: components of 33 bits.
        atan2.Same(IntAtan2(int64_t(w.y) - v.y, int64_t(w.x) - v.x), M::IntAtan2(int64_t(w.y) - v.y, int64_t(w.x) - v.x),
                   [&] { return Str(w) + "-" + Str(v); });
        // Dividing by 60 brings the angles to whole degrees. The expected difference is the
        // shorter of the two ways round, and the positive one when both are 180. With d1 = 170 and
        // d2 = -170, turn is -340 and alt is 20, so 20 is expected.
        const int32_t d1 = M::IntAtan2(v.y, v.x) / 60, d2 = M::IntAtan2(w.y, w.x) / 60;
        const int32_t turn = d2 - d1, alt = d1 > d2 ? turn + 360 : turn - 360;
        const int32_t expected = std::abs(turn) != std::abs(alt) ? (std::abs(turn) < std::abs(alt) ? turn : alt)
                                                                 : std::max(turn, alt);
        diff.Same(AngleDiff(v, w), expected, [&] { return Str(v) + Str(w); });
        // Half the inputs lie in -4096 to 4096; the others are any coordinate, so values far
        // outside that span are compared as well.
        const int32_t sine = s.Below(2) ? static_cast<int32_t>(s.Below(8193)) - 4096 : v.x;
        asin.Same(ArcSinDeg(sine), M::ArcSinDeg(sine), [&] { return "(" + Str(sine) + ")"; });
    }
}

TEST(GeometryModel, LinesSegmentsAndDistances)
{
    Shapes s(4);
    Judge lines("IntersectLines2D"), segments("IntersectSegments2D"), cross("SegmentsCross2D"),
        project("ProjectPointOnLine2D"), dist("DistSegmentToPt2D"), nearest("DistSegmentToPt2D closest"),
        dist2("DistSegmentToPt2D2"), segDist("DistSegmentToSegment2D"), param("IntersectSegments2DParam");
    for (int i = 0; i < kCases; ++i) {
        // Starting the second segment near the first in about half the cases makes meetings far
        // more frequent than unrelated points would.
        const Point p1 = s.Pt(), p2 = s.Segment2nd(p1), p3 = s.Below(2) ? s.Pt() : s.Near(p1), p4 = s.Segment2nd(p3);
        const auto in = [&] { return Str(p1) + Str(p2) + Str(p3) + Str(p4); };
        Point out(0, 0, 7);
        const bool crossed = IntersectLines2D(p1, p2, p3, p4, out);
        const auto model = M::IntersectLines2D(p1, p2, p3, p4);
        // A miss becomes an empty optional, so one comparison covers both the returned flag and
        // the point. The height is set to 0 because the function leaves the 7 in out alone.
        lines.Same(crossed ? std::optional(Point(out.x, out.y, 0)) : std::nullopt, model, in);
        segments.Same(IntersectSegments2D(p1, p2, p3, p4, out), M::IntersectSegments2D(p1, p2, p3, p4), in);
        cross.Same(SegmentsCross2D(p1, p2, p3, p4), M::SegmentsCross2D(p1, p2, p3, p4), in);
        float t = 0;
        const bool hit = IntersectSegments2DParam(p1, p2, p3, p4, t);
        std::string expectedT = "none";
        // A parameter is expected only if the first segment has length and the model's crossing
        // lies in the rectangle spanned by the second. Whether it lies on the first segment does
        // not matter, so t may be outside 0 to 1.
        if (!(p1 == p2) && model && M::InRectangle(p3, p4, model->x, model->y)) {
            const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
            // The longer axis supplies the parameter, and y does when both are equal. The squares
            // need Big, since a difference near 2^32 squares to about 2^64. From (0, 0) to (10, 0)
            // with a crossing at x = 5 this gives 5 / 10 = 0.5.
            const bool alongX = M::Big(dy) * dy < M::Big(dx) * dx;
            expectedT = alongX ? Str(float(int64_t(model->x) - p1.x) / float(dx))
                               : Str(float(int64_t(model->y) - p1.y) / float(dy));
        }
        // The parameters are compared as text, which a stream prints with six significant digits
        // by default, so smaller differences in the float pass.
        param.Same(hit ? Str(t) : "none", expectedT, in);
        // Equal points define no line, so the comparison with the model leaves them out.
        if (p1.x != p2.x || p1.y != p2.y) {
            ProjectPointOnLine2D(p1, p2, out, p3);
            project.Same(out, M::ProjectPointOnLine2D(p1, p2, p3), in);
        }
        Point closest;
        Point expectedClosest;
        // This call also fills closest and expectedClosest, so it has to come before the two
        // comparisons that read them.
        dist.Same(DistSegmentToPt2D(p1, p2, p3, &closest), M::DistSegmentToPt2D(p1, p2, p3, &expectedClosest), in);
        nearest.Same(closest, expectedClosest, in);
        // The expected square is measured to the model's nearest point in whole units, not to the
        // exact point on the segment.
        dist2.Same(DistSegmentToPt2D2(p1, p2, p3), M::Square64(M::Dist2DSquared(p3, expectedClosest)), in);
        segDist.Same(DistSegmentToSegment2D(p1, p2, p3, p4), M::DistSegmentToSegment2D(p1, p2, p3, p4), in);
    }
}

TEST(GeometryModel, KnownWrongAnswersAtTheEndsOfTheRange)
{
    // The first segment is 4000000000 long, more than a signed 32-bit difference can hold.
    EXPECT_EQ(DistSegmentToSegment2D(Point(-2000000000, 0), Point(2000000000, 0), Point(0, 1000), Point(10, 1000)),
              1000);
    // The true distance, 4000000000, does not fit the result and is capped at INT32_MAX.
    EXPECT_EQ(Point::Dist2D(Point(-2000000000, 0), Point(2000000000, 0)), INT32_MAX);
    EXPECT_TRUE(SegmentsCross2D(Point(-2000000000, 0), Point(2000000000, 0), Point(0, -10), Point(0, 10)));
    // The direction from one point to the other, as the orientation of scripts takes it.
    EXPECT_EQ(IntAtan2(int64_t(0) - 0, int64_t(2000000000) - -2000000000), 0);
    const Point triangle[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    EXPECT_TRUE(IsPointInsidePoly2D(3, triangle, Point(0, 0)));
    // A corner at the top of the range: its bounding box's exclusive max wrapped, and the offset
    // was cut back inside the square, 4 units short of the range's end it grows to.
    const Point square[] = {{INT32_MAX - 10, 10}, {INT32_MAX, 10}, {INT32_MAX, 0}, {INT32_MAX - 10, 0}};
    std::vector<Point> grown;
    OffsetConvexPoly2D(square, 4, 5, grown);
    // Starting from the lowest value lets an empty result fail the check below.
    int32_t right = INT32_MIN;
    for (const Point& p : grown)
        right = std::max(right, p.x);
    EXPECT_EQ(right, INT32_MAX);
    Point out1, out2;
    // The left crossing is -INT32_MAX, one above INT32_MIN, so both crossings just fit.
    ASSERT_TRUE(IntersectLineWithCircle2D(INT32_MAX, out1, out2, Point(-10, 0), Point(10, 0), Point(0, 0)));
    EXPECT_EQ(out1, Point(-INT32_MAX, 0, NH));
    EXPECT_EQ(out2, Point(INT32_MAX, 0, NH));
}

TEST(GeometryModel, CirclesAndCapsules)
{
    Shapes s(5);
    Judge line("IntersectLineWithCircle2D"), segment("IntersectSegmentWithCircle2D"),
        contains("Circle::ContainsPoint2D"), capsule("Capsule::ContainsPoint2D"), box("Box::IntersectsCircle2D"),
        boxCapsule("Box::ClassifyCapsule2D");
    for (int i = 0; i < kCases; ++i) {
        // Half the lines start near the centre, so that small circles are hit too.
        const Point c = s.Pt(), p1 = s.Below(2) ? s.Near(c) : s.Pt(), p2 = s.Segment2nd(p1);
        const int32_t r = s.Radius();
        const auto in = [&] { return "r " + Str(r) + " " + Str(p1) + Str(p2) + " c " + Str(c); };
        Point out1(1, 1, 1), out2(1, 1, 1);
        const bool hit = IntersectLineWithCircle2D(r, out1, out2, p1, p2, c);
        const auto model = M::IntersectLineWithCircle2D(r, p1, p2, c);
        using Points = std::vector<Point>;
        // A miss is compared as an empty list, so whatever the outputs hold after a false return
        // is ignored.
        line.Same(hit ? Points{out1, out2} : Points{}, model ? Points{model->first, model->second} : Points{}, in);
        // A lone crossing on the segment is written to both outputs.
        Points expected = M::SegmentCircleCrossings(r, p1, p2, c);
        if (expected.size() == 1)
            expected.push_back(expected.front());
        const bool segHit = IntersectSegmentWithCircle2D(out1, out2, p1, p2, c, r);
        segment.Same(segHit ? Points{out1, out2} : Points{}, expected, in);
        // Offsets can need 33 bits and their squares 64 or more, so the sum is made with Big.
        // Points on the rim count as inside.
        const M::Z dx = M::Big(p1.x) - c.x, dy = M::Big(p1.y) - c.y;
        contains.Same(Circle::ContainsPoint2D(p1, Circle{c, r}), dx * dx + dy * dy <= M::Big(r) * r, in);
        capsule.Same(Capsule::ContainsPoint2D(Capsule{p1, p2, r}, c), M::WithinRadiusOfSegment(p1, p2, c, r), in);
        // The corners are sorted here, so min is never above max and the box may shrink to a line
        // or a point.
        const Box b(Point(std::min(p1.x, p2.x), std::min(p1.y, p2.y)), Point(std::max(p1.x, p2.x), std::max(p1.y, p2.y)));
        box.Same(Box::IntersectsCircle2D(b, Circle{c, r}), M::BoxIntersectsCircle2D(b, c, r),
                 [&] { return Str(b) + " c " + Str(c) + " r " + Str(r); });
        // The capsule about segment c-p2 against the box of p1 and p2.
        boxCapsule.Same(Box::ClassifyCapsule2D(b, Capsule{c, p2, r}), M::BoxClassifyCapsule2D(b, c, p2, r),
                        [&] { return Str(b) + " capsule " + Str(c) + Str(p2) + " r " + Str(r); });
    }
}

TEST(GeometryModel, Polygons)
{
    Shapes s(6);
    Judge inside("IsPointInsidePoly2D"), segment("SegmentIntersectsPoly2D"), overlap("IntersectPolyWithPoly2D"),
        circle("IntersectPolyWithCircle2D"), center("Poly2DGetCenter"), mean("PointsMean"),
        bounding("Poly2DBoundingCircle"), hull("ConvexHull2D"), clip("ClipConvexPolyByLine2D"),
        recentre("Poly2DCenter"), offset("OffsetPolyline2D");
    std::vector<Point> out;
    for (int i = 0; i < kCases; ++i) {
        const std::vector<Point> a = s.Polygon(6), b = s.Polygon(6);
        // Since q may equal p, the segment and the clipping line below can have no length.
        const Point p = s.Below(2) ? s.Pt() : s.Near(a[0]), q = s.Segment2nd(p);
        const int32_t r = s.Radius();
        const auto in = [&] { return Str(a) + " " + Str(p) + Str(q); };
        const int32_t na = static_cast<int32_t>(a.size()), nb = static_cast<int32_t>(b.size());
        inside.Same(IsPointInsidePoly2D(na, a.data(), p), M::IsPointInsidePoly2D(a, p), in);
        segment.Same(SegmentIntersectsPoly2D(a.data(), na, p, q), M::SegmentIntersectsPoly2D(a, p, q), in);
        overlap.Same(IntersectPolyWithPoly2D(a.data(), na, b.data(), nb), M::IntersectPolyWithPoly2D(a, b),
                     [&] { return Str(a) + " " + Str(b); });
        IntersectPolyWithCircle2D(na, a.data(), p, r, out);
        circle.Same(out, M::IntersectPolyWithCircle2D(a, p, r), [&] { return in() + " r " + Str(r); });
        Point c;
        Poly2DGetCenter(c, a.data(), na);
        center.Same(c, M::PointsMean2D(a), in);
        std::vector<Point> high = a;
        // Three in four corners get a height and the others none, so PointsMean meets lists in
        // which only some corners have one.
        for (Point& h : high)
            h.z = s.Below(4) ? s.Coord() : NH;
        PointsMean(high.data(), c, na);
        mean.Same(c, M::PointsMean(high), [&] { return Str(high); });
        std::vector<Point> moved = a;
        Poly2DCenter(na, moved.data(), c);
        std::vector<Point> expected = a;
        const Point m = M::PointsMean2D(a);
        // Each corner moves by the mean in 64 bits and is then clamped, keeping its height. A
        // corner at 2000000000 with a mean of -1000000000 would be at 3000000000 and ends at
        // INT32_MAX.
        for (Point& e : expected)
            e = Point(std::clamp<int64_t>(int64_t(e.x) - m.x, INT32_MIN, INT32_MAX),
                      std::clamp<int64_t>(int64_t(e.y) - m.y, INT32_MIN, INT32_MAX), e.z);
        recentre.Same(moved, expected, in);
        // The distance may be negative, combined with either side.
        const int32_t distance = s.Below(2) ? static_cast<int32_t>(s.Below(20001)) - 10000 : s.Coord();
        const bool left = s.Below(2);
        // OffsetPolyline2D is handed an emptied vector. The other calls that fill out receive what
        // the previous one left, so they match the model only if they replace the contents.
        out.clear();
        OffsetPolyline2D(high, distance, out, left);
        offset.Same(out, M::OffsetPolyline2D(high, distance, left),
                    [&] { return Str(high) + " by " + Str(distance) + (left ? " left" : " right"); });
        Poly2DBoundingCircle(na, a.data(), c);
        bounding.Same(c, M::Poly2DBoundingCircle(a), in);
        ConvexHull2D(a.data(), na, out);
        hull.Same(out, M::ConvexHull2D(a), in);
        ClipConvexPolyByLine2D(p, q, a.data(), na, out);
        clip.Same(out, M::ClipConvexPolyByLine2D(p, q, a), in);
    }
}

TEST(GeometryModel, SplineMeasures)
{
    Shapes s(7);
    Judge length("CubicSpline::GetLength"), coef("CubicSpline::GetCoefForLength"),
        direction("CubicSpline::GetDirection"), curvature("CubicSpline::GetCurvature");
    for (int i = 0; i < kCases; ++i) {
        Point control[4];
        control[0] = s.Pt();
        // Only decides whether all four control points get heights or none does; the heights
        // themselves are drawn below.
        const int32_t z = s.Below(2) ? s.Coord() : NH;
        for (int k = 1; k < 4; ++k)
            control[k] = s.Below(2) ? s.Near(control[k - 1]) : s.Pt();
        for (Point& c : control)
            c.z = z == NH ? NH : s.Coord();
        const auto in = [&] { return Str(std::vector<Point>(control, control + 4)); };
        length.Same(CubicSpline::GetLength(control), M::SplineLength(control), in);
        // Half the lengths are below a random power of two, the others are any coordinate and so
        // may be negative or longer than the curve.
        const int32_t reach = s.Below(2) ? static_cast<int32_t>(s.Below(1u << s.Below(31))) : s.Coord();
        const bool fromStart = s.Below(2);
        coef.Same(CubicSpline::GetCoefForLength(control, reach, fromStart), M::SplineCoefForLength(control, reach, fromStart),
                  [&] { return in() + " length " + Str(reach) + (fromStart ? " from the start" : " from the end"); });
        // Three in four parameters lie in 0 to 4096, the remaining ones anywhere in the 32-bit
        // range.
        const int32_t t = s.Below(4) ? static_cast<int32_t>(s.Below(4097)) : s.Coord();
        Point out;
        CubicSpline::GetDirection(control, out, t);
        direction.Same(out, M::SplineDirection(control, t), [&] { return in() + " at " + Str(t); });
        // Each curvature walks a few dozen chord triples: a share of the shapes is enough.
        if (i % 16 == 0) {
            // A step of a few parts of the length: a short one walks thousands of parameters.
            const int32_t total = M::SplineLength(control);
            // The largest step's 4096-fold wraps in 32 bits.
            const int32_t step = s.Below(8) ? static_cast<int32_t>(std::min<int64_t>(total / (s.Below(16) + 1) + 1, INT32_MAX))
                                            : INT32_MAX;
            CubicSpline::GetCurvature(control, out, step);
            // The model is given Asin as an argument, so its answer rests on that function and not
            // on an arc sine of its own.
            curvature.Same(out, M::SplineCurvature(control, step, &Asin), [&] { return in() + " step " + Str(step); });
        }
    }
}

TEST(GeometryModel, LineWalks)
{
    Shapes s(8);
    Judge walk("LineWalker");
    for (int i = 0; i < kCases; ++i) {
        const Point from = s.Pt();
        // Short walks are followed to their end and beyond, long ones for their first steps.
        const Point to = s.Below(2) ? Point(std::clamp<int64_t>(int64_t(from.x) + int32_t(s.Below(9)) - 4, INT32_MIN, INT32_MAX),
                                            std::clamp<int64_t>(int64_t(from.y) + int32_t(s.Below(9)) - 4, INT32_MIN, INT32_MAX))
                                    : s.Segment2nd(from);
        LineWalker walker(from, to);
        std::vector<std::pair<Point, bool>> steps;
        for (int k = 0; k < 12; ++k) {
            // A fresh point for every call means that what Next leaves in it on a false return is
            // compared as well.
            Point out;
            const bool more = walker.Next(out);
            steps.emplace_back(out, more);
        }
        // The 12 must equal the loop count above, or the two lists would differ in length.
        walk.Same(steps, M::LineWalk(from, to, 12), [&] { return Str(from) + "-" + Str(to); });
    }
}
