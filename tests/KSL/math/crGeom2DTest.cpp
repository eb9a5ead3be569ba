/*
 * Pins the results of the 2D geometry functions and of Circle, Capsule, Box and LineWalker with
 * hand-worked cases, then checks distances and capsule tests against independent references. The
 * hand-worked cases fix conventions: which contacts count as touching, how fractions become whole
 * units, whether a height is kept, and what happens near the ends of the 32-bit range. One random
 * test compares segment distances with double arithmetic. Another builds capsules, places points
 * and small boxes at their rim and compares the answers with exact rational distances. Both draw
 * from generators with fixed seeds, and no test keeps state for another.
 */
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "KSL/math/crGeom2D.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

// Stands in expected points wherever the result must be marked as having no height, as opposed to
// keeping the height of an input.
constexpr int32_t NH = Point::NoHeight;

} // namespace

TEST(Geom2D, LineAndSegmentCrossings)
{
    Point out(0, 0, 99);
    ASSERT_TRUE(IntersectLines2D(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5), out));
    EXPECT_EQ(out, Point(5, 0, 99)); // z untouched
    EXPECT_FALSE(IntersectLines2D(Point(0, 0), Point(10, 0), Point(0, 5), Point(10, 5), out));
    EXPECT_FALSE(IntersectLines2D(Point(0, 0), Point(0, 0), Point(0, 5), Point(10, 5), out));
    // The exact crossing is (1.5, 0.5); expecting (1, 0) pins that the fraction is dropped, not
    // rounded to the nearest unit.
    ASSERT_TRUE(IntersectLines2D(Point(0, 0), Point(3, 1), Point(0, 1), Point(3, 0), out));
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 0);

    // The crossing (10, 0) is an end of the first segment, and ends count as part of it.
    EXPECT_TRUE(IntersectSegments2D(Point(0, 0), Point(10, 0), Point(10, -5), Point(10, 5), out));
    EXPECT_FALSE(IntersectSegments2D(Point(0, 0), Point(10, 0), Point(11, -5), Point(11, 5), out));
    EXPECT_EQ(out.x, 11); // the line crossing is written also when false is returned

    float t = 0;
    // Only the second segment bounds the answer here. The first acts as an endless line, and t is
    // the crossing's place along it, with 0 at its start and 1 at its end: (5 - 0) / 10 = 0.5, and
    // below (5 - 20) / 10 = -1.5.
    ASSERT_TRUE(IntersectSegments2DParam(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5), t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    ASSERT_TRUE(IntersectSegments2DParam(Point(20, 0), Point(30, 0), Point(5, -5), Point(5, 5), t));
    EXPECT_FLOAT_EQ(t, -1.5f); // behind the start
    // The first segment is vertical, so t has to come from y: 60000 / 100000 = 0.6. Dividing by
    // the x extent would divide by zero.
    ASSERT_TRUE(IntersectSegments2DParam(Point(0, 0), Point(0, 100000), Point(-5, 60000), Point(5, 60000), t));
    EXPECT_FLOAT_EQ(t, 0.6f);
    // A first segment without length has no parameter to give, and in the next case the second
    // segment starts at y = 1 and never reaches the line y = 0. Both are misses.
    EXPECT_FALSE(IntersectSegments2DParam(Point(0, 0), Point(0, 0), Point(-5, 1), Point(5, 1), t));
    EXPECT_FALSE(IntersectSegments2DParam(Point(0, 0), Point(10, 0), Point(5, 1), Point(5, 5), t));
}

TEST(Geom2D, SegmentsCrossAllowsTheFirstToTouch)
{
    EXPECT_TRUE(SegmentsCross2D(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5)));
    // The second segment ends on the first one's line: no strict straddle.
    EXPECT_FALSE(SegmentsCross2D(Point(0, 0), Point(10, 0), Point(5, 0), Point(5, 5)));
    // The first segment ends on the second one's line: still a crossing.
    EXPECT_TRUE(SegmentsCross2D(Point(5, 0), Point(5, 5), Point(0, 1), Point(10, -1)));
    EXPECT_FALSE(SegmentsCross2D(Point(0, 0), Point(10, 0), Point(20, -5), Point(20, 5)));
}

