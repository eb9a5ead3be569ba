/*
 * Checks the camera's matrices, pitch factor and frustum planes against positions worked out by
 * hand. The tests start from one fixed camera with a 90 degree view, whose fields are set directly
 * and then turned into matrices by UpdateMatrices. Where a test changes a field, it runs the
 * matching update again before it looks at the result. Culling and clipping work on a separate set
 * of planes built from the camera.
 */
#include "KR/dev/device/krCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A camera at (0, 0, 10) looking along +y with z up.
KR::Camera LookingNorth()
{
    KR::Camera camera;
    camera.frame = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 10}, 1.0f};
    camera.fovX = camera.fovY = 1.5707964f;
    camera.nearZ = 1.0f;
    camera.farZ = 100.0f;
    KR::Camera::UpdateMatrices(camera);
    return camera;
}

// Clip-space position of a world point.
void Project(const KR::Camera& camera, const float p[3], float out[4])
{
    // Points are row vectors: the matrix rows are summed with x, y, z and 1 as weights, so the
    // translation sits in elements 12 to 14.
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = p[0] * camera.view[c] + p[1] * camera.view[4 + c] + p[2] * camera.view[8 + c] + camera.view[12 + c];
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * camera.projection[c] + v[1] * camera.projection[4 + c] + v[2] * camera.projection[8 + c] +
                 v[3] * camera.projection[12 + c];
}

} // namespace

TEST(Camera, ProjectsPointsAheadIntoTheDepthRangeAndShiftsByTheOffset)
{
    KR::Camera camera = LookingNorth();
    const float nearPoint[3] = {0, 1, 10}, farPoint[3] = {0, 100, 10}, right[3] = {5, 10, 10};
    float clip[4];
    Project(camera, nearPoint, clip);
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-5f);
    Project(camera, farPoint, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-5f);
    // The point is 5 to the right and 10 ahead. At 90 degrees the half width of the view equals
    // the distance, so x / w is 5 / 10 = 0.5.
    Project(camera, right, clip);
    EXPECT_NEAR(clip[0] / clip[3], 0.5f, 1e-5f) << "x to the right of the view";

    camera.projOffset[0] = 0.25f;
    KR::Camera::UpdateMatrices(camera);
    Project(camera, right, clip);
    EXPECT_NEAR(clip[0] / clip[3], 0.75f, 1e-5f);
}

TEST(Camera, PitchFactorIsOneLevelAndElevenStraightDown)
{
    KR::Camera camera = LookingNorth();
    KR::Camera::UpdatePitchFactor(camera);
    EXPECT_FLOAT_EQ(camera.pitchFactor, 1.0f);
    camera.frame.dir[1] = 0;
    camera.frame.dir[2] = -1;
    KR::Camera::UpdatePitchFactor(camera);
    EXPECT_FLOAT_EQ(camera.pitchFactor, 11.0f);
}

TEST(Camera, SpheresAreCulledAndClippedAgainstTheSixPlanes)
{
    const KR::Camera camera = LookingNorth();
    KR::FrustumPlanes planes;
    KR::Camera::BuildFrustumPlanes(camera, planes);
    EXPECT_EQ(planes.count, 6);
    EXPECT_EQ(planes.flag, 1);

    // The far plane lies at y = 100, so the third centre is 3 beyond it: a radius of 2 falls
    // short, and one of 2.9995 misses by 0.0005 but still counts as touching.
    const float ahead[3] = {0, 50, 10}, behind[3] = {0, -5, 10}, beyondFar[3] = {0, 103, 10};
    EXPECT_EQ(KR::Camera::CullSphere(ahead, 1.0f, planes), 0u);
    EXPECT_EQ(KR::Camera::CullSphere(behind, 1.0f, planes), KR::kOutsideFrustum);
    EXPECT_EQ(KR::Camera::CullSphere(beyondFar, 2.0f, planes), KR::kOutsideFrustum);
    EXPECT_EQ(KR::Camera::CullSphere(beyondFar, 2.9995f, planes), 0u) << "touching within the tolerance";

    // The mask picks planes by bit and the result names those the sphere straddles. Bit 5 (0x20)
    // is the far plane, which 0x1F leaves out.
    EXPECT_EQ(KR::Camera::ClipSphere(planes, 0x3F, ahead, 1.0f), 0u);
    const float onFar[3] = {0, 100, 10};
    EXPECT_EQ(KR::Camera::ClipSphere(planes, 0x3F, onFar, 1.0f), 0x20u) << "straddles the far plane";
    EXPECT_EQ(KR::Camera::ClipSphere(planes, 0x1F, onFar, 1.0f), 0u) << "the far plane is not asked for";
    EXPECT_EQ(KR::Camera::ClipSphere(planes, 0x3F, behind, 1.0f), KR::kOutsideFrustum);

    KR::FrustumPlanes empty;
    EXPECT_EQ(KR::Camera::CullSphere(behind, 1.0f, empty), 0u) << "no planes cull nothing";
}
