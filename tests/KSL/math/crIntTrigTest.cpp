#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "KSL/math/crIntTrig.h"
#include "KSL/math/crPoint.h"

using namespace KSL;

namespace {

uint32_t ReferenceSqrt(uint64_t n)
{
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return static_cast<uint32_t>(r);
}

} // namespace

TEST(IntTrig, ISqrtTable)
{
    const struct {
        uint32_t n, root;
    } cases[] = {
        {0, 0},
        {1, 1},
        {255, 15},
        {256, 16},
        {65535, 255},
        {65536, 256},
        {0xFFFE0000u, 65534},
        {0xFFFE0001u, 65535},
        {0xFFFFFFFFu, 65535},
    };
    for (auto c : cases)
        EXPECT_EQ(ISqrt(c.n), c.root) << c.n;
}

TEST(IntTrig, ISqrtIsExactAroundEverySquareAndAtRandom)
{
    for (uint64_t k = 0; k <= 65535; ++k) {
        uint64_t sq = k * k;
        ASSERT_EQ(ISqrt(static_cast<uint32_t>(sq)), k);
        if (sq > 0) {
            ASSERT_EQ(ISqrt(static_cast<uint32_t>(sq - 1)), k - 1);
        }
        if (sq + 2 * k < 0xFFFFFFFFull) {
            ASSERT_EQ(ISqrt(static_cast<uint32_t>(sq + 2 * k)), k);
        }
    }
    std::mt19937 rng(1234);
    for (int i = 0; i < 1000000; ++i) {
        uint32_t n = rng() >> (rng() % 32);
        ASSERT_EQ(ISqrt(n), ReferenceSqrt(n)) << n;
    }
}

TEST(IntTrig, ISqrt64ShiftsAboveTwoToThe32)
{
    EXPECT_EQ(ISqrt64(1ull << 32), 65536u);
    EXPECT_EQ(ISqrt64((1ull << 40) + 1), 1u << 20);
    EXPECT_EQ(ISqrt64(0xFFFFFFFFull), 65535u);
    std::mt19937_64 rng(99);
    for (int i = 0; i < 100000; ++i) {
        uint64_t n = rng() >> (rng() % 64);
        uint32_t exact = ReferenceSqrt(n);
        uint32_t got = ISqrt64(n);
        int k = 0;
        for (uint64_t m = n; (m >> 32) != 0; m >>= 2)
            ++k;
        ASSERT_LE(got, exact);
        ASSERT_LE(exact - got, (1u << k) - 1) << n;
    }
}

TEST(IntTrig, SinCosDegQuadrants)
{
    const struct {
        int32_t angle, sine, cosine;
    } cases[] = {
        {0, 0, 4096},     {1, 71, 4095},      {2, 143, 4093},    {30, 2048, 3547},   {45, 2896, 2896},
        {60, 3547, 2048}, {88, 4094, 127},    {89, 4095, 90},    {90, 4096, 0},      {-90, -4096, 0},
        {450, 4096, 0},   {135, 2896, -2896}, {181, -71, -4095}, {315, -2896, 2896}, {-1, -71, 4095},
    };
    for (auto c : cases) {
        int32_t s = 0, co = 0;
        SinCosDeg(c.angle, s, co);
        EXPECT_EQ(s, c.sine) << c.angle;
        EXPECT_EQ(co, c.cosine) << c.angle;
        EXPECT_EQ(SinDeg(c.angle), c.sine) << c.angle;
    }
    EXPECT_EQ(CosDeg(89), 71);
    EXPECT_EQ(CosDeg(0), 4096);
}

TEST(IntTrig, FloatTableKeepsItsSixDecimalValues)
{
    float s, c;
    SinCosDegF(63, s, c);
    EXPECT_FLOAT_EQ(c, 0.453991f);
    SinCosDegF(88, s, c);
    EXPECT_FLOAT_EQ(c, 0.034900f);
    SinCosDegF(1, s, c);
    EXPECT_FLOAT_EQ(s, 0.017452f);
    EXPECT_FLOAT_EQ(c, 0.999848f);
    SinCosDegF(45, s, c);
    EXPECT_FLOAT_EQ(s, 0.707107f);
    SinCosDegF(270, s, c);
    EXPECT_FLOAT_EQ(s, -1.0f);
    EXPECT_FLOAT_EQ(c, 0.0f);
    EXPECT_FLOAT_EQ(CosDegF(0), 1.0f);
    SinCosDegFRound(0.5f, s, c); // ties go to even: 0 degrees
    EXPECT_FLOAT_EQ(s, 0.0f);
    SinCosDegFRound(1.5f, s, c);
    EXPECT_FLOAT_EQ(s, SinDegF(2));
}

