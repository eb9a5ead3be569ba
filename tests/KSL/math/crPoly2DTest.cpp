#include <gtest/gtest.h>

#include <random>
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
    // Corners moved past the coordinate range stop at its ends.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<Point> far{Point(-100, 100)};
    TransformPoly2D(far.data(), 1, identity, Point(INT32_MIN + 10, INT32_MAX - 10));
    EXPECT_EQ(far[0], Point(INT32_MIN, INT32_MAX, NH));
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
