#include <gtest/gtest.h>

#include <random>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

} // namespace

TEST(Point, ArithmeticKeepsTheNoHeightMarker)
{
    EXPECT_EQ(Point(7, -7, 5) / 2, Point(3, -3, 2));
    EXPECT_EQ(Point(7, 7, NH) / 0, Point(0, 0, NH));
    EXPECT_EQ(Point(7, 7, NH) / -1, Point(-7, -7, NH));
    EXPECT_EQ(Point(1, 2, NH) + Point(3, 4, 5), Point(4, 6, NH));
    EXPECT_EQ(Point(1, 2, 5) - Point(3, 4, NH), Point(-2, -2, NH));
    Point p(1, 2, 5);
    p += Point(3, 4, NH);
    EXPECT_EQ(p, Point(4, 6, 5));
    EXPECT_EQ(Point(1, -2, NH).Negate(), Point(-1, 2, NH));
    EXPECT_EQ(Point(1, -2, 3) * 3, Point(3, -6, 9));
    EXPECT_EQ(Point(1, 2, NH) * 3, Point(3, 6, NH));
    EXPECT_EQ(Point(INT32_MAX, 0, 0) + Point(1, 0, 0), Point(INT32_MIN, 0, 0)); // wraps
    EXPECT_EQ(Point::Min(Point(1, 5, 3), Point(2, 4, NH)), Point(1, 4, NH));
    EXPECT_EQ(Point::Max(Point(1, 5, 3), Point(2, 4, 9)), Point(2, 5, 9));
    // A z that arithmetic carries onto the marker has no height from then on.
    EXPECT_FALSE((Point(0, 0, NH - 1) + Point(0, 0, 1)).HasHeight());
}

TEST(Point, LengthsAndDistances)
{
    EXPECT_EQ(Point(3, 4, NH).Len(), 5);
    EXPECT_EQ(Point(2, 3, 6).Len(), 7);
    EXPECT_EQ(Point(2, 3, 6).Len2D(), 3);
    EXPECT_EQ(Point(2, 3, 6).Len2(), 49);
    EXPECT_EQ(Point(2, 3, NH).Len2(), 13);
    EXPECT_EQ(Point(2, 3, 6).Len2DSquared(), 13);
    // Differences are exact; a square past int64 stops at its largest value.
    EXPECT_EQ(Point::Dist2DSquared(Point(INT32_MIN, 0), Point(INT32_MAX, 0)), INT64_MAX);
    EXPECT_EQ(Point::Dist2DSquared(Point(-1500000000, 0), Point(1500000000, 0)), 9000000000000000000ll);
    EXPECT_EQ(Point::Dist2DSquared(Point(0, 0), Point(100000, 100000)), 20000000000ll);
    EXPECT_EQ(Point::DistSquared(Point(0, 0, 0), Point(1, 2, 2)), 9);
    EXPECT_EQ(Point::DistSquared(Point(0, 0, NH), Point(1, 2, 2)), 5);
    EXPECT_EQ(Point::Dist2D(Point(0, 0), Point(30000, 40000)), 50000);
}

TEST(Point, SetLen)
{
    const struct {
        Point in;
        int32_t len;
        Point out;
    } cases[] = {
        {{0, 0, 0}, 10, {0, 10, 0}},           {{3, 4, NH}, 10, {6, 8, NH}},
        {{1, 1, NH}, 10, {10, 10, NH}}, // the integer length of (1, 1) is 1
        {{-3, 4, NH}, 10, {-6, 8, NH}},        {{2, 3, 6}, 14, {4, 6, 12}},
        {{300000, 400000, NH}, 5, {3, 4, NH}}, // 64-bit products
    };
    for (const auto& c : cases) {
        Point p = c.in;
        p.SetLen(c.len);
        EXPECT_EQ(p, c.out);
    }
}

TEST(Point, RotateByWholeDegrees)
{
    EXPECT_EQ(Point(4096, 0, 7).Rotate(90), Point(0, 4096, 7));
    EXPECT_EQ(Point(4096, 0, 7).Rotate(-270), Point(0, 4096, 7));
    EXPECT_EQ(Point(100, 0, NH).Rotate(45), Point(70, 70, NH));
    EXPECT_EQ(Point(100, 0, NH).Rotate(180), Point(-100, 0, NH));
    // Far from the origin the products pass 32 bits, and the point still turns where it belongs.
    EXPECT_EQ(Point(1000000, 0, NH).Rotate(90), Point(0, 1000000, NH));
    EXPECT_EQ(Point(0, -2000000000, 5).Rotate(180), Point(0, 2000000000, 5));
}

TEST(Point, SwapPointOfRecordsKeepsTheKeys)
{
    PointRecord a{1, {1, 2, 3}}, b{2, {4, 5, NH}};
    SwapPointOfRecords(a, b);
    EXPECT_EQ(a.key, 1);
    EXPECT_EQ(a.point, Point(4, 5, NH));
    EXPECT_EQ(b.key, 2);
    EXPECT_EQ(b.point, Point(1, 2, 3));
    SwapPointOfRecords(a, a);
    EXPECT_EQ(a.point, Point(4, 5, NH));
}

