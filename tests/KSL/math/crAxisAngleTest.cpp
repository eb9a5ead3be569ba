/*
 * Pins down axis-angle math with expected values: combining two rotations, turning points,
 * blending directions and measuring angles. Axes are fixed point with 4096 as one, and angles are
 * arc-minutes, 21600 to a turn, except where a call works in degrees. Results come back through
 * out parameters that a test reuses from call to call, so a check belongs to the call just above
 * it. Exact results are compared for equality, rounded ones within a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KSL/math/crAxisAngle.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

// The tolerance holds for each coordinate on its own, not for the distance. The checks are
// non-fatal, so all three coordinates report, but a failure names a line in here rather than one
// in the calling test.
void ExpectNear(const Point& got, const Point& want, int32_t tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace

TEST(AxisAngle, CombineAboutTheVerticalAxis)
{
    Point axis;
    int32_t angle = 0;
    CombineAxisAngle(Point(0, 0, 4096), Point(0, 0, 4096), axis, angle, 5400, 5400);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    EXPECT_EQ(angle, 10800);
    // An opposite axis turns the other way: 5400 - 5400 = 0.
    CombineAxisAngle(Point(0, 0, 4096), Point(0, 0, -4096), axis, angle, 5400, 5400);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    EXPECT_EQ(angle, 0);
    // The sum wraps at a full turn: 20000 + 5400 - 21600 = 3800.
    CombineAxisAngle(Point(0, 0, 4096), Point(0, 0, 4096), axis, angle, 20000, 5400);
    EXPECT_EQ(angle, 3800);
    // With no turn at all, the result falls back to the vertical axis, whatever the inputs were.
    CombineAxisAngle(Point(4096, 0, 0), Point(0, 4096, 0), axis, angle, 0, 0);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    EXPECT_EQ(angle, 0);
    // Long axes along the same direction and angles near the integer limits still add.
    CombineAxisAngle(Point(0, 0, 65536), Point(0, 0, 65536), axis, angle, INT32_MAX, INT32_MAX);
    // The sum has to be formed in 64 bits: 4294967294 % 21600 = 1694.
    EXPECT_EQ(angle, int32_t((2 * int64_t(INT32_MAX)) % 21600));
    CombineAxisAngle(Point(0, 0, 4096), Point(0, 0, -4096), axis, angle, INT32_MIN, INT32_MAX);
    // The remainder keeps the sign of the sum, so this one is -1695.
    EXPECT_EQ(angle, int32_t((int64_t(INT32_MIN) - INT32_MAX) % 21600));
}

TEST(AxisAngle, CombineGeneralRotations)
{
    Point axis;
    int32_t angle = 0;
    CombineAxisAngle(Point(4096, 0, 0), Point(0, 4096, 0), axis, angle, 5400, 5400);
    // Quarter turns about x and y make a third of a turn, 7200 arc-minutes, about a diagonal with
    // parts of 4096 / sqrt(3), about 2364. Negating both axis and angle gives the same rotation,
    // so their signs belong together.
    ExpectNear(axis, Point(-2364, -2364, 2364), 1);
    EXPECT_NEAR(angle, -7200, 1);
    // Two quarter turns about x make a half turn about x.
    CombineAxisAngle(Point(4096, 0, 0), Point(4096, 0, 0), axis, angle, 5400, 5400);
    ExpectNear(axis, Point(4096, 0, 0), 8);
    // Half a turn forwards or backwards ends in the same place, so either sign is accepted.
    EXPECT_NEAR(std::abs(angle), 10800, 2);
    // The degree version takes the angles first and the axes last; -7200 / 60 = -120.
    CombineAxisAngleDeg(90, 90, axis, angle, Point(4096, 0, 0), Point(0, 4096, 0));
    EXPECT_EQ(angle, -120);
    // Degrees whose arc-minutes pass the integers turn as far as the same direction within one turn.
    CombineAxisAngleDeg(INT32_MAX, 0, axis, angle, Point(0, 0, 4096), Point(0, 0, 4096));
    // INT32_MAX * 60 doesn't fit in 32 bits; the expected remainder is 127 degrees.
    EXPECT_EQ(angle, INT32_MAX % 360);
    PackedAxisAngle out{};
    CombinePackedAxisAngle(out, PackedAxisAngle{0, 4096, 0, 5400}, PackedAxisAngle{4096, 0, 0, 5400});
    EXPECT_NEAR(out.x, -2364, 1);
    EXPECT_NEAR(out.angle, -7200, 1);
}

// An axis without a direction turns nothing: the other rotation is the result, packed or not.
TEST(AxisAngle, AZeroAxisLeavesTheOtherRotation)
{
    // The tilted axis is not 4096 long and must come back unscaled, while its angle is still
    // reduced to one turn.
    const Point none(0, 0, 0), tilted(1000, -2000, 3000);
    struct Case {
        Point axis1;
        int32_t angle1;
        Point axis2;
        int32_t angle2;
        Point axis;
        int32_t angle;
    } cases[] = {
        {none, 5400, tilted, 1200, tilted, 1200},
        {tilted, 1200, none, 5400, tilted, 1200},
        {tilted, 21600 + 1200, none, 90, tilted, 1200},
        {none, 5400, none, 300, Point(0, 0, 4096), 0},
    };
    for (const Case& c : cases) {
        Point axis;
        int32_t angle = 0;
        CombineAxisAngle(c.axis1, c.axis2, axis, angle, c.angle1, c.angle2);
        EXPECT_EQ(axis, c.axis) << testing::PrintToString(c.axis1) << " " << testing::PrintToString(c.axis2);
        EXPECT_EQ(angle, c.angle) << testing::PrintToString(c.axis1) << " " << testing::PrintToString(c.axis2);
    }
    PackedAxisAngle out{};
    CombinePackedAxisAngle(out, PackedAxisAngle{0, 0, 0, 5400}, PackedAxisAngle{0, 4096, 0, 1200});
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 4096);
    EXPECT_EQ(out.z, 0);
    EXPECT_EQ(out.angle, 1200);
}

TEST(AxisAngle, RotatePoints)
{
    Point out;
    // The two floats are the sine and cosine of the angle, so 1 and 0 mean a quarter turn, which
    // takes +x to +y about +z.
    RotateAroundAxis(Point(0, 0, 4096), 1.0f, 0.0f, out, Point(100, 0, 7));
    EXPECT_EQ(out, Point(0, 100, 7));
    RotateAroundAxis(Point(0, 0, -4096), 1.0f, 0.0f, out, Point(100, 0, 7));
    EXPECT_EQ(out, Point(0, -100, 7));
    RotateAroundAxis(Point(4096, 0, 0), 1.0f, 0.0f, out, Point(0, 100, 0));
    ExpectNear(out, Point(0, 0, 100), 1);
    // The degree call takes the point before the axis; the arc-minute call below takes the axis
    // first.
    RotateAroundAxisDeg(out, 90, Point(100, 0, 7), Point(0, 0, 4096));
    EXPECT_EQ(out, Point(0, 100, 7));
    RotateAroundAxisMin(out, Point(0, 4096, 0), Point(0, 0, 1000), 5400);
    ExpectNear(out, Point(1000, 0, 0), 2);
}

// Coordinates at the ends of the range turn without a float's rounding, and a turn that carries one
// past them says so, stopping it at the end it passed.
TEST(AxisAngle, RotationsAtTheEndsOfTheRange)
{
    Point out;
    // A float would round INT32_MAX up to 2147483648, so even a zero turn shows whether the
    // coordinates stay exact.
    EXPECT_TRUE(RotateAroundAxisDeg(out, 0, Point(INT32_MAX, INT32_MIN, 5), Point(0, 0, 4096)));
    EXPECT_EQ(out, Point(INT32_MAX, INT32_MIN, 5));
    // y starts at -INT32_MAX because the negation of INT32_MIN doesn't fit in 32 bits.
    EXPECT_TRUE(RotateAroundAxisDeg(out, 180, Point(INT32_MAX, -INT32_MAX, 5), Point(0, 0, 4096)));
    EXPECT_EQ(out, Point(-INT32_MAX, INT32_MAX, 5));
    // (2e9, 2e9) turned by 45 degrees lies 2.83e9 along y.
    EXPECT_FALSE(RotateAroundAxisDeg(out, 45, Point(2000000000, 2000000000, 0), Point(0, 0, 4096)));
    EXPECT_EQ(out.y, INT32_MAX);
    // About x, the same overflow lands in z.
    EXPECT_FALSE(RotateAroundAxisDeg(out, 45, Point(0, 2000000000, 2000000000), Point(4096, 0, 0)));
}

TEST(AxisAngle, InterpolationAndAngles)
{
    Point out;
    // The weight is out of 4096 and belongs to the first direction: 2048 gives the middle, 4096 *
    // cos 45 = 2896, and 0 gives the second direction.
    GetRotationBetween(Point(4096, 0, 0), Point(0, 4096, 0), out, 2048);
    ExpectNear(out, Point(2896, 2896, 0), 8);
    GetRotationBetween(Point(4096, 0, 0), Point(0, 4096, 0), out, 0);
    ExpectNear(out, Point(0, 4096, 0), 1);
    GetRotationBetween(Point(0, 0, 0), Point(0, 4096, 0), out, 1000);
    EXPECT_EQ(out, Point(0, 4096, 0));
    GetRotationBetween(Point(4096, 0, 0), Point(4096, 0, 0), out, 1000);
    ExpectNear(out, Point(4096, 0, 0), 2); // the fast inverse root leaves a small angle

    EXPECT_EQ(AngleBetween(Point(100, 0, 0), Point(0, 100, 0), false), 90);
    // One missing height makes the comparison flat; counting the 5 would give about 177 degrees.
    EXPECT_EQ(AngleBetween(Point(100, 0, NH), Point(-100, 0, 5), false), 180);
    EXPECT_EQ(AngleBetween(Point(100, 0, 0), Point(0, 0, 100), false), 90);
    // The last argument drops the heights, which would otherwise make this 45.
    EXPECT_EQ(AngleBetween(Point(100, 0, 0), Point(100, 0, 100), true), 0);
    EXPECT_EQ(AngleBetween(Point(100000, 0, 0), Point(-100000, 0, 0), false), 180); // beyond 32-bit products
    // Each product is 2^62, so their sum is 2^63, one more than a signed 64-bit integer holds.
    for (const bool flat : {false, true}) // a dot product beyond 64 bits
        EXPECT_EQ(AngleBetween(Point(INT32_MIN, INT32_MIN, 0), Point(INT32_MIN, INT32_MIN, 0), flat), 0) << flat;
    EXPECT_EQ(AngleBetween(Point(0, 0, 0), Point(1, 0, 0), false), 0);
    // Vectors longer than the largest integer keep their lengths.
    struct Long {
        Point p, q;
        bool flat;
        int32_t degrees;
    } longs[] = {
        {Point(2000000000, 2000000000, NH), Point(2000000000, 0, NH), false, 45},
        {Point(2000000000, 2000000000, 0), Point(2000000000, 0, 0), true, 45},
        {Point(INT32_MIN, INT32_MIN, INT32_MIN), Point(INT32_MIN, INT32_MIN, 0), false, 35},
        {Point(INT32_MAX, INT32_MAX, INT32_MAX), Point(INT32_MIN, INT32_MIN, INT32_MIN), false, 180},
        {Point(1, 1, NH), Point(1, 0, NH), false, 45},
        {Point(3, 4, 0), Point(4, 3, 0), true, 16},
        {Point(-2000000000, 2000000000, NH), Point(1, 0, NH), false, 135},
    };
    // Expected values are whole degrees: (3, 4) and (4, 3) have a cosine of 24 / 25, which is
    // 16.26 degrees and reads 16.
    for (const Long& c : longs)
        EXPECT_EQ(AngleBetween(c.p, c.q, c.flat), c.degrees) << testing::PrintToString(c.p) << " " << testing::PrintToString(c.q);

    Vec3ToUnitFixed(VecF{3, 0, 4}, out);
    // (3, 0, 4) has length 5, so x is 0.6 * 4096 = 2457.6 and z is 0.8 * 4096 = 3276.8, fractions
    // dropped.
    ExpectNear(out, Point(2457, 0, 3276), 8);
}