TEST(Geom2D, LineWithCircle)
{
    Point a, b;
    ASSERT_TRUE(IntersectLineWithCircle2D(5, a, b, Point(-10, 0), Point(10, 0), Point(0, 0)));
    EXPECT_EQ(a, Point(-5, 0, NH));
    EXPECT_EQ(b, Point(5, 0, NH));
    // The line y = 5 only touches the circle of radius 5, and a tangent counts as no crossing.
    EXPECT_FALSE(IntersectLineWithCircle2D(5, a, b, Point(-10, 5), Point(10, 5), Point(0, 0)));
    // The line runs upward from y = -10, yet the first output is the upper crossing. The two
    // outputs are therefore not in order of travel along the line.
    ASSERT_TRUE(IntersectLineWithCircle2D(5, a, b, Point(100, -10), Point(100, 10), Point(100, 0)));
    EXPECT_EQ(a, Point(100, 5, NH));
    EXPECT_EQ(b, Point(100, -5, NH));
    // A segment crossing the circle once, whose line crosses it again past the range: the line has
    // no crossings to hold, the segment its one.
    EXPECT_FALSE(IntersectLineWithCircle2D(1000, a, b, Point(INT32_MAX - 2000, 7), Point(INT32_MAX, 7),
                                           Point(INT32_MAX - 500, 7)));
    ASSERT_TRUE(IntersectSegmentWithCircle2D(a, b, Point(INT32_MAX - 2000, 7), Point(INT32_MAX, 7),
                                             Point(INT32_MAX - 500, 7), 1000));
    EXPECT_EQ(a, Point(INT32_MAX - 1500, 7, NH));
    EXPECT_EQ(b, a);
    // The same at the bottom of the range and along y: the crossings lie at INT32_MIN + 1500 and
    // INT32_MIN - 500, and only the first can be held in 32 bits.
    ASSERT_TRUE(IntersectSegmentWithCircle2D(a, b, Point(3, INT32_MIN), Point(3, INT32_MIN + 2000),
                                             Point(3, INT32_MIN + 500), 1000));
    EXPECT_EQ(a, Point(3, INT32_MIN + 1500, NH));
    EXPECT_EQ(b, a);
    // Realm-sized coordinates: D and r^2 beyond 32 bits.
    ASSERT_TRUE(IntersectLineWithCircle2D(60000, a, b, Point(-100000, 0), Point(100000, 0), Point(0, 0)));
    EXPECT_EQ(a, Point(-60000, 0, NH));
    EXPECT_EQ(b, Point(60000, 0, NH));
    // Rounding away from zero.
    ASSERT_TRUE(IntersectLineWithCircle2D(5, a, b, Point(-10, 1), Point(10, 1), Point(0, 0)));
    EXPECT_EQ(a, Point(-5, 1, NH));
    EXPECT_EQ(b, Point(5, 1, NH));

    // The segment starts at the centre, so the crossing at x = -5 lies behind it. The single one
    // left is written to both outputs.
    ASSERT_TRUE(IntersectSegmentWithCircle2D(a, b, Point(0, 0), Point(10, 0), Point(0, 0), 5));
    EXPECT_EQ(a, Point(5, 0, NH));
    EXPECT_EQ(b, Point(5, 0, NH));
    // Both ends are inside the circle, so the rim is never crossed, and being inside alone is not
    // a hit.
    EXPECT_FALSE(IntersectSegmentWithCircle2D(a, b, Point(-2, 0), Point(2, 0), Point(0, 0), 5));
}

