#include "KR/world/cameras/krCamera.h"
#include "KSL/term/crTerminal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using KR::Camera;
using KR::Vec3F;

constexpr int kWidth = 800, kHeight = 600;

// A camera at (10, 20, 30) m looking at (40, 60, 0) m on an 800 x 600 screen.
Camera LookingDown()
{
    KSL::Terminal::SetScreenSize(kWidth, kHeight, false);
    Camera camera;
    camera.aspect = float(kWidth) / float(kHeight);
    camera.fovY = 2.0f * std::atan(std::tan(camera.fovX / 2.0f) / camera.aspect);
    camera.frame.LookAt({40, 60, 0}, {10, 20, 30}, {0, 0, 1});
    camera.UpdateMatrices();
    return camera;
}

// The point in view space, worked in double from the frame's rows.
void ViewSpace(const Camera& camera, const double p[3], double out[3])
{
    const Vec3F* rows = camera.frame.rows;
    const Vec3F& e = camera.frame.position;
    const double d[3] = {p[0] - e.x, p[1] - e.y, p[2] - e.z};
    for (int i = 0; i < 3; ++i)
        out[i] = d[0] * rows[i].x + d[1] * rows[i].y + d[2] * rows[i].z;
}

TEST(Camera, StartsWithTheDefaultLensAndAnUnsetEye)
{
    const Camera camera;
    EXPECT_EQ(std::bit_cast<uint32_t>(camera.fovY), 0x3FA4BC6Au);
    EXPECT_FLOAT_EQ(camera.fovX, 1.5707964f);
    EXPECT_EQ(camera.nearZ, 1.0f);
    EXPECT_EQ(camera.farZ, 2047.0f);
    EXPECT_FALSE(camera.HasPosition());
    EXPECT_EQ(camera.frame.rows[2].z, 1.0f);
    EXPECT_EQ(camera.frame.scale, 1.0f);
}

TEST(Camera, ViewAndProjectionMatchDoublePrecisionReferences)
{
    Camera camera = LookingDown();
    camera.projOffset[0] = 0.25f;
    camera.projOffset[1] = -0.5f;
    camera.UpdateMatrices();
    const double points[][3] = {{40, 60, 0}, {-5, 7, 2}, {100, 3, 50}};
    const double yScale = 1.0 / std::tan(double(camera.fovY) / 2.0), xScale = yScale / camera.aspect;
    const double n = camera.nearZ, f = camera.farZ;
    for (const auto& p : points) {
        double v[3];
        ViewSpace(camera, p, v);
        const float* m = camera.view.m;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c], v[c], 1e-3);
        // Clip coordinates of the projection with its offset, in double.
        const double w = v[2];
        const double clip[4] = {v[0] * xScale + 0.25 * w, v[1] * yScale - 0.5 * w, v[2] * f / (f - n) - n * f / (f - n),
                                w};
        const float* pm = camera.projection.m;
        const float vf[4] = {float(v[0]), float(v[1]), float(v[2]), 1.0f};
        for (int c = 0; c < 4; ++c) {
            const double got = vf[0] * pm[c] + vf[1] * pm[4 + c] + vf[2] * pm[8 + c] + vf[3] * pm[12 + c];
            EXPECT_NEAR(got, clip[c], 1e-3 * std::max(1.0, std::fabs(clip[c])));
        }
    }
    // The rotation-only matrix drops the translation row.
    EXPECT_EQ(camera.viewRotation.m[12], 0.0f);
    EXPECT_EQ(camera.viewRotation.m[0], camera.view.m[0]);
}

