// Octagonal bounds of construction shapes.
#include "Src/construction/OctBounds.h"

#include <gtest/gtest.h>

namespace {

using KSL::Point;

TEST(OctBounds, PolygonBoundsEndAtTheLargestCoordinates)
{
    const OctBounds b = OctBounds::OfPolygon({{0, 0, 5}, {10, 0, 5}, {10, 20, 7}, {0, 20, 5}});
    EXPECT_EQ(b.axis, KSL::Box(Point(0, 0, 5), Point(10, 20, 7)));
    EXPECT_EQ(b.diagonal, KSL::Box(Point(0, -20, 5), Point(30, 10, 7)));
    EXPECT_TRUE(b.IsValid());
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(OctBounds::OfPolygon({}).IsEmpty());
    const OctBounds p = OctBounds::OfPoint(Point(3, 4));
    EXPECT_EQ(p.axis, KSL::Box(Point(3, 4), Point(4, 5)));
    EXPECT_EQ(p.diagonal.min, Point(7, -1));
}

// An object taken off the map stands at the smallest coordinates, whose diagonals do not fit 32 bits.
TEST(OctBounds, DiagonalsPastTheCoordinatesStopAtTheirEnds)
{
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    const OctBounds off = OctBounds::OfPoint(Point(lo, lo));
    EXPECT_EQ(off.diagonal.min, Point(lo, 0));
    EXPECT_TRUE(off.Overlaps(OctBounds::OfPoint(Point(lo, lo))));
    const OctBounds edge = OctBounds::OfPolygon({{lo, hi}, {lo, hi - 10}, {lo + 10, hi}});
    EXPECT_EQ(edge.diagonal.min, Point(-11, lo));
    EXPECT_EQ(edge.diagonal.max, Point(9, lo));
}

// Grown, tightened, checked and cornered there, the bounds keep the box they grew to: the diagonals
// that stopped at the range's ends narrow nothing.
TEST(OctBounds, BoundsAtTheEndsOfTheRangeGrowWithoutLosingTheirBox)
{
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    struct Case {
        Point at;
        KSL::Box grown;
    } cases[] = {
        {Point(lo, lo), KSL::Box(Point(lo, lo), Point(lo + 101, lo + 101))},
        {Point(hi - 1, hi - 1), KSL::Box(Point(hi - 101, hi - 101), Point(hi, hi))},
        {Point(lo, hi - 1), KSL::Box(Point(lo, hi - 101), Point(lo + 101, hi))},
        {Point(hi - 1, lo), KSL::Box(Point(hi - 101, lo), Point(hi, lo + 101))},
    };
    for (const Case& c : cases) {
        OctBounds b = OctBounds::OfPoint(c.at);
        b.Inflate(100);
        EXPECT_EQ(b.axis, c.grown) << c.at.x << ", " << c.at.y;
        b.Inflate(Point(OctBounds::kLargestGrowth, OctBounds::kLargestGrowth, 0));
        EXPECT_TRUE(b.axis.Contains2D(c.at)) << c.at.x << ", " << c.at.y;
        // Diagonals stopped at the range's ends make no whole octagon: the check says so, and the
        // callers that ask it fall back to the box's centre.
        EXPECT_FALSE(b.IsValid()) << c.at.x << ", " << c.at.y;
        // Corners of bounds reaching past the range lie in their box, not across the range.
        for (const Point& corner : b.Corners())
            EXPECT_TRUE(b.axis.Contains2D(corner) || corner.x == b.axis.max.x || corner.y == b.axis.max.y)
                << corner.x << ", " << corner.y;
    }
}

TEST(OctBounds, DiagonalBoundsSeparateWhatAxisBoxesCannot)
{
    // Two diamonds side by side along the diagonal: their axis boxes overlap, their u ranges do not.
    const OctBounds a = OctBounds::OfPolygon({{10, 0}, {20, 10}, {10, 20}, {0, 10}});
    const OctBounds b = OctBounds::OfPolygon({{25, 15}, {35, 25}, {25, 35}, {15, 25}});
    EXPECT_NE(a.axis.Intersects(b.axis), 0);
    EXPECT_FALSE(a.Overlaps(b));
    OctBounds grown = a;
    grown.Inflate(10);
    EXPECT_TRUE(grown.Overlaps(b));
    EXPECT_TRUE(grown.IsValid());
}

TEST(OctBounds, InflateAndTightenAndCornersOfASquare)
{
    OctBounds b = OctBounds::OfPolygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    b.Inflate(10);
    EXPECT_EQ(b.axis.min, Point(-10, -10));
    EXPECT_EQ(b.axis.max, Point(110, 110));
    // The diagonal box grew by 11 and then was cut back to what the axis box allows.
    EXPECT_EQ(b.diagonal.min.x, -11);
    EXPECT_EQ(b.diagonal.max.x, 211);
    const auto corners = b.Corners();
    EXPECT_EQ(corners[0], Point(-1, -10));
    EXPECT_EQ(corners[2], Point(110, -1));
    EXPECT_EQ(corners[4], Point(101, 110));
    EXPECT_EQ(corners[6], Point(-10, 101));
    EXPECT_EQ(corners[7], Point(-10, -1));
    // The point form grows x, y and the diagonals by their sum.
    OctBounds p = OctBounds::OfPolygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    p.Inflate(Point(10, 0, 0));
    EXPECT_EQ(p.axis.min, Point(-10, 0));
    EXPECT_EQ(p.axis.max, Point(110, 100));
    // A box whose diagonal range cannot hold its axis box is not valid.
    OctBounds bad = p;
    bad.diagonal.max.x = 50;
    EXPECT_FALSE(bad.IsValid());
}

TEST(OctBounds, BoxToPolygon)
{
    EXPECT_EQ(BoxToPolygon(KSL::Box(Point(0, 0, 3), Point(4, 5, 9))), (Polygon{{0, 0, 3}, {0, 5}, {4, 5}, {4, 0}}));
    EXPECT_EQ(BoxToPolygon(KSL::Box(Point(7, 8), Point(7, 8))), (Polygon{{6, 7}, {8, 7}, {8, 9}}));
}

} // namespace