TEST(Box, ConstructionAndTests)
{
    Box empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty, Box(Point(0, 0, NH), Point(0, 0, NH)));
    Box cell = Box::FromPoint(Point(5, 5, NH));
    EXPECT_EQ(cell, Box(Point(5, 5, NH), Point(6, 6, NH)));
    EXPECT_FALSE(cell.IsEmpty());
    EXPECT_EQ(Box::FromPoint(Point(5, 5, 2)), Box(Point(5, 5, 2), Point(6, 6, 3)));
    EXPECT_EQ(Box::FromPoint2D(Point(5, 5, 2)), Box(Point(5, 5, 2), Point(6, 6, NH)));
    EXPECT_TRUE(Box(Point(0, 0, 5), Point(1, 1, NH)).IsValid());
    EXPECT_FALSE(Box(Point(0, 0, 5), Point(1, 1, 4)).IsValid());
    EXPECT_FALSE(Box(Point(2, 0), Point(1, 1)).IsValid());
    Box b(Point(0, 0), Point(10, 10));
    EXPECT_TRUE(b.Contains2D(Point(0, 9, 12345)));
    EXPECT_FALSE(b.Contains2D(Point(10, 5)));
}

TEST(Box, CenterSizeAndScaling)
{
    EXPECT_EQ(Box(Point(-3, -3, 0), Point(0, 0, 1)).Center(), Point(-1, -1, 0));
    EXPECT_EQ(Box(Point(-3, -3, 0), Point(0, 0, NH)).Center(), Point(-1, -1, NH));
    EXPECT_EQ(Box(Point(5, 5, 1), Point(2, 9, 0)).Size(), Point(0, 4, 0));
    EXPECT_EQ(Box(Point(1, 2, 3), Point(4, 5, 6)) / 0, Box());
    EXPECT_EQ(Box(Point(-7, 7, NH), Point(9, 9, NH)) / 2, Box(Point(-3, 3, NH), Point(4, 4, NH)));
    EXPECT_EQ(Box(Point(1, 2, 3), Point(4, 5, NH)) * 2, Box(Point(2, 4, 6), Point(8, 10, NH)));
    EXPECT_EQ(Box(Point(1, 2, 3), Point(4, 5, NH)).Offset(Point(1, 1, 1)), Box(Point(2, 3, 4), Point(5, 6, NH)));
    Box b(Point(0, 0, 0), Point(10, 10, NH));
    b.Inflate(1, 2, 3);
    EXPECT_EQ(b, Box(Point(-1, -2, -3), Point(11, 12, NH)));
    b.Inflate(1, 1, NH);
    EXPECT_EQ(b, Box(Point(-2, -3, -3), Point(12, 13, NH)));
}

TEST(Box, RotateGivesTheTurnedBoundingBox)
{
    Box b(Point(0, 0, 0), Point(100, 50, 10));
    EXPECT_EQ(b.Rotate(90), Box(Point(-50, 0, NH), Point(0, 100, NH)));
    EXPECT_EQ(b.Rotate(0), Box(Point(0, 0, NH), Point(100, 50, NH)));
    EXPECT_EQ(b.Rotate(45), Box(Point(-35, 0, NH), Point(70, 106, NH)));
    EXPECT_EQ(Box(Point(0, 0, NH), Point(1000000, 500000, NH)).Rotate(90),
              Box(Point(-500000, 0, NH), Point(0, 1000000, NH)));
}

TEST(Box, IntersectionAndClassification)
{
    Box out;
    Box::Intersection(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, 5, NH), Point(20, 20, NH)), out);
    EXPECT_EQ(out, Box(Point(5, 5, NH), Point(10, 10, NH)));
    Box::Intersection(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, 5, 5), Point(20, 20, 20)), out);
    EXPECT_EQ(out, Box(Point(5, 5, 5), Point(10, 10, 10)));
    Box::Intersection(Box(Point(0, 0), Point(1, 1)), Box(Point(5, 5), Point(9, 9)), out);
    EXPECT_FALSE(out.IsValid()); // not tested for emptiness
    Box b(Point(0, 0), Point(10, 10));
    b.Intersect(Box(Point(-5, 2), Point(5, 20)));
    EXPECT_EQ(b, Box(Point(0, 2), Point(5, 10)));

    Box a(Point(0, 0), Point(10, 10));
    const struct {
        Box c;
        int expected;
    } cases[] = {
        {{Point(2, 2), Point(5, 5)}, 1},   {{Point(5, 5), Point(15, 15)}, 2},   {{Point(10, 0), Point(20, 10)}, 0},
        {{Point(0, 0), Point(10, 10)}, 1}, {{Point(-1, -1), Point(11, 11)}, 2}, {{}, 0},
        {{Point(3, 3), Point(3, 3)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(a.Intersects(c.c), c.expected);
    EXPECT_EQ(Box().Intersects(a), 0);
}

TEST(Box, GrowingByPointsAndBoxes)
{
    Box b;
    b.AddPoint(Point(2, 3, 4));
    EXPECT_EQ(b, Box(Point(2, 3, 4), Point(3, 4, 5)));
    b.AddPoint(Point(6, 1, 0));
    EXPECT_EQ(b, Box(Point(2, 1, 0), Point(7, 4, 5)));
    b.AddPoint(Point(0, 0, NH));
    EXPECT_EQ(b, Box(Point(0, 0, NH), Point(7, 4, NH)));

    Box c(Point(1, 1, 1), Point(2, 2, 2));
    c.AddBox(Box());
    EXPECT_EQ(c, Box(Point(1, 1, 1), Point(2, 2, 2)));
    c.AddBox(Box(Point(-1, 0, 0), Point(0, 5, 9)));
    EXPECT_EQ(c, Box(Point(-1, 0, 0), Point(2, 5, 9)));
    c.AddBox(Box(Point(0, 0, 0), Point(1, 1, NH)));
    EXPECT_EQ(c, Box(Point(-1, 0, NH), Point(2, 5, NH)));
    Box e;
    e.AddBox(Box(Point(1, 2, 3), Point(4, 5, 6)));
    EXPECT_EQ(e, Box(Point(1, 2, 3), Point(4, 5, 6)));
}