TEST(Camera, PixelsRoundTripThroughTheWorld)
{
    const Camera camera = LookingDown();
    const int pixels[][2] = {{400, 300}, {10, 20}, {790, 590}, {123, 456}};
    for (const auto& px : pixels) {
        // The unprojected point lies on the pixel's ray; a point far along that ray, in whole world
        // units, projects back onto the pixel.
        Vec3F scaled;
        Camera::ScreenToGameScaled(camera, px[0], px[1], scaled);
        const Vec3F& e = camera.frame.position;
        const auto far = [&](float v, float eye) { return int32_t(std::lround(eye * 100 + (v - eye * 100) * 50)); };
        const KSL::Point world{far(scaled.x, e.x), far(scaled.y, e.y), far(scaled.z, e.z)};
        int x = -1, y = -1;
        ASSERT_TRUE(Camera::GameToScreen(world, camera, x, y));
        EXPECT_NEAR(x, px[0], 1);
        EXPECT_NEAR(y, px[1], 1);
    }
    // The look-at point appears at the screen centre.
    int x = 0, y = 0;
    EXPECT_TRUE(Camera::GameToScreen({4000, 6000, 0}, camera, x, y));
    EXPECT_NEAR(x, kWidth / 2, 1);
    EXPECT_NEAR(y, kHeight / 2, 1);
}

