// The shadow map's fit: bodies clipped by planes, interior points dropped, the trapezoid around the
// points and its map onto the square, and the caster planes around them.
#include "KR/scene/shadows/krShadowFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KR;

namespace {

// Multiplies the row vector (x, y, 0, 1) by the matrix and divides by w, so the matrix row for z
// is left out. The divide is what lets a trapezoid become a square; w must not be 0.
LightPoint Project(const Matrix4& m, LightPoint p)
{
    const float x = p.x * m.m[0] + p.y * m.m[4] + m.m[12];
    const float y = p.x * m.m[1] + p.y * m.m[5] + m.m[13];
    const float w = p.x * m.m[3] + p.y * m.m[7] + m.m[15];
    return {x / w, y / w};
}

// Zero or more means the point lies on the side the plane keeps. For the plane (-1, 0, 0, 0.5), x
// = 0 gives 0.5 and x = 1 gives -0.5.
float Side(const ShadowPlane& plane, const ShadowPoint& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

} // namespace

TEST(ShadowFit, BodiesLoseWhatLiesOutsideTheirPlanes)
{
    EdgeBody box = EdgeBody::FromBox({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(box.edgeCount, 12);
    const ShadowPlane left = {-1, 0, 0, 0.5f}; // x below 0.5
    ASSERT_TRUE(box.ClipByPlane(left));
    std::vector<ShadowPoint> points;
    box.AppendPoints(points, 1000);
    ASSERT_EQ(points.size(), 8u) << "four corners kept, four cut points made";
    for (const ShadowPoint& p : points)
        EXPECT_LE(p.x, 0.5f + 1e-5f);
    // The eight points already there and eight more would fit under 50, so the limit is not held
    // against the points this body really has.
    box.AppendPoints(points, 50);
    EXPECT_EQ(points.size(), 8u) << "no room for a whole body";

    const ShadowPlane beyond = {1, 0, 0, -2}; // x above 2
    EXPECT_FALSE(box.ClipByPlane(beyond));
    EXPECT_EQ(box.edgeCount, 0);

    // At 0.005 high the box counts as flat and is built from four edges instead of twelve.
    EdgeBody flat = EdgeBody::FromBox({0, 0, 3}, {2, 2, 3.005f});
    EXPECT_EQ(flat.edgeCount, 4);
    ShadowPlane planes[6];
    MakeBoxPlanes({0, 0, 3}, {2, 2, 3.005f}, planes);
    EXPECT_FLOAT_EQ(planes[5][3], 3.505f) << "a flat box's top plane lies 0.5 above it";
}

TEST(ShadowFit, InteriorPointsAreDroppedButTheFirstFourStay)
{
    std::vector<LightPoint> points = {{5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {4, 6}, {10, 5}, {20, 20}};
    // The array is packed in place and keeps its order: the first five entries stay where they
    // were and (20, 20) moves from place 7 to 5.
    const int count = CullInterior(points.data(), int(points.size()));
    points.resize(size_t(count));
    EXPECT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0].x, 5.0f) << "an interior point among the first four stays";
    EXPECT_EQ(points[4].y, 10.0f) << "a corner of the octagon stays; (4, 6) and (10, 5) lie inside";
    EXPECT_EQ(points[5].x, 20.0f);
}

TEST(ShadowFit, TooFewPointsOrNoStepsGiveTheDefaultSquare)
{
    const LightPoint three[] = {{0, 0}, {1, 0}, {0, 1}};
    LightPoint out[4];
    FitTrapezoid(three, 3, {0, 1}, {0, -5}, 2, 40, out);
    EXPECT_EQ(out[2].x, 100.0f);
    EXPECT_EQ(out[2].y, 100.0f);
    const LightPoint four[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Four points are enough, but 0 steps leave nothing fitted, so the square from 0 to 100 comes
    // back again.
    FitTrapezoid(four, 4, {0, 1}, {5, -5}, 2, 0, out);
    EXPECT_EQ(out[1].x, 100.0f);
    EXPECT_EQ(out[1].y, 0.0f);
}

TEST(ShadowFit, TheFittedTrapezoidMapsEveryPointIntoTheSquare)
{
    // Ground seen from the sun: narrow near the eye (below), wide far away (above).
    std::vector<LightPoint> points = {{-2, 0}, {2, 0}, {30, 60}, {-30, 60}, {0, 30}, {10, 50}};
    LightPoint trapezoid[4];
    FitTrapezoid(points.data(), int(points.size()), {0, 1}, {0, -10}, 3, 40, trapezoid);
    // 100 is the default square's corner; without this check the fallback could pass for a fit.
    EXPECT_NE(trapezoid[2].x, 100.0f) << "a trapezoid was fitted";
    const Matrix4 n1 = NormalizeTrapezoid(trapezoid, 1, 1);
    const Matrix4 projection = Multiply(n1, TrapezoidToSquare(trapezoid));
    for (const LightPoint& p : points) {
        const LightPoint q = Project(projection, p);
        // Points on the trapezoid's edge land on the square's edge, where rounding can pass 1
        // slightly.
        EXPECT_LE(std::fabs(q.x), 1.0001f) << p.x << ", " << p.y;
        EXPECT_LE(std::fabs(q.y), 1.0001f) << p.x << ", " << p.y;
    }
    EXPECT_TRUE(ShadowCullMode(projection) == 2 || ShadowCullMode(projection) == 3);
}

TEST(ShadowFit, TrapezoidCornersGoToTheSquaresCorners)
{
    const LightPoint trapezoid[4] = {{0, 0}, {4, 0}, {3, 2}, {1, 2}};
    const Matrix4 m = TrapezoidToSquare(trapezoid);
    std::vector<std::pair<int, int>> seen;
    for (const LightPoint& corner : trapezoid) {
        const LightPoint q = Project(m, corner);
        EXPECT_NEAR(std::fabs(q.x), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-4f);
        seen.emplace_back(q.x > 0, q.y > 0);
    }
    // std::unique finds equal neighbours alone, so the sign pairs are sorted first; two corners
    // landing on the same one would then show up.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "four different corners";

    Matrix4 mirror = {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_EQ(ShadowCullMode(mirror), 3);
    // m[5] scales y: -1 mirrors and gives 3, while 1 turns the matrix into the identity, which
    // gives 2.
    mirror.m[5] = 1;
    EXPECT_EQ(ShadowCullMode(mirror), 2);
}

TEST(ShadowFit, CasterPlanesHoldThePointsAndTurnBackIntoTheWorld)
{
    // The light looks straight down on (5, 5) from 100 above; world points near (5, 5) lie in the
    // light-space square -5..5.
    const Matrix4 view = ShadowLookAtLH({5, 5, 100}, {5, 5, 0}, {0, 1, 0});
    const Matrix4& v = view;
    for (const ShadowPoint& world : {ShadowPoint{5, 5, 0}, ShadowPoint{1, 1, 50}}) {
        const float lx = world.x * v.m[0] + world.y * v.m[4] + world.z * v.m[8] + v.m[12];
        const float ly = world.x * v.m[1] + world.y * v.m[5] + world.z * v.m[9] + v.m[13];
        ASSERT_TRUE(lx >= -5.01f && lx <= 5.01f && ly >= -5.01f && ly <= 5.01f) << lx << ", " << ly;
    }
    const LightPoint lightSquare[] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    ShadowPlane planes[18];
    BuildCasterPlanes(lightSquare, 4, 10, 200, view, planes);
    // The loop covers the whole array of 18, so entries beyond those four points need must hold
    // the point as well.
    for (const ShadowPlane& plane : planes)
        EXPECT_GE(Side(plane, {5, 5, 0}), -1e-3f);
    // The light stands at height 100, so z = 95 is 5 away from it, short of the near distance of
    // 10.
    EXPECT_LT(Side(planes[0], {5, 5, 95}), 0) << "nearer the light than the near cap";
    EXPECT_LT(Side(planes[2], {5, 40, 0}), 0) << "beyond the square";
}