TEST(Geom2D, ProjectionAndLineCoefficients)
{
    Point out;
    ProjectPointOnLine2D(Point(0, 0), Point(10, 0), out, Point(3, 7, 5));
    EXPECT_EQ(out, Point(3, 0, NH));
    // The two points differ only in height, so in 2D the line has no direction. The result falls
    // back to their shared position, again without a height.
    ProjectPointOnLine2D(Point(4, 4, 1), Point(4, 4, 2), out, Point(3, 7));
    EXPECT_EQ(out, Point(4, 4, NH));
    // The output holds the coefficients of A*x + B*y + C = 0 in x, y and z. For the point (1, 2)
    // and direction (3, 4) they are 4, -3 and 2, and 4*1 - 3*2 + 2 = 0 confirms that the point is
    // on the line.
    Line2DFromPointDir(Point(1, 2), Point(3, 4), out);
    EXPECT_EQ(out, Point(4, -3, 2 * 3 - 1 * 4));
}

TEST(Geom2D, SegmentToPointDistances)
{
    Point closest;
    // A nearest point inside the segment is computed and has no height, while one clamped to an
    // end is that end with its own height, 7 or 8 in the cases below.
    EXPECT_EQ(DistSegmentToPt2D(Point(0, 0, 7), Point(10, 0), Point(5, 3), &closest), 3);
    EXPECT_EQ(closest, Point(5, 0, NH));
    EXPECT_EQ(DistSegmentToPt2D(Point(0, 0, 7), Point(10, 0), Point(-3, 4), &closest), 5);
    EXPECT_EQ(closest, Point(0, 0, 7));
    EXPECT_EQ(DistSegmentToPt2D(Point(0, 0), Point(10, 0, 8), Point(13, 4), &closest), 5);
    EXPECT_EQ(closest, Point(10, 0, 8));
    EXPECT_EQ(DistSegmentToPt2D2(Point(0, 0), Point(10, 0), Point(5, 3)), 9);
    // Beyond 46,341 units the squared distance needs 64 bits.
    EXPECT_EQ(DistSegmentToPt2D2(Point(0, 0), Point(10, 0), Point(5, 100000)), 10000000000ll);
    EXPECT_EQ(DistSegmentToPt2D2(Point(0, 0), Point(10, 0), Point(100010, 0)), 10000000000ll);
    // A segment without length is measured as a point: offsets 3 and 4 give 9 + 16 = 25.
    EXPECT_EQ(DistSegmentToPt2D2(Point(5, 5), Point(5, 5), Point(8, 9)), 25);

    // Crossing segments are 0 apart although none of the four ends is nearer than 5 to the other
    // segment. Otherwise an end decides, as in the last case, where (10, 0) and (13, 4) are 5
    // apart.
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5)), 0);
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(5, 3), Point(5, 9)), 3);
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(13, 4), Point(20, 4)), 5);
}

TEST(Geom2D, SegmentDistanceMatchesADoubleReference)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> coord(-200000, 200000);
    for (int i = 0; i < 20000; ++i) {
        Point a(coord(rng), coord(rng)), b(coord(rng), coord(rng)), p(coord(rng), coord(rng));
        double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        // Coordinate differences reach 400000, so the squared length stays below 3.3e11, which a
        // double holds exactly.
        double len2 = dx * dx + dy * dy;
        // A zero length would divide by zero, so t = 0 then measures from a.
        double t = len2 > 0 ? ((p.x - double(a.x)) * dx + (p.y - double(a.y)) * dy) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
        double exact = std::sqrt(ex * ex + ey * ey);
        // The nearest point is truncated to whole units, so the distance may differ by about one.
        ASSERT_NEAR(std::sqrt(double(DistSegmentToPt2D2(a, b, p))), exact, 1.5);
    }
}

