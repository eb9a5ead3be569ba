#include <gtest/gtest.h>

#include <random>

#include "KSL/math/crGeom2D.h"
#include "KSL/math/crLerpRange.h"
#include "KSL/math/crPoly2D.h"

// Cross-checks of the operations that promise exact integer results against straightforward
// 128-bit references over seeded random realm-sized inputs.
using namespace KSL;

namespace {

using Wide = __int128;

std::mt19937 g_rng(20261212);

int32_t Coord()
{
    // Mostly realm-sized coordinates, sometimes the whole 32-bit range.
    if (g_rng() % 8 == 0)
        return static_cast<int32_t>(g_rng());
    return static_cast<int32_t>(g_rng() % 1000001) - 500000;
}

Point RandomPoint()
{
    return Point(Coord(), Coord());
}

} // namespace

TEST(Exactness, LineCrossingsTruncateTheExactQuotient)
{
    for (int i = 0; i < 100000; ++i) {
        Point p1(Coord() / 2, Coord() / 2), p2(Coord() / 2, Coord() / 2), p3(Coord() / 2, Coord() / 2),
            p4(Coord() / 2, Coord() / 2);
        if (std::abs(p1.x) > 500000 || std::abs(p2.x) > 500000 || std::abs(p3.x) > 500000 || std::abs(p4.x) > 500000 ||
            std::abs(p1.y) > 500000 || std::abs(p2.y) > 500000 || std::abs(p3.y) > 500000 || std::abs(p4.y) > 500000)
            continue; // the 64-bit products are exact for realm coordinates
        Wide d1x = Wide(p1.x) - p2.x, d1y = Wide(p1.y) - p2.y, d2x = Wide(p3.x) - p4.x, d2y = Wide(p3.y) - p4.y;
        Wide den = d1x * d2y - d1y * d2x;
        Point out;
        bool crossed = IntersectLines2D(p1, p2, p3, p4, out);
        if (den == 0) {
            ASSERT_FALSE(crossed);
            continue;
        }
        // Nearly parallel lines cross beyond the 32-bit range: no crossing a caller could hold.
        Wide c1 = Wide(p1.x) * p2.y - Wide(p1.y) * p2.x, c2 = Wide(p3.x) * p4.y - Wide(p3.y) * p4.x;
        Wide x = (c1 * d2x - c2 * d1x) / den, y = (c1 * d2y - c2 * d1y) / den;
        ASSERT_EQ(crossed, x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX);
        if (!crossed)
            continue;
        ASSERT_EQ(out.x, static_cast<int32_t>(x));
        ASSERT_EQ(out.y, static_cast<int32_t>(y));
    }
}

TEST(Exactness, CircleContainment)
{
    for (int i = 0; i < 200000; ++i) {
        Point c = RandomPoint(), p = RandomPoint();
        int32_t r = static_cast<int32_t>(g_rng() % 200000);
        Wide dx = Wide(p.x) - c.x, dy = Wide(p.y) - c.y; // the true distance, whatever the coordinates
        bool expected = dx * dx + dy * dy <= Wide(r) * r;
        ASSERT_EQ(Circle::ContainsPoint2D(p, Circle{c, r}), expected);
    }
}

TEST(Exactness, PointInConvexPolygonUsesExactSides)
{
    for (int i = 0; i < 50000; ++i) {
        Point tri[3] = {RandomPoint(), RandomPoint(), RandomPoint()};
        Point p = RandomPoint();
        bool nonNegative = true, negative = true;
        for (int e = 0; e < 3; ++e) {
            const Point& prev = tri[(e + 2) % 3];
            const Point& cur = tri[e];
            Wide s = (Wide(p.y) - prev.y) * (Wide(cur.x) - prev.x) - (Wide(p.x) - prev.x) * (Wide(cur.y) - prev.y);
            (s >= 0 ? negative : nonNegative) = false;
        }
        ASSERT_EQ(IsPointInsidePoly2D(3, tri, p), nonNegative || negative);
    }
}

TEST(Exactness, LerpRangeMatchesAWideReference)
{
    for (int i = 0; i < 200000; ++i) {
        LerpRange r{static_cast<int32_t>(g_rng()), static_cast<int32_t>(g_rng()), Coord(), Coord()};
        int32_t input = Coord();
        if (r.input0 == r.input1)
            continue;
        int32_t clamped = input < r.input0 ? r.input0 : (input > r.input1 ? r.input1 : input);
        // The exact differences: across the whole range they pass 32 bits and must not wrap.
        Wide span = Wide(r.value1) - r.value0, inputs = Wide(r.input1) - r.input0;
        Wide expected = (Wide(clamped) - r.input0) * span / inputs;
        ASSERT_EQ(LerpRange::Eval(r, input), static_cast<int32_t>(r.value0 + expected));
    }
}
