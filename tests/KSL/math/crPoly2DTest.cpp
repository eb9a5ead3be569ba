#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "KSL/math/crPoly2D.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

const std::vector<Point> kClockwiseSquare{Point(0, 0), Point(0, 10), Point(10, 10), Point(10, 0)};
const std::vector<Point> kOtherSquare{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};

int32_t Count(const std::vector<Point>& v)
{
    return static_cast<int32_t>(v.size());
}

} // namespace

TEST(Poly2D, PointInsideDependsOnWindingOnlyAtEdges)
{
    EXPECT_FALSE(IsPointInsidePoly2D(2, kClockwiseSquare.data(), Point(5, 5)));
    EXPECT_FALSE(IsPointInsidePoly2D(4, nullptr, Point(5, 5)));
    EXPECT_TRUE(IsPointInsidePoly2D(4, kClockwiseSquare.data(), Point(5, 5)));
    EXPECT_FALSE(IsPointInsidePoly2D(4, kClockwiseSquare.data(), Point(10, 5)));
    EXPECT_TRUE(IsPointInsidePoly2D(4, kOtherSquare.data(), Point(5, 5)));
    EXPECT_TRUE(IsPointInsidePoly2D(4, kOtherSquare.data(), Point(10, 5)));
    EXPECT_FALSE(IsPointInsidePoly2D(4, kOtherSquare.data(), Point(11, 5)));
    // Realm-sized polygons: the side products need more than 32 bits.
    const Point big[3] = {Point(0, 0), Point(200000, 0), Point(0, 200000)};
    EXPECT_TRUE(IsPointInsidePoly2D(3, big, Point(50000, 50000)));
    EXPECT_FALSE(IsPointInsidePoly2D(3, big, Point(150000, 150000)));
}

TEST(Poly2D, PolygonAgainstPolygonAndSegment)
{
    const std::vector<Point> shifted{Point(5, 5), Point(5, 15), Point(15, 15), Point(15, 5)};
    const std::vector<Point> inner{Point(2, 2), Point(2, 4), Point(4, 4), Point(4, 2)};
    const std::vector<Point> far{Point(50, 50), Point(50, 60), Point(60, 60), Point(60, 50)};
    EXPECT_TRUE(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 4, shifted.data(), 4));
    EXPECT_TRUE(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 4, inner.data(), 4));
    EXPECT_TRUE(IntersectPolyWithPoly2D(inner.data(), 4, kClockwiseSquare.data(), 4));
    EXPECT_FALSE(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 4, far.data(), 4));
    EXPECT_FALSE(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 2, shifted.data(), 4));
    EXPECT_TRUE(SegmentIntersectsPoly2D(kClockwiseSquare.data(), 4, Point(-5, 5), Point(5, 5)));
    EXPECT_FALSE(SegmentIntersectsPoly2D(kClockwiseSquare.data(), 4, Point(2, 5), Point(5, 5)));
    // The work is told of as it goes, one edge of the first polygon against the second at a time,
    // and what it is told by may stop it.
    int64_t steps = 0;
    EXPECT_FALSE(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 4, far.data(), 4, [&](int64_t n) { steps += n; }));
    EXPECT_EQ(steps, 16);
    EXPECT_THROW(IntersectPolyWithPoly2D(kClockwiseSquare.data(), 4, far.data(), 4, [](int64_t) { throw 1; }), int);
}