TEST(Geom2D, ClosestPointsOfLines3D)
{
    Point o1, o2;
    double s = 0, t = 0;
    // The segments cross at right angles when seen from above, 3 units apart in height, so each
    // output keeps the height of its own line.
    ASSERT_TRUE(
        ClosestPointsOfSegments3D(Point(0, 0, 0), Point(10, 0, 0), Point(5, -5, 3), Point(5, 5, 3), o1, o2, s, t));
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_EQ(o1, Point(5, 0, 0));
    EXPECT_EQ(o2, Point(5, 0, 3));
    // Parallel lines have no single closest pair, and a segment without length has no direction.
    // Both report false.
    EXPECT_FALSE(
        ClosestPointsOfSegments3D(Point(0, 0, 0), Point(10, 0, 0), Point(0, 1, 0), Point(10, 1, 0), o1, o2, s, t));
    EXPECT_FALSE(
        ClosestPointsOfSegments3D(Point(0, 0, 0), Point(0, 0, 0), Point(0, 1, 0), Point(10, 1, 0), o1, o2, s, t));
}

TEST(Geom2D, CircleAndCapsuleContainment)
{
    // The rim belongs to the circle: 9 + 16 equals 25, while the next point gives 9 + 25 = 34.
    EXPECT_TRUE(Circle::ContainsPoint2D(Point(3, 4), Circle{Point(0, 0), 5}));
    EXPECT_FALSE(Circle::ContainsPoint2D(Point(3, 5), Circle{Point(0, 0), 5}));
    // Here the squared radius is 2500000000, more than a signed 32-bit value can hold.
    EXPECT_TRUE(Circle::ContainsPoint2D(Point(30000, 40000), Circle{Point(0, 0), 50000}));
    EXPECT_FALSE(Circle::ContainsPoint2D(Point(30000, 40001), Circle{Point(0, 0), 50000}));

    Capsule cap{Point(0, 0), Point(100, 0), 10};
    EXPECT_TRUE(Capsule::ContainsPoint2D(cap, Point(50, 10)));
    EXPECT_FALSE(Capsule::ContainsPoint2D(cap, Point(50, 11)));
    // Beyond the segment's start the capsule is round: (-6, 8) is exactly 10 from (0, 0), and the
    // rim counts as inside.
    EXPECT_TRUE(Capsule::ContainsPoint2D(cap, Point(-6, 8)));
    Capsule wide{Point(0, 0), Point(100, 0), 60000};
    EXPECT_TRUE(Capsule::ContainsPoint2D(wide, Point(50, 59999)));
    EXPECT_FALSE(Capsule::ContainsPoint2D(wide, Point(50, 60001)));
}

TEST(Geom2D, BoxAgainstCircle)
{
    // The results mean 0 for apart, 1 for a box wholly inside the circle and 2 for any other
    // overlap, which includes a circle wholly inside the box.
    Box b(Point(0, 0), Point(10, 10));
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(5, 5), 100}), 1);
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(5, 5), 3}), 2);
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(20, 5), 5}), 0);
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(14, 5), 5}), 2);
    // Near a corner the true distance decides, not the circle's bounding square. From (10, 10) to
    // (14, 14) the square is 32, over 25; to (13, 14) it is exactly 25, and touching counts as
    // overlap.
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(14, 14), 5}), 0);
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(13, 14), 5}), 2);
    // A radius near the 32-bit limit reaches past it instead of wrapping round to nothing.
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(800, 800), INT32_MAX}), 1);
    // The far corner (0, 0) misses by very little: its squared distance is INT32_MAX squared plus
    // 25. So the box overlaps without being inside.
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(INT32_MAX, 5), INT32_MAX}), 2);
    EXPECT_EQ(Box::IntersectsCircle2D(Box(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)),
                                      Circle{Point(INT32_MIN, INT32_MIN), INT32_MAX}),
              2);
    EXPECT_EQ(Box::IntersectsCircle2D(b, Circle{Point(INT32_MIN, INT32_MIN), INT32_MAX}), 0);
    EXPECT_TRUE(Circle::ContainsPoint2D(Point(INT32_MAX, 0), Circle{Point(0, 0), INT32_MAX}));
    // The x difference is -(2^32 - 1), which wraps to 1 in 32 bits and would then look like a
    // point next to the centre.
    EXPECT_FALSE(Circle::ContainsPoint2D(Point(INT32_MIN, 0), Circle{Point(INT32_MAX, 0), INT32_MAX}));
    EXPECT_FALSE(Circle::ContainsPoint2D(Point(INT32_MAX, INT32_MAX), Circle{Point(0, 0), INT32_MAX}));
}

