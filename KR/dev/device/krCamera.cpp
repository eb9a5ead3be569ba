/*
 * Derives the view and projection matrices from a camera's frame, turns its fields of view into
 * six world-space planes and tests spheres against them. UpdateMatrices has to run after a change
 * of the frame and before BuildFrustumPlanes, which carries its planes through camera.view. The
 * projection uses fovY and aspect while the side planes use fovX and fovY, so whoever sets these
 * must keep them in agreement.
 */
#include "KR/dev/device/krCamera.h"

#include "platform/image/imgMatrix.h"

#include <cstring>

namespace KR {

namespace {

// Slack for rounding: a sphere must lie more than this beyond a plane to count as outside.
constexpr float kPlaneTolerance = 0.001f;

float Dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A view-space plane through `point` with `normal`, normalised and carried into world space by the
// transpose of the view matrix.
void WorldPlane(const float view[16], const float normal[3], const float point[3], float out[4])
{
    const float length = std::sqrt(Dot3(normal, normal));
    // The last term places the plane: normal (0, 0, 1) through (0, 0, 1) gives (0, 0, 1, -1). The
    // normal must not be zero, as its length divides.
    const float n[4] = {normal[0] / length, normal[1] / length, normal[2] / length, -Dot3(normal, point) / length};
    for (int row = 0; row < 4; ++row)
        out[row] =
            view[row * 4 + 0] * n[0] + view[row * 4 + 1] * n[1] + view[row * 4 + 2] * n[2] + view[row * 4 + 3] * n[3];
}

float SignedDistance(const float plane[4], const float centre[3])
{
    return plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
}

} // namespace

void Camera::UpdateMatrices(Camera& camera)
{
    const CameraFrame& f = camera.frame;
    // The axes stand in the columns, so a row vector times this gives its coordinates along right,
    // up and dir. That inverts the frame only while the axes are orthonormal.
    const float rotation[16] = {f.right[0], f.up[0], f.dir[0], 0, f.right[1], f.up[1], f.dir[1], 0,
                                f.right[2], f.up[2], f.dir[2], 0, 0,          0,       0,        1};
    std::memcpy(camera.viewRotation, rotation, sizeof rotation);
    std::memcpy(camera.view, rotation, sizeof rotation);
    // Moves the eye to the origin. An unset eye, x being NaN, makes all three terms NaN while
    // viewRotation stays usable.
    camera.view[12] = -Dot3(f.right, f.eye);
    camera.view[13] = -Dot3(f.up, f.eye);
    camera.view[14] = -Dot3(f.dir, f.eye);
    const plat::Matrix projection =
        plat::MatrixMultiply(plat::MatrixPerspectiveFovLH(camera.fovY, camera.aspect, camera.nearZ, camera.farZ),
                             plat::MatrixTranslation(camera.projOffset[0], camera.projOffset[1], 0.0f));
    std::memcpy(camera.projection, projection.m, sizeof camera.projection);
}

void Camera::UpdatePitchFactor(Camera& camera)
{
    const float* d = camera.frame.dir;
    // The cosine of the pitch; dir need not have unit length but must not be zero. At 45 degrees
    // it is 0.707 and the factor 1.1 / 0.807 = 1.36. Looking up counts like looking down, as z is
    // squared.
    const float horizontal = std::sqrt(1.0f - d[2] * d[2] / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    camera.pitchFactor = 1.1f / (horizontal + 0.1f);
}

void Camera::BuildFrustumPlanes(const Camera& camera, FrustumPlanes& planes)
{
    const float hx = camera.fovX * 0.5f, hy = camera.fovY * 0.5f;
    const float origin[3] = {0, 0, 0}, nearPoint[3] = {0, 0, camera.nearZ}, farPoint[3] = {0, 0, camera.farZ};
    struct Plane {
        float normal[3];
        const float* point;
    } const sides[6] = {
        {{0, 0, 1}, nearPoint},
        {{std::cos(hx), 0, std::sin(hx)}, origin},
        {{-std::cos(hx), 0, std::sin(hx)}, origin},
        {{0, std::cos(hy), std::sin(hy)}, origin},
        {{0, -std::cos(hy), std::sin(hy)}, origin},
        {{0, 0, -1}, farPoint},
    };
    planes = FrustumPlanes();
    for (int i = 0; i < 6; ++i)
        WorldPlane(camera.view, sides[i].normal, sides[i].point, planes.planes[i]);
    planes.count = 6;
    planes.flag = 1;
}

uint32_t Camera::CullSphere(const float centre[3], float radius, const FrustumPlanes& planes)
{
    // One plane is enough to reject. An empty set rejects nothing.
    for (int i = 0; i < planes.count; ++i)
        if (SignedDistance(planes.planes[i], centre) + radius + kPlaneTolerance < 0.0f)
            return kOutsideFrustum;
    return 0;
}

uint32_t Camera::ClipSphere(const FrustumPlanes& planes, uint32_t mask, const float centre[3], float radius)
{
    // Bit i stands for plane i, and a set has at most 28, so the mask cannot collide with
    // kOutsideFrustum. A sphere that crosses just plane 1 returns 2; passing that as the mask for
    // spheres inside it skips the planes already cleared.
    uint32_t straddled = 0;
    uint32_t bit = 1;
    for (int i = 0; i < planes.count; ++i, bit <<= 1) {
        if (!(mask & bit))
            continue;
        const float s = SignedDistance(planes.planes[i], centre);
        if (s > radius + kPlaneTolerance)
            continue;
        if (s < -radius - kPlaneTolerance)
            return kOutsideFrustum;
        straddled |= bit;
    }
    return straddled;
}

} // namespace KR