TEST(Poly2D, CircleCrossingsSkipTheClosingEdge)
{
    std::vector<Point> out{Point(1, 1)};
    const Point tri[3] = {Point(0, 0), Point(10, 0), Point(10, 10)};
    EXPECT_FALSE(IntersectPolyWithCircle2D(3, tri, Point(5, 5), 3, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(IntersectPolyWithCircle2D(3, tri, Point(10, 5), 3, out));
    EXPECT_EQ(out, (std::vector<Point>{Point(10, 8, NH), Point(10, 2, NH)}));
    EXPECT_FALSE(IntersectPolyWithCircle2D(0, tri, Point(10, 5), 3, out));
    // An edge crossing the circle once, where the line's other crossing lies past the range.
    const Point top[3] = {Point(INT32_MAX - 2000, 0), Point(INT32_MAX, 0), Point(INT32_MAX, 5)};
    EXPECT_TRUE(IntersectPolyWithCircle2D(3, top, Point(INT32_MAX - 500, 0), 1000, out));
    EXPECT_EQ(out, std::vector<Point>{Point(INT32_MAX - 1500, 0, NH)});
}

TEST(Poly2D, CentresMeansAndBounds)
{
    const std::vector<Point> pts{Point(0, 0, 10), Point(2, 2, NH), Point(4, 4, 20)};
    Point mean;
    PointsMean(pts.data(), mean, 3);
    EXPECT_EQ(mean, Point(2, 2, 10)); // the z sum 30 is divided by all three points
    PointsMean(pts.data(), mean, 0);
    EXPECT_EQ(mean, Point(0, 0, NH));
    const std::vector<Point> noHeightFirst{Point(0, 0, NH), Point(2, 2, 4)};
    PointsMean(noHeightFirst.data(), mean, 2);
    EXPECT_EQ(mean, Point(1, 1, NH));
    const Point distant(2000000000, -2000000000, 2000000000);
    const std::vector<Point> farApart{distant, distant};
    PointsMean(farApart.data(), mean, 2);
    EXPECT_EQ(mean, distant); // sums past 32 bits

    Point c;
    const std::vector<Point> far{Point(2000000000, 0), Point(2000000000, 0), Point(-1, 7)};
    Poly2DGetCenter(c, far.data(), 3);
    EXPECT_EQ(c, Point(1333333333, 2, NH)); // 64-bit sums
    Poly2DGetCenter(c, far.data(), 0);
    EXPECT_EQ(c, Point(0, 0, NH));

    std::vector<Point> poly{Point(0, 0, 5), Point(10, 0, 5), Point(10, 10, 5), Point(0, 10, 5)};
    Poly2DCenter(4, poly.data(), c);
    EXPECT_EQ(c, Point(5, 5, NH));
    EXPECT_EQ(poly[0], Point(-5, -5, 5));
    EXPECT_EQ(poly[2], Point(5, 5, 5));
    std::vector<Point> wide{Point(INT32_MAX, 0, 5), Point(INT32_MIN, 0, 5), Point(INT32_MIN, 0, 5)};
    Poly2DCenter(3, wide.data(), c);
    EXPECT_EQ(c, Point(-715827883, 0, NH));
    EXPECT_EQ(wide[0], Point(INT32_MAX, 0, 5)); // 2,863,311,530 from the mean: stops at the range's end
    EXPECT_EQ(wide[1], Point(-1431655765, 0, 5));

    Box box;
    const std::vector<Point> two{Point(1, 2, 9), Point(3, -4, 9)};
    Poly2DBoundingBox(box, two.data(), 2);
    EXPECT_EQ(box, Box(Point(1, -4, NH), Point(4, 3, NH)));

    Point circle;
    Poly2DBoundingCircle(4, kClockwiseSquare.data(), circle);
    EXPECT_EQ(circle, Point(5, 5, 7)); // sqrt(50) rounded down
}

TEST(Poly2D, TransformInPlace)
{
    std::vector<Point> poly{Point(10, 0, 3), Point(0, 10, NH)};
    const float rotate90[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    TransformPoly2D(poly.data(), 2, rotate90, Point(100, 200));
    EXPECT_EQ(poly, (std::vector<Point>{Point(100, 210, 3), Point(90, 200, NH)}));
    const float half[4] = {0.5f, 0.0f, 0.0f, -0.5f};
    std::vector<Point> odd{Point(3, 3)};
    TransformPoly2D(odd.data(), 1, half, Point(0, 0));
    EXPECT_EQ(odd[0], Point(1, -1, NH)); // truncation toward zero
    // The identity keeps the ends of the range, which a float cannot hold; a polygon one of whose
    // corners would move past them is refused and left as it was.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<Point> ends{Point(INT32_MAX, 0), Point(INT32_MIN, INT32_MAX - 1)};
    EXPECT_TRUE(TransformPoly2D(ends.data(), 2, identity, Point(0, 0)));
    EXPECT_EQ(ends, (std::vector<Point>{Point(INT32_MAX, 0, NH), Point(INT32_MIN, INT32_MAX - 1, NH)}));
    std::vector<Point> far{Point(0, 0), Point(-100, 100)};
    EXPECT_FALSE(TransformPoly2D(far.data(), 2, identity, Point(INT32_MIN + 10, INT32_MAX - 10)));
    EXPECT_EQ(far, (std::vector<Point>{Point(0, 0), Point(-100, 100)}));
}

TEST(Poly2D, ConvexHull)
{
    std::vector<Point> out;
    const std::vector<Point> square{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10), Point(5, 5), Point(5, 10)};
    ConvexHull2D(square.data(), Count(square), out);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0)}));
    const std::vector<Point> line{Point(0, 0), Point(1, 0), Point(2, 0)};
    ConvexHull2D(line.data(), 3, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, 0), Point(2, 0)}));
    const std::vector<Point> same{Point(4, 4, 1), Point(4, 4, 2)};
    ConvexHull2D(same.data(), 2, out);
    EXPECT_EQ(out, std::vector<Point>{Point(4, 4, 1)});
    const std::vector<Point> threeSame{Point(4, 4), Point(4, 4), Point(4, 4)};
    ConvexHull2D(threeSame.data(), 3, out);
    EXPECT_EQ(out, std::vector<Point>{Point(4, 4)});
    ConvexHull2D(nullptr, 0, out);
    EXPECT_TRUE(out.empty());
    // Of points equal in x and y the first in the list stands for them.
    const std::vector<Point> repeated{Point(5, 5, 1),  Point(0, 0, 7), Point(5, 5, 2),
                                      Point(10, 0, 3), Point(0, 0, 8), Point(10, 0, 4)};
    ConvexHull2D(repeated.data(), Count(repeated), out);
    EXPECT_EQ(out, (std::vector<Point>{Point(5, 5, 1), Point(10, 0, 3), Point(0, 0, 7)}));
}

