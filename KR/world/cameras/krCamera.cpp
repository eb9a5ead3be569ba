/*
 * Derives view and projection matrices from a camera's frame and angles, tests volumes against its
 * frustum and maps points between world and screen. The matrices are stored results: after a
 * change of frame, angle, aspect, clip distance or offset, UpdateMatrices has to run before planes
 * are built or points projected. Plane sets are kept apart from the camera, so they need building
 * again after that. World points come in hundredths of a metre and are turned into metres before
 * any projection.
 */
#include "KR/world/cameras/krCamera.h"

#include <algorithm>
#include <bit>

#include "KSL/term/crTerminal.h"
#include "platform/image/imgMatrix.h"

namespace KR {

namespace {

// The default vertical field of view, 1.287 radians, as its exact float bits.
constexpr uint32_t kDefaultFovYBits = 0x3FA4BC6A;
constexpr float kPi = 3.14159265358979f;
// In metres, as the planes have unit normals: a volume up to a millimetre outside still counts as
// touching.
constexpr float kPlaneTolerance = 0.001f;

plat::Matrix ToPlat(const Matrix4& m)
{
    plat::Matrix out;
    std::copy(m.m, m.m + 16, &out.m[0][0]);
    return out;
}

Matrix4 FromPlat(const plat::Matrix& m)
{
    Matrix4 out;
    std::copy(&m.m[0][0], &m.m[0][0] + 16, out.m);
    return out;
}

plat::Vec3 ToPlat(const Vec3F& v)
{
    return {v.x, v.y, v.z};
}

float Dot(const Vec3F& a, const Vec3F& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// View matrix of a frame: the inverse of its rotation rows and eye.
Matrix4 ViewFromRows(const Vec3F& right, const Vec3F& up, const Vec3F& dir, const Vec3F& eye)
{
    // The frame's axes become columns, which inverts the rotation as long as they are
    // perpendicular and of unit length. The last row moves the eye to the origin: with dir (0, 0,
    // 1) and the eye at z 5 it holds -5, so a point at z 5 gets depth 0.
    Matrix4 out{};
    const Vec3F rows[3] = {right, up, dir};
    for (int column = 0; column < 3; ++column) {
        out.m[0 * 4 + column] = column == 0 ? right.x : column == 1 ? up.x : dir.x;
        out.m[1 * 4 + column] = column == 0 ? right.y : column == 1 ? up.y : dir.y;
        out.m[2 * 4 + column] = column == 0 ? right.z : column == 1 ? up.z : dir.z;
        out.m[3 * 4 + column] = -Dot(rows[column], eye);
    }
    out.m[15] = 1.0f;
    return out;
}

plat::ViewportRect Viewport(const Camera& camera)
{
    float v[6];
    Camera::GetViewport(camera, v);
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Projects p (metres) through the view matrix onto the screen; true when it lies beyond the near plane.
// A point just ahead of the eye and far to its side projects beyond the integers: its pixel stays on
// that side, at the integers' end.
bool Project(const Vec3F& p, const Matrix4& view, const Camera& camera, int& x, int& y)
{
    // Viewport gives nearZ as the lowest depth, which is why s.z can be compared with it below. x
    // and y are written even when the result is false.
    const plat::Vec3 s =
        plat::Vec3Project(ToPlat(p), Viewport(camera), ToPlat(camera.projection), ToPlat(view), plat::MatrixIdentity());
    x = KSL::SaturateToInt32(s.x);
    y = KSL::SaturateToInt32(s.y);
    return s.z > camera.nearZ;
}

Vec3F ToMetres(const KSL::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// A view-space plane through `point` with `normal`, normalised and carried into world space.
void WorldPlane(const Vec3F& normal, const Vec3F& point, const plat::Matrix& viewTranspose, float out[4])
{
    // Dividing by the length makes PlaneDistance a distance in metres, which the sphere tests
    // compare with a radius.
    const float length = std::sqrt(Dot(normal, normal));
    plat::Plane plane{normal.x / length, normal.y / length, normal.z / length, -Dot(normal, point) / length};
    // Planes transform by the inverse transpose of the matrix for points. From view to world that
    // matrix is the inverse of the view, so the view's transpose is what is needed.
    const plat::Plane world = plat::PlaneTransform(plane, viewTranspose);
    out[0] = world.a;
    out[1] = world.b;
    out[2] = world.c;
    out[3] = world.d;
}

float PlaneDistance(const float plane[4], const float p[3])
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

} // namespace

bool LookFromTo(CameraFrame& frame, const Vec3F& eye, const Vec3F& target)
{
    if (eye.x == target.x && eye.y == target.y && eye.z == target.z)
        return false;
    const bool vertical = eye.x == target.x && eye.y == target.y;
    frame.LookAt(target, eye, vertical ? Vec3F{0, 1, 0} : Vec3F{0, 0, 1});
    return true;
}

Camera::Camera()
{
    fovY = std::bit_cast<float>(kDefaultFovYBits);
    fovX = kPi / 2.0f;
    UpdateMatrices();
}

void Camera::UpdateMatrices()
{
    // Both views share one rotation; the second has its eye at the origin, so it turns points
    // without moving them.
    view = ViewFromRows(frame.rows[0], frame.rows[1], frame.rows[2], frame.position);
    viewRotation = ViewFromRows(frame.rows[0], frame.rows[1], frame.rows[2], Vec3F{});
    const plat::Matrix perspective = plat::MatrixPerspectiveFovLH(fovY, aspect, nearZ, farZ);
    // Applied after the perspective, the offset is multiplied by w and divided out again, so it
    // shifts the picture equally at all depths.
    projection =
        FromPlat(plat::MatrixMultiply(perspective, plat::MatrixTranslation(projOffset[0], projOffset[1], 0.0f)));
}

void Camera::UpdatePitchFactor()
{
    const Vec3F& d = frame.rows[2];
    // h is the horizontal share of the direction, 1 when level and 0 when vertical. A share of 0.6
    // gives 1.1 / 0.7, about 1.57; the added 0.1 keeps the divisor from reaching zero.
    const float h = std::sqrt(1.0f - d.z * d.z / Dot(d, d));
    pitchFactor = 1.1f / (h + 0.1f);
}

bool Camera::IsInFront(const Vec3F& p) const
{
    const Vec3F& eye = frame.position;
    return Dot(frame.rows[2], Vec3F{p.x - eye.x, p.y - eye.y, p.z - eye.z}) >= 0.0001f;
}

// Normals point inward, in the order near, left, right, bottom, top, far, which fixes the mask
// bits. The side planes use fovX while the projection uses fovY and aspect, so the two agree only
// if fovX suits the aspect.
void Camera::BuildFrustumPlanes(const Camera& camera, FrustumPlanes& planes)
{
    const float hx = camera.fovX * 0.5f, hy = camera.fovY * 0.5f;
    const float cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
    const Vec3F origin{};
    const plat::Matrix transposed = plat::MatrixTranspose(ToPlat(camera.view));
    WorldPlane({0, 0, 1}, {0, 0, camera.nearZ}, transposed, planes.planes[0]);
    // With a half angle of 45 degrees both parts are 0.707, and the view-space point (-1, 0, 1)
    // lies exactly on this plane.
    WorldPlane({cx, 0, sx}, origin, transposed, planes.planes[1]);
    WorldPlane({-cx, 0, sx}, origin, transposed, planes.planes[2]);
    WorldPlane({0, cy, sy}, origin, transposed, planes.planes[3]);
    WorldPlane({0, -cy, sy}, origin, transposed, planes.planes[4]);
    WorldPlane({0, 0, -1}, {0, 0, camera.farZ}, transposed, planes.planes[5]);
    planes.count = 6;
    planes.built = 1;
}

void Camera::CopyFrustumPlanes(FrustumPlanes& dest, const FrustumPlanes& source, uint32_t mask)
{
    int copied = 0;
    // Chosen planes are packed together, so their bits change: mask 5 copies planes 0 and 2 to
    // places 0 and 1. Masks made for the source do not fit the copy.
    for (int i = 0; i < source.count; ++i)
        if (mask & (1u << i))
            std::copy(source.planes[i], source.planes[i] + 4, dest.planes[copied++]);
    dest.count = copied;
    dest.built = 0;
}

// Tests the planes one at a time, so a sphere outside near a corner of the frustum may still pass
// as 0.
uint32_t Camera::CullSphere(const float sphere[4], const FrustumPlanes& planes)
{
    for (int i = 0; i < planes.count; ++i)
        if (PlaneDistance(planes.planes[i], sphere) + sphere[3] + kPlaneTolerance < 0)
            return kOutsideFrustum;
    return 0;
}

// Returns the bits of the planes the sphere crosses, so volumes inside it need testing only
// against those. With radius 2, distance 5 is inside, 1 crosses and -3 is outside. The outside
// value is bit 30, above the 28 plane bits.
uint32_t Camera::ClipSphere(const FrustumPlanes& planes, const float sphere[4], uint32_t mask)
{
    uint32_t straddled = 0;
    for (int i = 0; i < planes.count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mask & bit))
            continue;
        const float s = PlaneDistance(planes.planes[i], sphere);
        if (s > sphere[3] + kPlaneTolerance)
            continue;
        if (s < -sphere[3] - kPlaneTolerance)
            return kOutsideFrustum;
        straddled |= bit;
    }
    return straddled;
}

uint32_t Camera::ClipBox(const FrustumPlanes& planes, const AABB& box, uint32_t mask)
{
    // No planes left to test means the box is already known to be inside.
    if (mask == 0)
        return 0;
    uint32_t straddled = 0;
    for (int i = 0; i < planes.count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mask & bit))
            continue;
        const float* p = planes.planes[i];
        const int side = AABBPlaneSide(box, PlaneF{p[0], p[1], p[2], p[3]});
        if (side < 0)
            return kOutsideFrustum;
        if (side == 0)
            straddled |= bit;
    }
    return straddled;
}