// The quarter turn a cosine adds must not carry an angle near the limits past them: 2^31 - 1 degrees
// is 127 degrees on, and -2^31 is 232.
TEST(IntTrig, CosinesNearTheIntegerLimitsAreThoseOfTheReducedAngle)
{
    const struct {
        int32_t angle, reduced;
    } cases[] = {{INT32_MAX, 127}, {INT32_MAX - 89, 38}, {INT32_MIN, 232}, {INT32_MIN + 1, 233}};
    for (const auto& c : cases) {
        EXPECT_EQ(CosDeg(c.angle), CosDeg(c.reduced)) << c.angle;
        EXPECT_EQ(CosDegF(c.angle), CosDegF(c.reduced)) << c.angle;
    }
}

TEST(IntTrig, IntAtan2Directions)
{
    const struct {
        int32_t y, x, minutes;
    } cases[] = {
        {0, 0, 0},    {0, 5, 0},      {0, -5, 10800}, {-1, -10000, -10800},
        {1, 1, 2700}, {-7, 0, -5400}, {7, 0, 5400},   {1, 2, 1594},
    };
    for (auto c : cases)
        EXPECT_EQ(IntAtan2(c.y, c.x), c.minutes) << c.y << "," << c.x;
    EXPECT_EQ(IntAtanRatio(0), 0);
    EXPECT_EQ(IntAtanRatio(4096), 2700);
    EXPECT_EQ(IntAtanRatio(2048), 1594);
    EXPECT_EQ(IntAtanRatio(32), 27);     // table row 1
    EXPECT_EQ(IntAtanRatio(64), 54);     // table row 2
    EXPECT_EQ(IntAtanRatio(4064), 2687); // table row 127
    EXPECT_EQ(IntAtanRatio(16), 13);     // (27 * 16 + 15) / 32
}

TEST(IntTrig, IntAtan2StaysWithinAnArcMinuteOfTheTrueAngleAlsoForLongVectors)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        int32_t x = static_cast<int32_t>(rng());
        int32_t y = static_cast<int32_t>(rng());
        if (i % 2) {
            x >>= rng() % 31;
            y >>= rng() % 31;
        }
        if (x == 0 && y == 0)
            continue;
        double exact = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 10800.0 / M_PI;
        ASSERT_NEAR(IntAtan2(y, x), exact, 1.6) << y << "," << x;
    }
}

TEST(IntTrig, AngleDiffTakesTheShorterWay)
{
    EXPECT_EQ(AngleDiff(Point(1, 0), Point(-1, 0)), 180);
    EXPECT_EQ(AngleDiff(Point(-1, 0), Point(1, 0)), 180);
    EXPECT_EQ(AngleDiff(Point(0, 1), Point(1, 0)), -90);
    EXPECT_EQ(AngleDiff(Point(1, -1), Point(1, 1)), 90);
    EXPECT_EQ(AngleDiff(Point(-1, 1), Point(-1, -1)), 90);
}

TEST(IntTrig, ArcSinDegFindsTheNearestTableSine)
{
    const struct {
        int32_t s, deg;
    } cases[] = {
        {0, 0},       {2048, 30},       {-4096, -90},    {5000, 90}, {4095, 89}, {71, 1},
        {-2896, -45}, {INT32_MIN, -90}, {INT32_MAX, 90}, {35, 0},    {36, 1},
    };
    for (auto c : cases)
        EXPECT_EQ(ArcSinDeg(c.s), c.deg) << c.s;
    for (int d = -90; d <= 90; ++d)
        ASSERT_EQ(ArcSinDeg(SinDeg(d)), d);
}

TEST(IntTrig, DoubleArctangentMatchesTheLibraryClosely)
{
    // The fixed series stop at degree 19: about 1e-7 at the ends of their ranges.
    for (double x = -20; x <= 20; x += 0.0137)
        ASSERT_NEAR(Atan(x), std::atan(x), 2e-7) << x;
    EXPECT_EQ(Atan2(1e-9, -1e-9), 0.0);
    EXPECT_DOUBLE_EQ(Atan2(0, -1), M_PI);
    EXPECT_NEAR(Atan2(-1, -1), -3 * M_PI / 4, 1e-12);
    EXPECT_NEAR(Atan2(1, 0), M_PI / 2, 1e-12);
    EXPECT_DOUBLE_EQ(Asin(-2), -M_PI / 2);
    EXPECT_DOUBLE_EQ(Asin(1), M_PI / 2);
    EXPECT_NEAR(Asin(0.5), M_PI / 6, 1e-9);
    EXPECT_NEAR(Acos(0.5), M_PI / 3, 1e-9);
}

TEST(IntTrig, FloatHelpers)
{
    EXPECT_EQ(NormalizeAngleDegF(-180.0f), 180.0f);
    EXPECT_EQ(NormalizeAngleDegF(540.0f), 180.0f);
    EXPECT_EQ(NormalizeAngleDegF(-190.0f), 170.0f);
    EXPECT_NEAR(NormalizeAngleDegF(1e12f), std::fmod(1e12f, 360.0f), 1e-3); // ends, no endless loop
    EXPECT_NEAR(InvSqrtFast(4.0f), 0.5f, 0.001f);
    EXPECT_NEAR(KR::RadToDeg(static_cast<float>(M_PI)), 180.0, 1e-4);
}