TEST(Geom2D, BoxAgainstCapsule)
{
    Box b(Point(0, 0), Point(10, 10));
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(5, 5), Point(50, 50), 1}), 2);     // end inside
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(-100, 5), Point(100, 5), 50}), 1); // box covered
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(-100, 0), Point(100, 0), 3}), 2);  // corners near
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(-100, 50), Point(100, 50), 3}), 0);
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(12, 5), Point(50, 5), 3}), 2); // end near an edge
    // Crossing the middle with both ends far from the edges and corners still overlaps.
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(5, -100), Point(5, 100), 2}), 2);
    // This segment has no width and follows y = x + 10, so it meets the box only at the corner (0,
    // 10). Touching there is enough for 2.
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(-50, -40), Point(60, 70), 0}), 2);
    EXPECT_EQ(Box::ClassifyCapsule2D(b, Capsule{Point(-100, 20), Point(100, 20), 9}), 0);
}

namespace {

using Rational = boost::multiprecision::cpp_rational;

// The squared distance from p to segment a-b as an exact fraction: the nearest point's parameter,
// clamped to the segment, is never rounded.
Rational SquaredDistanceToSegment(const Point& a, const Point& b, const Point& p)
{
    // Each coordinate becomes a Rational before the subtraction, so the difference cannot overflow
    // 32 bits.
    const Rational dx = Rational(b.x) - a.x, dy = Rational(b.y) - a.y;
    const Rational px = Rational(p.x) - a.x, py = Rational(p.y) - a.y;
    const Rational length2 = dx * dx + dy * dy;
    Rational t = length2 == 0 ? Rational(0) : (px * dx + py * dy) / length2;
    t = t < 0 ? Rational(0) : t > 1 ? Rational(1) : t;
    const Rational ex = px - t * dx, ey = py - t * dy;
    return ex * ex + ey * ey;
}

// Compares squares, which avoids a root that a fraction could not hold exactly. The rim counts as
// inside.
bool InCapsule(const Capsule& capsule, const Point& p)
{
    return SquaredDistanceToSegment(capsule.a, capsule.b, p) <= Rational(capsule.radius) * capsule.radius;
}

// A point within a few units of the capsule's rim: beside the segment or around one of its ends.
Point NearTheRim(const Capsule& capsule, std::mt19937& random)
{
    // Values of s outside 0 to 1 are wanted: they send the point to one of the round ends instead
    // of the straight sides.
    std::uniform_real_distribution<double> along(-0.3, 1.3), angle(0, 2 * M_PI);
    const double dx = double(capsule.b.x) - capsule.a.x, dy = double(capsule.b.y) - capsule.a.y;
    const double length = std::hypot(dx, dy), s = along(random), r = capsule.radius;
    double x, y;
    if (length > 0 && s >= 0 && s <= 1) {
        // (-dy, dx) / length is the unit normal, and the sign of side picks which flank. For a
        // segment from (0, 0) to (100, 0) with s = 0.5 and side = 10 the point is (50, 10).
        const double side = random() % 2 ? r : -r;
        x = capsule.a.x + s * dx - dy / length * side;
        y = capsule.a.y + s * dy + dx / length * side;
    } else {
        // A capsule without length also comes here, which keeps the division by length above from
        // dividing by zero.
        const Point& end = s < 0.5 ? capsule.a : capsule.b;
        const double a = angle(random);
        x = end.x + r * std::cos(a);
        y = end.y + r * std::sin(a);
    }
    // Moves each coordinate by -2 to 2, so points fall on both sides of the rim, where a rounding
    // error would change the answer.
    const auto jitter = [&] { return int32_t(random() % 5) - 2; };
    return Point(int32_t(std::lround(x)) + jitter(), int32_t(std::lround(y)) + jitter());
}

} // namespace

