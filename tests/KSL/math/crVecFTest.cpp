/*
 * Checks the float vector, plane, triangle, box and sphere helpers against values worked out by
 * hand, and the point-to-triangle distance also against a calculation in doubles. The helpers
 * return their results through out parameters that the tests reuse from call to call, so each
 * check has to follow the call that filled its variable. ExpectVec compares the components with a
 * small absolute tolerance, while return codes are compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "KSL/math/crVecF.h"

using namespace KSL;

namespace {

void ExpectVec(const VecF& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Double-precision reference: the nearest of the plane projection (when inside) and the three edges.
double ReferenceTriangleDistance2(const VecF& pf, const VecF& af, const VecF& bf, const VecF& cf)
{
    struct V {
        double x, y, z;
    };
    auto v = [](const VecF& f) { return V{f.x, f.y, f.z}; };
    auto sub = [](V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    V p = v(pf), a = v(af), b = v(bf), c = v(cf);
    auto segment = [&](V s, V e) {
        V d = sub(e, s);
        // The unclamped value is where p projects on the line through s and e; clamping moves a
        // projection beyond an end back to that end. s and e must differ, or this divides by zero.
        double t = std::clamp(dot(sub(p, s), d) / dot(d, d), 0.0, 1.0);
        V q{s.x + d.x * t, s.y + d.y * t, s.z + d.z * t};
        return dot(sub(p, q), sub(p, q));
    };
    double best = std::min({segment(a, b), segment(b, c), segment(c, a)});
    V n = cross(sub(b, a), sub(c, a));
    // n is not normalised, so k is the signed distance over the length of n, and n * k is the full
    // offset from the plane. For a triangle without area this is 0 / 0; the NaN makes the
    // comparisons below false and the edge distance stands.
    double k = dot(sub(p, a), n) / dot(n, n);
    V q{p.x - n.x * k, p.y - n.y * k, p.z - n.z * k};
    // q is inside when it lies on the inner side of all three edges. Either winding works, because
    // n comes from the same vertex order as the edges.
    bool inside = dot(cross(sub(b, a), sub(q, a)), n) >= 0 && dot(cross(sub(c, b), sub(q, b)), n) >= 0 &&
                  dot(cross(sub(a, c), sub(q, c)), n) >= 0;
    if (inside)
        best = std::min(best, dot(sub(p, q), sub(p, q)));
    return best;
}

} // namespace

TEST(VecF, ProductsPlanesAndProjections)
{
    VecF out;
    CrossF({1, 0, 0}, {0, 1, 0}, out);
    ExpectVec(out, 0, 0, 1);
    EXPECT_FLOAT_EQ(DotF({1, 2, 3}, {4, 5, 6}), 32);
    PlaneF plane{{0, 0, 2}, {0, 0, 1}};
    // The constant is minus normal times point: -(1 * 2) = -2.
    EXPECT_FLOAT_EQ(PlaneConstF(plane), -2);
    ProjectPointOnPlaneF(plane, {3, 4, 7}, out);
    ExpectVec(out, 3, 4, 2);
    float t = 0;
    ProjectPointOnLineF({0, 0, 0}, {10, 0, 0}, {3, 5, 1}, out, t);
    // (3, 5, 1) projected on the 10 long line gives 30 / 100 = 0.3.
    EXPECT_FLOAT_EQ(t, 0.3f);
    ExpectVec(out, 3, 0, 0);
    EXPECT_TRUE(IntersectSegmentPlaneF(plane, {0, 0, 0}, {0, 0, 4}, t, out));
    EXPECT_FLOAT_EQ(t, 0.5f);
    ExpectVec(out, 0, 0, 2);
    // Both ends lie above z = 2. B is 2 above the plane and the segment climbs 1, so t is 2 / 1,
    // outside the range 0 to 1.
    EXPECT_FALSE(IntersectSegmentPlaneF(plane, {0, 0, 3}, {0, 0, 4}, t, out));
    EXPECT_FLOAT_EQ(t, 2.0f); // measured from B, stored also on a miss
    PlaneF tri;
    // (b - a) x (c - a) would be (0, 0, -1) here. Expecting +z pins the opposite winding: vertices
    // that run clockwise seen from +z face +z.
    PlaneFromTriangleF({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, tri);
    ExpectVec(tri.normal, 0, 0, 1);
}

TEST(VecF, Triangles)
{
    VecF v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 10, 0};
    EXPECT_TRUE(PointInTriangleF(v0, v0, v1, v2));
    EXPECT_TRUE(PointInTriangleF({2, 2, 0}, v0, v1, v2));
    // The long edge is x + y = 10, so this point lies exactly on it and counts as inside; (6, 6)
    // sums to 12 and is out.
    EXPECT_TRUE(PointInTriangleF({5, 5, 0}, v0, v1, v2));
    EXPECT_FALSE(PointInTriangleF({6, 6, 0}, v0, v1, v2));
    const VecF triangle[3] = {v0, v1, v2};
    VecF hit;
    EXPECT_TRUE(SegmentIntersectsTriangleF({2, 2, 5}, {2, 2, -5}, triangle, hit));
    ExpectVec(hit, 2, 2, 0);
    EXPECT_FALSE(SegmentIntersectsTriangleF({8, 8, 5}, {8, 8, -5}, triangle, hit));
    EXPECT_FALSE(SegmentIntersectsTriangleF({2, 2, 5}, {3, 3, 5}, triangle, hit)); // parallel
    EXPECT_FLOAT_EQ(DistPointTriangleSquaredF({2, 2, 3}, v0, v1, v2), 9);
    // The nearest point is the corner v0, so the result is 9 + 16 = 25. The case before it has its
    // nearest point in the interior, 3 straight below: 9.
    EXPECT_FLOAT_EQ(DistPointTriangleSquaredF({-3, -4, 0}, v0, v1, v2), 25);
    EXPECT_FLOAT_EQ(DistPointTriangleSquaredF({2, 2, 0}, v0, v1, v2), 0);
}

// A segment through the edge two triangles share meets one of them, although its crossing, worked
// out in floats, lies a hair off their plane.
TEST(VecF, ASegmentThroughASharedEdgeMeetsTheTriangles)
{
    // The shared edge lies on x = 0, z = 0, and both triangles lie in the plane x = 0, one on each
    // side of the edge.
    const VecF a{0, 1500, 0}, b{0, 1700, 0};
    const VecF above[3] = {a, b, {0, 1700, 300}}, below[3] = {a, b, {0, 1500, -300}};
    const VecF from{-2435, 3457, 0}, to{2425, -359, 0};
    VecF hit;
    EXPECT_TRUE(SegmentIntersectsTriangleF(from, to, above, hit) || SegmentIntersectsTriangleF(from, to, below, hit));
    // x = 0 comes 2435 / 4860 of the way along, so y = 3457 - 3816 * 2435 / 4860 = 1545.07. The ||
    // stops at the first triangle met, so hit is what that call stored.
    EXPECT_NEAR(hit.y, 1545.07f, 0.01f);
    // Off the edge the test stays as sharp as before.
    EXPECT_FALSE(PointInTriangleF({0.001f, 1499, 0}, above[0], above[1], above[2]));
    EXPECT_FALSE(PointInTriangleF({0.001f, 1600, -1}, above[0], above[1], above[2]));
}

TEST(VecF, TriangleDistanceMatchesADoubleReference)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < 20000; ++i) {
        VecF p{u(rng), u(rng), u(rng)}, a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
        double expected = ReferenceTriangleDistance2(p, a, b, c);
        // The tolerance is absolute near zero and relative for large values: 0.001 at 0, about 0.1
        // at 100. i names the failing sample.
        ASSERT_NEAR(DistPointTriangleSquaredF(p, a, b, c), expected, 1e-3 * (1 + expected)) << i;
    }
}

TEST(VecF, RayAgainstBox)
{
    BoxF box{{-1, -1, -1}, {1, 1, 1}};
    VecF out;
    EXPECT_EQ(RayIntersectsAABB({0, 0, 5}, {0, 0, -1}, out, box), 0);
    ExpectVec(out, 0, 0, 1);
    // From inside the box the code is 0 as well, and out is the point where the ray leaves.
    EXPECT_EQ(RayIntersectsAABB({0, 0, 0}, {1, 0, 0}, out, box), 0);
    ExpectVec(out, 1, 0, 0);
    EXPECT_EQ(RayIntersectsAABB({5, 0, 0}, {0, 1, 0}, out, box), -1);
    EXPECT_EQ(RayIntersectsAABB({0, 0, 5}, {0, 0, 1}, out, box), -1);
    EXPECT_EQ(RayIntersectsAABB({-5, 0.5f, 0}, {1, 0, 0}, out, box), 0);
    ExpectVec(out, -1, 0.5f, 0);
}

TEST(VecF, RayAgainstSphere)
{
    SphereF sphere{{0, 0, 0}, 2};
    VecF out;
    // Codes expected below: 0 for a ray entering from outside, 1 for an origin inside, with out at
    // the exit, 2 for a ray that just touches, and -1 for a miss.
    EXPECT_EQ(RayIntersectsSphere({0, 0, 10}, {0, 0, -1}, out, sphere), 0);
    ExpectVec(out, 0, 0, 2);
    EXPECT_EQ(RayIntersectsSphere({0, 0, 0}, {0, 0, -1}, out, sphere), 1);
    ExpectVec(out, 0, 0, -2);
    EXPECT_EQ(RayIntersectsSphere({2, 0, 10}, {0, 0, -1}, out, sphere), 2);
    ExpectVec(out, 2, 0, 0);
    EXPECT_EQ(RayIntersectsSphere({5, 0, 10}, {0, 0, -1}, out, sphere), -1);
    EXPECT_EQ(RayIntersectsSphere({0, 0, 10}, {0, 0, 1}, out, sphere), -1);

    EXPECT_EQ(TestRaySphere({0, 0, 10}, {0, 0, 1}, sphere), -1);
    EXPECT_EQ(TestRaySphere({0, 0, 10}, {0, 0, -1}, sphere), 0);
    EXPECT_EQ(TestRaySphere({0, 0, 1}, {0, 0, 1}, sphere), 1);
    EXPECT_EQ(TestRaySphere({2, 0, 10}, {0, 0, -1}, sphere), 2);

    // A ray without a direction reaches nothing beyond its origin: a miss from outside, inside from
    // within, whatever its distance from the sphere.
    const SphereF far{{0, 0, 0}, 100};
    // The origins are far away, only half a unit outside, and so far that the squared distance,
    // 1.3e15, is past the whole numbers a float holds exactly.
    for (const VecF origin : {VecF{4000, 0, 0}, VecF{0, 0, 100.5f}, VecF{-3e7f, 2e7f, 1}}) {
        EXPECT_EQ(TestRaySphere(origin, {0, 0, 0}, far), -1) << origin.x;
        EXPECT_EQ(RayIntersectsSphere(origin, {0, 0, 0}, out, far), -1) << origin.x;
    }
    EXPECT_EQ(TestRaySphere({10, 0, 0}, {0, 0, 0}, far), 1);
    EXPECT_EQ(RayIntersectsSphere({10, 0, 0}, {0, 0, 0}, out, far), 1);
    ExpectVec(out, 10, 0, 0);
}

TEST(VecF, SmallHelpers)
{
    VecF v{3, 4, 0};
    EXPECT_FLOAT_EQ(Vec3Normalize(v), 5);
    ExpectVec(v, 0.6f, 0.8f, 0);
    VecF tiny{0.000001f, 0, 0};
    // A length this small counts as zero: the vector is cleared instead of being divided by it.
    EXPECT_EQ(Vec3Normalize(tiny), 0);
    ExpectVec(tiny, 0, 0, 0);
    // When the bounds are crossed the lower one wins.
    EXPECT_EQ(ClampF(5, 10, 0), 10);
    EXPECT_EQ(ClampF(5, 0, 3), 3);
    EXPECT_EQ(ClampF(-1, 0, 3), 0);
    EXPECT_EQ(FloorF(-1.5f), -2);
    VecF t;
    TruncVec3F({1.7f, -1.7f, -0.2f}, t);
    ExpectVec(t, 1, -1, 0);
    // ExpectVec cannot tell -0 from +0, so the sign is checked apart.
    EXPECT_TRUE(std::signbit(t.z));
    // Through 32-bit integers (so -0.2 gives +0); a value past them is whole already and kept, where
    // the processor's conversion gave -2^31 for it and for NaN.
    const float four[4] = {1.9f, -0.2f, 3e9f, std::nanf("")};
    float out4[4];
    TruncVec4F(four, out4);
    EXPECT_EQ(out4[0], 1);
    EXPECT_EQ(out4[1], 0);
    EXPECT_FALSE(std::signbit(out4[1]));
    EXPECT_EQ(out4[2], 3e9f);
    EXPECT_TRUE(std::isnan(out4[3]));
    Matrix4F m{};
    m.m[0][1] = 1;  // x -> y
    m.m[1][0] = -1; // y -> -x
    m.m[2][2] = 2;
    m.m[3][0] = 100; // translation is ignored
    // Vectors are rows: x = 2 * -1 = -2, y = 1 * 1 = 1, z = 3 * 2 = 6.
    Vec3TransformNormal(m, {1, 2, 3}, t);
    ExpectVec(t, -2, 1, 6);
    EXPECT_EQ(KR::Square(-3), 9);
    KR::GameToRenderPos(Point(150, -200, 50), t);
    ExpectVec(t, 1.5f, -2, 0.5f);
}