// Every point of a parabola is a corner of the hull, whatever the order of the list: clockwise from
// the highest point on the left, along the top chord, then down the right branch and up the left.
TEST(Poly2D, HullOfPointsInConvexPosition)
{
    constexpr int32_t kHalf = 20000;
    std::vector<Point> points;
    for (int32_t x = -kHalf; x <= kHalf; ++x)
        points.push_back(Point(x * 50000, int32_t(int64_t(x) * x)));
    std::shuffle(points.begin(), points.end(), std::mt19937(3));
    std::vector<Point> hull;
    ConvexHull2D(points.data(), Count(points), hull);
    ASSERT_EQ(hull.size(), points.size());
    for (int32_t i = 0; i < Count(hull); ++i) {
        const int32_t x = i == 0 ? -kHalf : kHalf + 1 - i;
        ASSERT_EQ(hull[size_t(i)], Point(x * 50000, int32_t(int64_t(x) * x))) << i;
    }
}

TEST(Poly2D, HullContainsEveryPointAndRunsClockwise)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> coord(-300000, 300000);
    for (int round = 0; round < 200; ++round) {
        std::vector<Point> pts(3 + rng() % 40);
        for (Point& p : pts)
            p = Point(coord(rng), coord(rng));
        std::vector<Point> hull;
        ConvexHull2D(pts.data(), Count(pts), hull);
        ASSERT_GE(hull.size(), 3u);
        for (size_t i = 0; i < hull.size(); ++i) {
            const Point& s = hull[i];
            const Point& e = hull[(i + 1) % hull.size()];
            for (const Point& p : pts) {
                __int128 cross = __int128(int64_t(e.x) - s.x) * (int64_t(p.y) - s.y) -
                                 __int128(int64_t(e.y) - s.y) * (int64_t(p.x) - s.x);
                ASSERT_LE(cross, 0) << "point left of a hull edge";
            }
        }
    }
}

TEST(Poly2D, ClipByLine)
{
    std::vector<Point> out;
    // Keep the part right of the upward line x = 5 (that is x > 5).
    ClipConvexPolyByLine2D(Point(5, 0), Point(5, 1), kClockwiseSquare.data(), 4, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(5, 0, NH), Point(5, 10, NH), Point(10, 10), Point(10, 0)}));
    ClipConvexPolyByLine2D(Point(5, 1), Point(5, 0), kClockwiseSquare.data(), 4, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(5, 0, NH), Point(0, 0), Point(0, 10), Point(5, 10, NH)}));
    ClipConvexPolyByLine2D(Point(50, 1), Point(50, 0), kClockwiseSquare.data(), 4, out);
    EXPECT_EQ(out, kClockwiseSquare);
    ClipConvexPolyByLine2D(Point(50, 0), Point(50, 1), kClockwiseSquare.data(), 4, out);
    EXPECT_TRUE(out.empty());
    // A line through a corner crosses both its edges there: the corner is kept once.
    ClipConvexPolyByLine2D(Point(10, 10), Point(11, 9), kClockwiseSquare.data(), 4, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, 0), Point(0, 10), Point(10, 10, NH), Point(10, 0)}));
    ClipConvexPolyByLine2D(Point(0, 0), Point(-1, 1), kClockwiseSquare.data(), 4, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, 0, NH), Point(0, 10), Point(10, 10), Point(10, 0)}));
}