// Points and slot boxes at the rim of capsules from a few units to realm-wide, against the exact
// distance: containment agrees, a box called inside holds only points inside, and one called apart
// holds none.
TEST(Geom2D, CapsulesAgreeWithExactDistancesAtTheRim)
{
    std::mt19937 random(62);
    int points = 0, boxes = 0;
    for (int k = 0; k < 3000; ++k) {
        const int32_t span = k % 3 == 0 ? 300 : k % 3 == 1 ? 30000 : 300000;
        const auto coordinate = [&] { return int32_t(random() % uint32_t(2 * span + 1)) - span; };
        const Point a(coordinate(), coordinate());
        // Every fortieth capsule has equal ends and is really a circle.
        const Point b = k % 40 == 0 ? a : Point(coordinate(), coordinate());
        const Capsule capsule{a, b, int32_t(random() % uint32_t(span / 2))};
        const Point p = NearTheRim(capsule, random);
        // The count rises only on a disagreement. All are counted, but only the first three are
        // printed.
        if (Capsule::ContainsPoint2D(capsule, p) != InCapsule(capsule, p) && ++points <= 3)
            ADD_FAILURE() << "capsule (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") radius "
                          << capsule.radius << ", point " << p.x << "," << p.y;

        const Point corner = NearTheRim(capsule, random);
        // The box spans one to four whole coordinates each way, both ends included, so checking
        // all its points takes at most 16 exact tests.
        const Box box(corner, Point(corner.x + int32_t(random() % 4), corner.y + int32_t(random() % 4)));
        bool allIn = true, noneIn = true;
        for (int32_t y = box.min.y; y <= box.max.y; ++y)
            for (int32_t x = box.min.x; x <= box.max.x; ++x) {
                const bool in = InCapsule(capsule, Point(x, y));
                allIn = allIn && in;
                noneIn = noneIn && !in;
            }
        const int classified = Box::ClassifyCapsule2D(box, capsule);
        // A result of 2 is accepted unchecked, because a capsule can overlap a box between whole
        // coordinates without holding any of the points tried here.
        if ((classified == 1 && !allIn) || (classified == 0 && !noneIn))
            if (++boxes <= 3)
                ADD_FAILURE() << "capsule (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") radius "
                              << capsule.radius << ", box " << box.min.x << "," << box.min.y << " to " << box.max.x
                              << "," << box.max.y << " classified " << classified;
    }
    EXPECT_EQ(points, 0);
    EXPECT_EQ(boxes, 0);
}

TEST(Geom2D, LineWalkerStepsToTheMajorCoordinate)
{
    // The start is not returned, its height is carried along, and the walk stops when the longer
    // axis arrives. The shorter axis may still lag: the walk to (3, 1) ends at (3, 0). On an exact
    // diagonal y leads, so the walk to (3, 3) ends at (2, 3).
    const struct {
        Point from, to;
        std::vector<Point> expected;
    } cases[] = {
        {Point(0, 0, 4), Point(3, 1), {Point(1, 0, 4), Point(2, 0, 4), Point(3, 0, 4)}},
        {Point(0, 0), Point(3, 3), {Point(0, 1), Point(1, 2), Point(2, 3)}},
        {Point(0, 0), Point(0, -2), {Point(0, -1), Point(0, -2)}},
        {Point(0, 0), Point(-4, 2), {Point(-1, 0), Point(-2, 0), Point(-3, 1), Point(-4, 1)}},
        {Point(5, 5), Point(5, 5), {}},
    };
    for (const auto& c : cases) {
        LineWalker walker(c.from, c.to);
        std::vector<Point> got;
        Point p;
        // The limit of 100 turns a walk that never ends into a failed comparison instead of a
        // hang.
        while (walker.Next(p) && got.size() < 100)
            got.push_back(p);
        EXPECT_EQ(got, c.expected);
        // A finished walker must stay finished when asked again.
        EXPECT_FALSE(walker.Next(p));
    }
}
