/*
 * Checks cubic curve segments given by four control points, with parameters running from 0 to 4096
 * along the segment. Most cases use evenly spaced control points on a line, where position and
 * length grow linearly with the parameter and the expected numbers can be worked out by hand.
 * Others probe closed loops, single points and coordinates near the 32-bit limits. The last tests
 * offset polylines to one side and turn a segment into road cells, checking the cells against the
 * evaluated curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KSL/math/crSpline.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

// Even spacing makes x = 3000 * t / 4096, so t = 2048 is x = 1500; many expectations below rest on
// this.
const Point kStraight[4] = {{0, 0, NH}, {1000, 0, NH}, {2000, 0, NH}, {3000, 0, NH}};

} // namespace

TEST(Spline, CoefficientsAndEvaluation)
{
    CubicSpline s;
    // The coefficients are those of A + Bt + Ct² + Dt³ with t from 0 to 1: B = 3 * (1000 - 0) =
    // 3000, while C = 3 * (0 - 2000 + 2000) and D = 3000 - 6000 + 3000 - 0 both vanish.
    CubicSpline::Init(kStraight, s);
    EXPECT_EQ(s.A, Point(0, 0, NH));
    EXPECT_EQ(s.B, Point(3000, 0, NH));
    EXPECT_EQ(s.C, Point(0, 0, NH));
    EXPECT_EQ(s.D, Point(0, 0, NH));
    Point p;
    s.Eval2D(2048, p);
    EXPECT_EQ(p, Point(1500, 0, NH));
    s.Eval2D(4096, p);
    EXPECT_EQ(p, Point(3000, 0, NH));

    const Point curved[4] = {{0, 0, 0}, {0, 4096, 100}, {4096, 4096, 200}, {4096, 0, 300}};
    CubicSpline::Init(curved, s);
    // At the halfway point the control points weigh 1, 3, 3 and 1 eighths: x = (3 * 4096 + 4096) /
    // 8 = 2048 and y = (3 * 4096 + 3 * 4096) / 8 = 3072.
    s.Eval3D(2048, p);
    EXPECT_EQ(p, Point(2048, 3072, 150));
    s.Eval3D(4096, p);
    EXPECT_EQ(p, Point(4096, 0, 300));
    // Control arms beyond 2^19 per coefficient still evaluate on the curve.
    const Point wide[4] = {{0, 0, NH}, {400000, 0, NH}, {800000, 0, NH}, {1200000, 0, NH}};
    CubicSpline::Init(wide, s);
    s.Eval2D(2048, p);
    EXPECT_EQ(p, Point(600000, 0, NH));
    // Parameters far outside the segment run off the coordinate range: the point stops at its bound.
    s.Eval2D(INT32_MAX, p);
    EXPECT_EQ(p, Point(INT32_MAX, 0, NH));
    s.Eval2D(INT32_MIN, p);
    EXPECT_EQ(p, Point(INT32_MIN, 0, NH));
    const Point cubic[4] = {{0, 0, NH}, {0, 0, NH}, {0, 0, NH}, {1000000, -1000000, NH}};
    CubicSpline::Init(cubic, s);
    // Here only the cubic coefficient is non-zero. The parameter is about 524288 segment lengths,
    // whose cube times 1000000 is about 1.4e23, more than even 64 bits hold, so x and y must stop
    // at opposite ends.
    s.Eval2D(INT32_MAX, p);
    EXPECT_EQ(p, Point(INT32_MAX, INT32_MIN, NH));
}

TEST(Spline, BoundingBoxOfControlPoints)
{
    const Point c[4] = {{5, 5, NH}, {-3, 7, NH}, {10, 0, NH}, {2, 2, NH}};
    // The upper corner is exclusive: the largest coordinates are 10 and 7, and the box ends at 11
    // and 8.
    EXPECT_EQ(Box::FromSplinePoints(c), Box(Point(-3, 0, NH), Point(11, 8, NH)));
}

TEST(Spline, LengthAndParameterForLength)
{
    EXPECT_EQ(CubicSpline::GetLength(kStraight), 3000);
    // The flag picks the end the length is measured from: true from the start, false from the
    // finish. A length past the segment's 3000 stops at the opposite end.
    EXPECT_EQ(CubicSpline::GetCoefForLength(kStraight, 0, true), 0);
    EXPECT_EQ(CubicSpline::GetCoefForLength(kStraight, 0, false), 4096);
    EXPECT_EQ(CubicSpline::GetCoefForLength(kStraight, 5000, true), 4096);
    EXPECT_EQ(CubicSpline::GetCoefForLength(kStraight, 5000, false), 0);
    EXPECT_NEAR(CubicSpline::GetCoefForLength(kStraight, 1500, true), 2048, 2);
    EXPECT_NEAR(CubicSpline::GetCoefForLength(kStraight, 1500, false), 2048, 2);
    // 750 units back from the finish is x = 2250, and 2250 / 3000 * 4096 = 3072.
    EXPECT_NEAR(CubicSpline::GetCoefForLength(kStraight, 750, false), 3072, 2);
    const Point loop[4] = {{7, 7, NH}, {100, 0, NH}, {0, 100, NH}, {7, 7, NH}};
    // The ends coincide, so the answer is parameter 0 although the curve between them has length.
    EXPECT_EQ(CubicSpline::GetCoefForLength(loop, 10, true), 0);
    // Chords of 23 million units: the share of a chord no longer wraps.
    const Point far[4] = {{0, 0, NH}, {300000000, 0, NH}, {600000000, 0, NH}, {900000000, 0, NH}};
    EXPECT_NEAR(CubicSpline::GetCoefForLength(far, 450000000, true), 2048, 2);
    // 11 million of 900 million units is 50 parameter steps, taken backwards from the middle
    // because the length is measured from the finish.
    EXPECT_NEAR(CubicSpline::GetCoefForLength(far, 450000000 + 11000000, false), 2048 - 50, 2);
}

// Straight segments across the whole range, their control points evenly spaced: the length is the
// distance of the ends, and a target at the middle is nearest the middle parameter.
TEST(Spline, MeasuresOfSegmentsAcrossTheRange)
{
    struct Case {
        int64_t from, to, length;
    } cases[] = {
        {-1000000000, 1000000000, 2000000000},
        {-2100000000, 2100000000, 4200000000},
        {INT32_MIN + 1, INT32_MAX, 4294967294},
        {-360000000, 360000000, 720000000},
    };
    for (const Case& c : cases) {
        // The third is truncated, so the inner points are placed from both ends to keep the arms
        // equal. Each case is symmetric about zero, which puts the middle at 0.
        const int64_t third = (c.to - c.from) / 3, middle = (c.from + c.to) / 2;
        for (const bool upright : {false, true}) {
            SCOPED_TRACE(std::to_string(c.from) + (upright ? " upright" : " along"));
            // (along, across) on the segment's axis.
            const auto at = [upright](int64_t along, int64_t across) {
                return upright ? Point(int32_t(across), int32_t(along), NH)
                               : Point(int32_t(along), int32_t(across), NH);
            };
            const Point control[4] = {at(c.from, 0), at(c.from + third, 0), at(c.to - third, 0), at(c.to, 0)};
            EXPECT_EQ(CubicSpline::GetLength64(control), c.length);
            // The 32-bit length saturates where the 64-bit one does not: 4200000000 is reported as
            // INT32_MAX.
            EXPECT_EQ(CubicSpline::GetLength(control), std::min<int64_t>(c.length, INT32_MAX));
            // The target two billion units off the segment's side.
            Point out;
            int32_t t = -1;
            CubicSpline::GetClosestPoint(control, out, at(middle, 2000000000), 0, 4096, t, 1);
            EXPECT_EQ(t, 2048);
            EXPECT_NEAR(CubicSpline::GetCoefForLength(control, int32_t(c.length / 4), true), 1024, 2);
        }
    }
}

TEST(Spline, Direction)
{
    Point d, before, after;
    // The direction is the unnormalised difference of two nearby curve points. At parameter 0 the
    // earlier one is held at the segment's start, and at 4096 the later one is the finish.
    CubicSpline::GetDirection(kStraight, d, 0, &before, &after);
    EXPECT_EQ(d, Point(49, 0, NH));
    EXPECT_EQ(before, Point(0, 0, NH));
    EXPECT_EQ(after, Point(49, 0, NH));
    CubicSpline::GetDirection(kStraight, d, 4096);
    EXPECT_EQ(d, Point(3000 - 2950, 0, NH));
    const Point loop[4] = {{7, 7, NH}, {100, 0, NH}, {0, 100, NH}, {7, 7, NH}};
    // Coinciding ends give a zero direction even at a parameter where the curve itself is moving,
    // so callers must be ready for a zero vector.
    CubicSpline::GetDirection(loop, d, 100);
    EXPECT_EQ(d, Point(0, 0, NH));
}

TEST(Spline, ClosestPoint)
{
    Point out;
    int32_t t = -1;
    CubicSpline::GetClosestPoint(kStraight, out, Point(1000, 500), 0, 4096, t, 1);
    EXPECT_NEAR(out.x, 1000, 2);
    EXPECT_EQ(out.y, 0);
    // 1000 / 3000 * 4096 is about 1365.
    EXPECT_NEAR(t, 1365, 3);
    CubicSpline::GetClosestPoint(kStraight, out, Point(1000, 500), 2048, 2048, t, 1);
    EXPECT_EQ(t, 2048);
    EXPECT_EQ(out, Point(1500, 0, NH));
    // The target lies behind the start, so the search stops at the lower limit of its range, not
    // at parameter 0. A precision of 0 is accepted as well.
    CubicSpline::GetClosestPoint(kStraight, out, Point(-500, 0), 1000, 4096, t, 0);
    EXPECT_EQ(t, 1000);
    const Point loop[4] = {{7, 7, 3}, {100, 0, NH}, {0, 100, NH}, {7, 7, NH}};
    // A closed loop returns its first control point, height included, wherever the target is.
    CubicSpline::GetClosestPoint(loop, out, Point(50, 50), 0, 4096, t, 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(out, Point(7, 7, 3));
    // These precisions far exceed the whole parameter range, yet the finish must still be found
    // exactly.
    for (int32_t precision : {1 << 28, INT32_MAX}) {
        CubicSpline::GetClosestPoint(kStraight, out, Point(3000, 0), 0, 4096, t, precision);
        EXPECT_EQ(t, 4096) << precision;
    }
}

TEST(Spline, Curvature)
{
    Point out;
    CubicSpline::GetCurvature(kStraight, out, 300);
    EXPECT_EQ(out, Point(0, 0, 0));
    const Point point[4] = {{5, 5, NH}, {5, 5, NH}, {5, 5, NH}, {5, 5, NH}};
    CubicSpline::GetCurvature(point, out, 300);
    // A segment shrunk to a point reports no height as its slope, unlike the flat line above,
    // whose slope is 0.
    EXPECT_EQ(out, Point(0, 0, NH));
    // A quarter circle of radius about 3000 sampled every 300 units turns by about 6 degrees per step.
    const Point arc[4] = {{3000, 0, NH}, {3000, 1657, NH}, {1657, 3000, NH}, {0, 3000, NH}};
    CubicSpline::GetCurvature(arc, out, 300);
    EXPECT_GE(out.x, 4);
    EXPECT_LE(out.x, 7);
    EXPECT_EQ(out.x, out.y);
    EXPECT_EQ(out.z, 0);
    // A straight ramp rising 1000 over 3000 units has a slope of about 18 degrees.
    const Point ramp[4] = {{0, 0, 0}, {1000, 0, 333}, {2000, 0, 666}, {3000, 0, 1000}};
    // Per 3 units along, the ramp rises 1, so the compared ratio is 9 / 10, and acos(0.9) is 25.8
    // degrees, cut to 25. The slope itself is atan(1000 / 3000), about 18.4.
    CubicSpline::GetCurvature(ramp, out, 300);
    // Turning angles compare x and y against 3D lengths, so a straight ramp reports a turn too.
    EXPECT_EQ(out.x, 25);
    EXPECT_NEAR(out.z, 18, 1);
}

TEST(Spline, Sampling)
{
    std::vector<Point> pts{Point(9, 9)};
    // Samples are appended, so the point already in the list stays. Both ends of the range are
    // included: three samples fall at 0, 2048 and 4096.
    CubicSpline::Sample(kStraight, 3, 0, 4096, pts);
    EXPECT_EQ(pts, (std::vector<Point>{Point(9, 9), Point(0, 0, NH), Point(1500, 0, NH), Point(3000, 0, NH)}));
    pts.clear();
    CubicSpline::Sample(kStraight, 0, 0, 4096, pts);
    EXPECT_TRUE(pts.empty());
    // A single sample takes the start of the range.
    CubicSpline::Sample(kStraight, 1, 2048, 4096, pts);
    EXPECT_EQ(pts, std::vector<Point>{Point(1500, 0, NH)});
}

TEST(Spline, OffsetPolyline)
{
    std::vector<Point> out;
    // A lone point has no direction; it is moved toward negative x, as if the line ran along
    // positive y. The height is dropped.
    OffsetPolyline2D({Point(5, 5, 0)}, 10, out, true);
    EXPECT_EQ(out, std::vector<Point>{Point(-5, 5, NH)});
    out.clear();
    OffsetPolyline2D({Point(0, 0), Point(100, 0), Point(100, 100)}, 10, out, true);
    // The corner moves 10 units along the bisector, about 7 in x and in y, giving (93, 7). It is
    // not the meeting point of the two shifted edges, which would be (90, 10).
    EXPECT_EQ(out, (std::vector<Point>{Point(0, 10, NH), Point(93, 7, NH), Point(90, 100, NH)}));
    out.clear();
    OffsetPolyline2D({Point(0, 0), Point(100, 0)}, 10, out, false);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, -10, NH), Point(100, -10, NH)}));
    out.clear();
    OffsetPolyline2D({}, 10, out, false);
    EXPECT_TRUE(out.empty());
    // Offsets past the coordinate range stop at its ends.
    OffsetPolyline2D({Point(0, INT32_MAX - 5), Point(100, INT32_MAX - 5)}, 10, out, true);
    EXPECT_EQ(out, (std::vector<Point>{Point(0, INT32_MAX, NH), Point(100, INT32_MAX, NH)}));
}

TEST(Spline, RoadCellsOfAStraightSection)
{
    const Point c[4] = {{0, 0, NH}, {100, 0, NH}, {200, 0, NH}, {300, 0, NH}};
    std::vector<RoadCell> cells;
    CubicSpline::RasterizeRoadCells(c, cells);
    std::set<std::pair<int32_t, int32_t>> corners;
    for (const RoadCell& cell : cells) {
        corners.insert({cell.x, cell.y});
        EXPECT_EQ(cell.z, NH);
        // x = 200 lies at 200 / 300 * 4096 = 2730.67, truncated to 2730.
        EXPECT_EQ(cell.t, cell.x == 0 ? 0 : 2730) << cell.x << "," << cell.y;
    }
    std::set<std::pair<int32_t, int32_t>> expected;
    for (int32_t x : {0, 200})
        for (int32_t y = -600; y <= 600; y += 200)
            expected.insert({x, y});
    EXPECT_EQ(corners, expected);
    // The set hides repeats, so comparing the counts shows that none of the 2 * 7 corners is
    // emitted twice.
    EXPECT_EQ(cells.size(), expected.size());
    // Rows outer, columns inner.
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells[0].y, -600);
    EXPECT_EQ(cells[1].y, -600);
}

TEST(Spline, RoadCellsCoverALongCurvedRoadWithParametersInOrder)
{
    const Point c[4] = {{10000, 10000, NH}, {13000, 10000, NH}, {16000, 13000, NH}, {16000, 16000, NH}};
    std::vector<RoadCell> cells;
    CubicSpline::RasterizeRoadCells(c, cells);
    ASSERT_FALSE(cells.empty());
    CubicSpline s;
    CubicSpline::Init(c, s);
    for (const RoadCell& cell : cells) {
        ASSERT_GE(cell.t, 0);
        ASSERT_LE(cell.t, 4096);
        Point on;
        // Evaluating at the cell's own parameter ties the two together: a parameter from another
        // stretch of the road would land too far from the corner.
        s.Eval2D(cell.t, on);
        // Every cell corner lies within the strip's half-width (plus slack for the straight edges).
        ASSERT_LE(Point::Dist2D(on, Point(cell.x, cell.y)), 800) << cell.x << "," << cell.y << " t " << cell.t;
    }
}