TEST(Poly2D, OffsetConvexPolygon)
{
    const std::vector<Point> square{Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0)};
    std::vector<Point> out;
    OffsetConvexPoly2D(square.data(), 4, 5, out);
    Box bounds;
    Poly2DBoundingBox(bounds, out.data(), Count(out));
    EXPECT_EQ(bounds, Box(Point(-5, -5, NH), Point(16, 16, NH)));
    for (const Point& p : out) {
        EXPECT_TRUE(p.x == -5 || p.x == 15) << p.x;
        EXPECT_TRUE(p.y == -5 || p.y == 15) << p.y;
    }
    EXPECT_EQ(out.size(), 4u);
    // Wound the other way round, the square grows the same.
    const std::vector<Point> counter(square.rbegin(), square.rend());
    std::vector<Point> grown;
    OffsetConvexPoly2D(counter.data(), 4, 5, grown);
    EXPECT_EQ(grown, out);
    OffsetConvexPoly2D(counter.data(), 4, -2, grown);
    OffsetConvexPoly2D(square.data(), 4, -2, out);
    EXPECT_EQ(grown, out);
    EXPECT_FALSE(out.empty());
    OffsetConvexPoly2D(square.data(), 4, -6, out);
    EXPECT_TRUE(out.empty());
    OffsetConvexPoly2D(square.data(), 4, -2, out);
    Poly2DBoundingBox(bounds, out.data(), Count(out));
    EXPECT_EQ(bounds, Box(Point(2, 2, NH), Point(9, 9, NH)));
}

// A triangle grown by 10 near the ends of the range is the one grown at the origin, moved there;
// touching an end, it is cut by it and no corner lies farther than 10 outside an edge (a moved edge
// past the range was once left out, and a corner of the box stood 714 units out).
TEST(Poly2D, OffsetNearTheEndsOfTheRange)
{
    const std::vector<Point> triangle{Point(0, 0), Point(0, 1000), Point(1000, 0)};
    std::vector<Point> origin;
    OffsetConvexPoly2D(triangle.data(), 3, 10, origin);
    ASSERT_GE(origin.size(), 3u);
    const int64_t shifts[][2] = {{INT32_MAX - 1011, INT32_MAX - 1011},
                                 {INT32_MIN + 10, INT32_MIN + 10},
                                 {INT32_MAX - 1011, INT32_MIN + 10},
                                 {INT32_MAX - 1000, INT32_MAX - 1000},
                                 {INT32_MAX - 1005, 0},
                                 {INT32_MIN + 3, INT32_MAX - 1000}};
    for (const auto& shift : shifts) {
        SCOPED_TRACE(std::to_string(shift[0]) + ", " + std::to_string(shift[1]));
        const auto moved = [&](const Point& p) { return Point(int32_t(p.x + shift[0]), int32_t(p.y + shift[1]), p.z); };
        std::vector<Point> placed, grown, expected;
        for (const Point& p : triangle)
            placed.push_back(moved(p));
        OffsetConvexPoly2D(placed.data(), 3, 10, grown);
        const bool room = shift[0] + 1011 <= INT32_MAX && shift[1] + 1011 <= INT32_MAX && shift[0] - 10 >= INT32_MIN &&
                          shift[1] - 10 >= INT32_MIN;
        if (room) {
            for (const Point& p : origin)
                expected.push_back(moved(p));
            EXPECT_EQ(grown, expected);
            continue;
        }
        ASSERT_GE(grown.size(), 3u);
        for (const Point& p : grown)
            for (int i = 0; i < 3; ++i) {
                const Point &s = placed[size_t(i)], &e = placed[size_t((i + 1) % 3)];
                const double ex = double(e.x) - s.x, ey = double(e.y) - s.y;
                const double outside = (ex * (double(p.y) - s.y) - ey * (double(p.x) - s.x)) / std::hypot(ex, ey);
                EXPECT_LE(outside, 10.0 * std::sqrt(2.0) + 1) << testing::PrintToString(p);
            }
    }
}
