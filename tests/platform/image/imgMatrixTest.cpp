/*
 * Pins down the conventions of the matrix, quaternion, spline and plane functions: row vectors,
 * left-handed cameras and depth from 0 to 1. Each test builds transforms, applies them to points
 * with known results, and compares within a tolerance through the two ExpectNear overloads.
 */
#include "platform/image/imgMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {

// Compares element by element with an absolute tolerance, so a failure names the row and column
// that differ.
void ExpectNear(const Matrix& a, const Matrix& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A float cannot hold pi exactly, so a quarter turn leaves tiny values where zeros belong; the
// tolerances absorb them.
constexpr float kPi = 3.14159265358979f;

} // namespace

TEST(Matrix, RowVectorsTranslateLastAndComposeLeftToRight)
{
    // The left matrix acts first: (1,1,1) scales to (2,2,2), then moves to (3,4,5). The other
    // order would give (4,6,8).
    Matrix m = MatrixMultiply(MatrixScaling(2, 2, 2), MatrixTranslation(1, 2, 3));
    ExpectNear(Vec3TransformCoord(Vec3{1, 1, 1}, m), Vec3{3, 4, 5});
    // A direction is scaled but not moved.
    ExpectNear(Vec3TransformNormal(Vec3{1, 0, 0}, m), Vec3{2, 0, 0});
    Matrix t = MatrixTranspose(m);
    EXPECT_EQ(t.m[0][3], 1.0f);
}

TEST(Matrix, RotationsTurnClockwiseLookingDownTheAxis)
{
    // A quarter turn about y carries +x to -z in a left-handed space.
    ExpectNear(Vec3TransformCoord(Vec3{1, 0, 0}, MatrixRotationY(kPi / 2)), Vec3{0, 0, -1});
    ExpectNear(Vec3TransformCoord(Vec3{1, 0, 0}, MatrixRotationZ(kPi / 2)), Vec3{0, 1, 0});
    ExpectNear(Vec3TransformCoord(Vec3{0, 1, 0}, MatrixRotationX(kPi / 2)), Vec3{0, 0, 1});
    // The axis has length 3, so this holds only if the function normalizes it.
    ExpectNear(MatrixRotationAxis(Vec3{0, 3, 0}, 0.7f), MatrixRotationY(0.7f));
    const Quat q = QuatRotationMatrix(MatrixRotationAxis(Vec3{1, 2, 3}, 1.1f));
    Vec3 axis;
    float angle;
    // The same rotation is also 5.18 about the opposite axis; the checks expect the 1.1 form.
    QuatToAxisAngle(q, &axis, &angle);
    EXPECT_NEAR(angle, 1.1f, 1e-4f);
    ExpectNear(Vec3Normalize(axis), Vec3Normalize(Vec3{1, 2, 3}));
}

TEST(Matrix, InverseUndoesAndSingularIsRefused)
{
    Matrix m = MatrixMultiply(MatrixRotationAxis(Vec3{1, 1, 0}, 0.3f), MatrixTranslation(5, -2, 1));
    Matrix inv;
    float det = 0;
    ASSERT_TRUE(MatrixInverse(m, &inv, &det));
    // Rotating and moving keep volume, so the determinant is 1.
    EXPECT_NEAR(det, 1.0f, 1e-5f);
    ExpectNear(MatrixMultiply(m, inv), MatrixIdentity());
    EXPECT_FALSE(MatrixInverse(MatrixScaling(1, 0, 1), &inv));
}

TEST(Matrix, CamerasMapDepthIntoZeroToOne)
{
    ExpectNear(MatrixLookAtLH(Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0}), MatrixIdentity());
    Matrix view = MatrixLookAtLH(Vec3{0, 0, -5}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    ExpectNear(Vec3TransformCoord(Vec3{0, 0, 0}, view), Vec3{0, 0, 5});
    Matrix proj = MatrixPerspectiveFovLH(kPi / 2, 1.0f, 1.0f, 100.0f);
    EXPECT_NEAR(Vec3TransformCoord(Vec3{0, 0, 1}, proj).z, 0.0f, 1e-6f);
    // The coordinate is divided by w, which takes the near plane at 1 to 0 and the far plane at
    // 100 to 1.
    EXPECT_NEAR(Vec3TransformCoord(Vec3{0, 0, 100}, proj).z, 1.0f, 1e-6f);
    // The edge of a 90-degree field lands on the edge of clip space.
    EXPECT_NEAR(Vec3TransformCoord(Vec3{0, 10, 10}, proj).y, 1.0f, 1e-5f);
}

TEST(Matrix, ProjectAndUnprojectRoundTrip)
{
    ViewportRect vp{0, 0, 640, 480, 0, 1};
    Matrix proj = MatrixPerspectiveFovLH(1.0f, 640.0f / 480.0f, 1.0f, 500.0f);
    Matrix view = MatrixLookAtLH(Vec3{10, 20, -30}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    Matrix world = MatrixTranslation(1, 2, 3);
    Vec3 p{3, -1, 4};
    Vec3 screen = Vec3Project(p, vp, proj, view, world);
    EXPECT_GT(screen.x, 0.0f);
    EXPECT_LT(screen.y, 480.0f);
    ExpectNear(Vec3Unproject(screen, vp, proj, view, world), p, 1e-3f);
    // The view's centre is the screen's centre with y pointing down.
    Vec3 centre = Vec3Project(Vec3{-1, -2, -3}, vp, proj, view, world);
    EXPECT_NEAR(centre.x, 320.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 240.0f, 1e-3f);
}

TEST(Matrix, SplinesAndPlanes)
{
    Vec3 a{0, 0, 0}, b{1, 2, 3}, t{1, 0, 0};
    ExpectNear(Vec3Hermite(a, t, b, t, 0), a);
    ExpectNear(Vec3Hermite(a, t, b, t, 1), b);
    // The curve runs between the two middle points, so parameter 1 gives b.
    ExpectNear(Vec3CatmullRom(Vec3{-1, 0, 0}, a, b, Vec3{2, 4, 6}, 1), b);
    // A zero vector has no direction and must stay zero; a division by its length would give NaN
    // and fail.
    ExpectNear(Vec3Normalize(Vec3{}), Vec3{});

    // The order of the points sets the side: (0,0,1) cross (1,0,0) is +y. Swapping the last two
    // would flip the normal.
    Plane p = PlaneFromPoints(Vec3{0, 1, 0}, Vec3{0, 1, 1}, Vec3{1, 1, 0});
    EXPECT_NEAR(p.b, 1.0f, 1e-6f);
    EXPECT_NEAR(p.d, -1.0f, 1e-6f);
    // Moving the plane up by 2: transform by the inverse transpose of the translation.
    Matrix inv;
    MatrixInverse(MatrixTranslation(0, 2, 0), &inv);
    Plane moved = PlaneTransform(p, MatrixTranspose(inv));
    // The plane y = 1 becomes y = 3, so d goes from -1 to -3.
    EXPECT_NEAR(moved.d, -3.0f, 1e-6f);
}