void Camera::GetViewport(const Camera& camera, float out[6])
{
    out[0] = 0;
    out[1] = 0;
    out[2] = float(KSL::Terminal::GetScreenWidth());
    out[3] = float(KSL::Terminal::GetScreenHeight());
    out[4] = camera.nearZ;
    out[5] = camera.farZ;
}

bool Camera::GameToScreen(const KSL::Point& world, const Camera& camera, int& x, int& y)
{
    const Vec3F p = ToMetres(world);
    // Points behind the eye are turned away first: the division by a negative w would mirror them
    // onto the screen. x and y then stay as they were.
    if (!camera.IsInFront(p))
        return false;
    return Project(p, camera.view, camera, x, y);
}

bool Camera::GameToCamera(const KSL::Point& world, const KSL::Point& eyePoint, const Camera& camera, int& x, int& y)
{
    const Vec3F p = ToMetres(world), e = ToMetres(eyePoint);
    const plat::Vec3 d = plat::Vec3Normalize(ToPlat(camera.frame.rows[2]));
    const Vec3F dir{d.x, d.y, d.z};
    if (Dot(dir, Vec3F{p.x - e.x, p.y - e.y, p.z - e.z}) < 0.0001f)
        return false;
    // Right is taken from the world's up instead of the camera's own rows, so a roll of the camera
    // is left out. The eye is the one given, not the camera's.
    const plat::Vec3 r = plat::Vec3Normalize(plat::Vec3Cross({0, 0, 1}, d));
    const plat::Vec3 u = plat::Vec3Cross(d, r);
    const Matrix4 view = ViewFromRows({r.x, r.y, r.z}, {u.x, u.y, u.z}, dir, e);
    return Project(p, view, camera, x, y);
}