TEST(Camera, PointsOnOrBehindTheCameraPlaneAreNotProjected)
{
    Camera camera;
    KSL::Terminal::SetScreenSize(kWidth, kHeight, false);
    camera.frame.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    camera.UpdateMatrices();
    int x = 7, y = 9;
    EXPECT_FALSE(Camera::GameToScreen({500, 0, 100}, camera, x, y));
    EXPECT_FALSE(Camera::GameToScreen({0, -100, 0}, camera, x, y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    // Half a metre ahead lies before the near plane: projected, but reported as too near.
    EXPECT_FALSE(Camera::GameToScreen({0, 50, 0}, camera, x, y));
    EXPECT_NE(x, 7);
    EXPECT_TRUE(Camera::GameToScreen({0, 5000, 0}, camera, x, y));
}

// A point just past the near plane and far to a side projects beyond the integers: its pixel stays
// on the side where a nearer point on that side falls, at the integers' end, from the camera's own
// eye and from another.
TEST(Camera, PixelsFarToASideStayOnThatSide)
{
    Camera camera;
    KSL::Terminal::SetScreenSize(kWidth, kHeight, false);
    camera.frame.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    camera.UpdateMatrices();
    struct Case {
        int32_t dx, dz; // world units off the view axis
    } const cases[] = {{500000000, 0}, {-500000000, 0}, {0, 2000000000}, {0, -2000000000}, {INT32_MAX, INT32_MIN}};
    const KSL::Point otherEye{0, -100, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dz);
        // The side, from a point ten metres off the axis a hundred metres ahead.
        const auto toward = [](int32_t v) { return v > 0 ? 1000 : v < 0 ? -1000 : 0; };
        int nearX = 0, nearY = 0;
        ASSERT_TRUE(Camera::GameToScreen({toward(c.dx), 10000, toward(c.dz)}, camera, nearX, nearY));
        const auto expected = [](int nearPixel, int centre) {
            return nearPixel > centre ? INT32_MAX : nearPixel < centre ? INT32_MIN : centre;
        };
        int x = 0, y = 0;
        EXPECT_TRUE(Camera::GameToScreen({c.dx, 101, c.dz}, camera, x, y)) << "1.01 m ahead";
        if (c.dx != 0)
            EXPECT_EQ(x, expected(nearX, kWidth / 2));
        if (c.dz != 0)
            EXPECT_EQ(y, expected(nearY, kHeight / 2));
        x = y = 0;
        EXPECT_TRUE(Camera::GameToCamera({c.dx, 1, c.dz}, otherEye, camera, x, y));
        if (c.dx != 0)
            EXPECT_EQ(x, expected(nearX, kWidth / 2));
        if (c.dz != 0)
            EXPECT_EQ(y, expected(nearY, kHeight / 2));
    }
}

TEST(Camera, ProjectionFromAnotherEyeKeepsTheViewDirection)
{
    const Camera camera = LookingDown();
    const Vec3F& d = camera.frame.rows[2];
    // A point straight ahead of the other eye lands on the screen centre.
    const KSL::Point eye{0, 0, 5000};
    const KSL::Point ahead{int32_t(d.x * 3000), int32_t(d.y * 3000), int32_t(5000 + d.z * 3000)};
    int x = 0, y = 0;
    EXPECT_TRUE(Camera::GameToCamera(ahead, eye, camera, x, y));
    EXPECT_NEAR(x, kWidth / 2, 2);
    EXPECT_NEAR(y, kHeight / 2, 2);
    EXPECT_FALSE(Camera::GameToCamera(eye, eye, camera, x, y));
}

TEST(Camera, PitchFactorGrowsFromLevelToStraightDown)
{
    Camera camera;
    camera.frame.LookAt({0, 1, 0}, {0, 0, 0}, {0, 0, 1});
    camera.UpdatePitchFactor();
    EXPECT_FLOAT_EQ(camera.pitchFactor, 1.0f);
    camera.frame.rows[2] = {0, 0, -1};
    camera.UpdatePitchFactor();
    EXPECT_FLOAT_EQ(camera.pitchFactor, 11.0f);
}

TEST(Camera, FrustumPlanesCullAndClip)
{
    const Camera camera = LookingDown();
    KR::FrustumPlanes planes;
    Camera::BuildFrustumPlanes(camera, planes);
    EXPECT_EQ(planes.count, 6);
    EXPECT_EQ(planes.built, 1);

    const float inside[4] = {40, 60, 0, 1};
    EXPECT_EQ(Camera::CullSphere(inside, planes), 0u);
    EXPECT_EQ(Camera::ClipSphere(planes, inside, 0x3f), 0u);
    const float behind[4] = {-100, -100, 80, 1};
    EXPECT_EQ(Camera::CullSphere(behind, planes), KR::kOutsideFrustum);
    EXPECT_EQ(Camera::ClipSphere(planes, behind, 0x3f), KR::kOutsideFrustum);
    // A sphere about the eye straddles the near plane and the four side planes.
    const float atEye[4] = {10, 20, 30, 2};
    EXPECT_EQ(Camera::ClipSphere(planes, atEye, 0x3f), 0x1fu);
    EXPECT_EQ(Camera::ClipSphere(planes, atEye, 0x01), 0x01u);

    // Touching the near plane from outside within the tolerance still counts as not outside.
    const float* nearPlane = planes.planes[0];
    const Vec3F eye = camera.frame.position;
    const float s = nearPlane[0] * eye.x + nearPlane[1] * eye.y + nearPlane[2] * eye.z + nearPlane[3];
    const float r = -s - 0.0005f;
    const float touching[4] = {eye.x, eye.y, eye.z, r};
    KR::FrustumPlanes nearOnly;
    Camera::CopyFrustumPlanes(nearOnly, planes, 0x01);
    EXPECT_EQ(Camera::CullSphere(touching, nearOnly), 0u);

    KR::FrustumPlanes copy;
    Camera::CopyFrustumPlanes(copy, planes, 0x21);
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(copy.built, 0);
    EXPECT_EQ(copy.planes[1][3], planes.planes[5][3]);

    KR::AABB box;
    const float outsideBox[6] = {-200, -200, 70, -190, -190, 75};
    std::copy(outsideBox, outsideBox + 6, box.v);
    EXPECT_EQ(Camera::ClipBox(planes, box, 0), 0u);
    EXPECT_EQ(Camera::ClipBox(planes, box, 0x3f), KR::kOutsideFrustum);
    const float aroundEye[6] = {9, 19, 29, 11, 21, 31};
    std::copy(aroundEye, aroundEye + 6, box.v);
    EXPECT_EQ(Camera::ClipBox(planes, box, 0x3f), 0x1fu);
    EXPECT_EQ(Camera::CullSphere(inside, KR::FrustumPlanes{}), 0u);
}

TEST(Camera, MetresBecomeWorldUnitsWithASmallBias)
{
    EXPECT_EQ(KR::MetresToWorld(1.234f), 123);
    EXPECT_EQ(KR::MetresToWorld(-1.234f), -123);
    EXPECT_EQ(KR::MetresToWorld(0.999f), 100);
}

} // namespace