void Camera::ScreenToGame(const Camera& camera, int x, int y, Vec3F& out)
{
    const plat::ViewportRect viewport = Viewport(camera);
    // Any depth in the range gives a point on the pixel's line of sight. With 1 and 2047 it is
    // 1024, yet the point lies only about 2 metres ahead, as perspective depth is not linear. It
    // is no hit on the scene.
    const plat::Vec3 pixel{float(x), float(y), (camera.nearZ + camera.farZ) * 0.5f};
    const plat::Vec3 p =
        plat::Vec3Unproject(pixel, viewport, ToPlat(camera.projection), ToPlat(camera.view), plat::MatrixIdentity());
    out = {p.x, p.y, p.z};
}

void Camera::ScreenToGameScaled(const Camera& camera, int x, int y, Vec3F& out)
{
    ScreenToGame(camera, x, y, out);
    out = {out.x * 100.0f, out.y * 100.0f, out.z * 100.0f};
}

void Camera::ScreenToGamePoint(const Camera& camera, int x, int y, KSL::Point& out)
{
    Vec3F p;
    ScreenToGame(camera, x, y, p);
    out = {MetresToWorld(p.x), MetresToWorld(p.y), MetresToWorld(p.z)};
}

// Gives a point on the ray in world units, not a direction; the ray runs to it from the eye.
// Without a window, pixel 0, 0 is used.
void Camera::GetCursorRay(Vec3F& out, const Camera& camera)
{
    int x = 0, y = 0;
    if (KSL::Terminal::GetWindowHandle())
        KSL::Terminal::GetMousePos(x, y);
    ScreenToGameScaled(camera, x, y, out);
}

} // namespace KR
