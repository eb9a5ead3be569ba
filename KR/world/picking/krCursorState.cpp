/*
 * Finds the ground point under a screen pixel and keeps the results for the cursor and the screen
 * centre in a CursorState. A pixel becomes a ray through the near plane, tested first against the
 * walkable surfaces; if it meets none, the map's rim and then the exit of the view's centre line
 * supply the point. UpdateCursorState runs this for both places, and the marker functions draw
 * through a separately installed callback. Camera data is in metres and map points in hundredths
 * of a metre, so each step depends on the right factor of 100.
 */
#include "KR/world/picking/krCursorState.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/term/crTerminal.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace KR {

namespace {

std::atomic<WireSphereDrawer> s_wireSphereDrawer{nullptr};

struct Vec {
    double x, y, z;
};

Vec operator+(const Vec& a, const Vec& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(const Vec& a, const Vec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(const Vec& a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec FromF(const Vec3F& v)
{
    return {v.x, v.y, v.z};
}
Vec Normalised(const Vec& v)
{
    const double length = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged instead of dividing by zero; a ray pointing straight down
    // has such a horizontal part.
    return length > 0 ? v * (1.0 / length) : v;
}

// The ground there, water included, as the point's height.
KSL::Point OnGround(int32_t x, int32_t y)
{
    return {x, y, KGE::WalkableSurfaces::GetHeight(KSL::Point(x, y), true)};
}

// Where the segment from `origin` towards `far` crosses the map's rim nearest to pixel (x, y) on
// screen; false when no crossing ahead projects onto the screen.
bool NearestRimPoint(const KSL::Point& origin, const KSL::Point& far, int32_t width, int32_t height, int x, int y,
                     const Camera& camera, KSL::Point& out)
{
    // The first corner is repeated at the end so that the fourth edge closes the rectangle.
    const KSL::Point corners[5] = {{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}};
    // The largest possible distance stands for no crossing found yet, and the return value tests
    // for it.
    KSL::SquaredDistance best = ~KSL::SquaredDistance{0};
    for (int edge = 0; edge < 4; ++edge) {
        float t = 0;
        if (!KSL::IntersectSegments2DParam(origin, far, corners[edge], corners[edge + 1], t) || t < 0)
            continue;
        // The segment may span the whole coordinate range: its way is taken in 64 bits.
        const auto along = [t](int32_t from, int32_t to) {
            // The parameter t is the fraction of the way along the segment: from 100 to 300 with t
            // = 0.25 gives 150.
            return KSL::ClampToInt32(int64_t{from} + int64_t(double(int64_t{to} - from) * t));
        };
        // The crossing gets its ground height before projection, because its place on screen
        // depends on the height.
        const KSL::Point p = OnGround(along(origin.x, far.x), along(origin.y, far.y));
        int sx = 0, sy = 0;
        if (!Camera::GameToScreen(p, camera, sx, sy))
            continue;
        // Pixels from scripts may lie anywhere: the distance is taken in 128 bits.
        const KSL::SquaredDistance distance = KSL::SquareOf(int64_t{sx} - x) + KSL::SquareOf(int64_t{sy} - y);
        if (distance < best) {
            best = distance;
            out = p;
        }
    }
    return best != ~KSL::SquaredDistance{0};
}

// Where the view's centre line from `eye` along `dir` (metres) leaves the map's walls or meets its
// ceiling first; the eye itself when it meets none ahead.
KSL::Point CentreLineExit(const Vec& eye, const Vec& dir, double width, double height)
{
    constexpr double kCeiling = 655.35;
    // Each plane is a point and a normal facing into the map. There is no floor plane: the ceiling
    // and the four walls are the only exits considered.
    const Vec planes[5][2] = {{{0, 0, kCeiling}, {0, 0, -1}},
                              {{0, 0, 0}, {0, 1, 0}},
                              {{width, 0, 0}, {-1, 0, 0}},
                              {{0, height, 0}, {0, -1, 0}},
                              {{0, 0, 0}, {1, 0, 0}}};
    Vec best = eye;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [point, normal] : planes) {
        const double along = Dot(dir, normal);
        // A direction parallel to the plane never meets it, and the division below would be by
        // zero.
        if (along == 0)
            continue;
        // With the eye at x = 10, a wall at x = 50 and a direction of (1, 0, 0), the quotient is
        // -40 / -1 = 40, which lands on x = 50.
        const Vec p = eye + dir * (Dot(point - eye, normal) / along);
        const Vec toP = p - eye;
        const double distance = Dot(toP, toP);
        // Planes behind the eye give a point against the view direction and are dropped; of the
        // rest the nearest wins.
        if (Dot(toP, dir) > 0 && distance < bestDistance) {
            bestDistance = distance;
            best = p;
        }
    }
    // Only x and y of the exit are used. The height is that of the ground there, even when the
    // line left through the ceiling.
    return OnGround(MetresToWorld(float(best.x)), MetresToWorld(float(best.y)));
}

} // namespace

void PixelRay(const CameraFrame& frame, const Camera& camera, double u, double v, double out[3])
{
    // Only the forward row is normalised here; the other two rows enter with the length they have.
    const Vec dir = Normalised(FromF(frame.rows[2]));
    // The vertical term is subtracted because v grows downwards while row 1 points up. With a fovX
    // of a quarter turn, the tangent is 1, so u = 1 leans the ray 45 degrees to the right. The
    // result is scaled to the near plane and is not a unit vector.
    const Vec toNear = (dir + FromF(frame.rows[0]) * (std::tan(camera.fovX / 2) * u) -
                        FromF(frame.rows[1]) * (std::tan(camera.fovY / 2) * v)) *
                       camera.nearZ;
    out[0] = toNear.x;
    out[1] = toNear.y;
    out[2] = toNear.z;
}

void GetTerrainPointAtScreenPos(KSL::Point& ray, const CameraFrame& frame, const CursorState& state, int x, int y,
                                const Camera& camera, KSL::Point& out)
{
    const auto* terrain = static_cast<const KGE::Terrain*>(state.terrain);
    // Without a terrain the map counts as 0 by 0.
    const int32_t mapWidth = terrain ? terrain->Width() : 0, mapHeight = terrain ? terrain->Height() : 0;
    const Vec eye = FromF(frame.position);
    const Vec dir = Normalised(FromF(frame.rows[2]));
    // The halves turn pixels into -1 to 1: on a screen 1920 wide, x = 1440 gives (1440 - 960) /
    // 960 = 0.5. A half of 0 would divide by zero, so that axis then uses the centre.
    const int halfW = KSL::Terminal::GetScreenWidth() / 2, halfH = KSL::Terminal::GetScreenHeight() / 2;
    double pixel[3];
    // Pixels from scripts may lie anywhere: their offsets from the centre are taken in double.
    PixelRay(frame, camera, halfW ? (double(x) - halfW) / halfW : 0, halfH ? (double(y) - halfH) / halfH : 0, pixel);
    const Vec toNear{pixel[0], pixel[1], pixel[2]};
    const Vec rayWorld = toNear * 100.0, eyeWorld = eye * 100.0;
    // Cameras placed by scripts may stand anywhere: their rays saturate rather than overflow.
    ray = KSL::Point(KSL::SaturateToInt32(rayWorld.x * 500), KSL::SaturateToInt32(rayWorld.y * 500),
                     KSL::SaturateToInt32(rayWorld.z * 500));

    // The intersection gets the ray in world units without the factor of 500, so it points the
    // same way as the stored ray but is shorter.
    const float origin[3] = {float(eyeWorld.x), float(eyeWorld.y), float(eyeWorld.z)};
    const float direction[3] = {float(rayWorld.x), float(rayWorld.y), float(rayWorld.z)};
    const KGE::RayHit hit = KGE::WalkableSurfaces::IntersectRay(true, origin, direction, mapWidth, mapHeight);
    if (hit.hit) {
        out = KSL::Point(KSL::SaturateToInt32(hit.point[0]), KSL::SaturateToInt32(hit.point[1]),
                         KSL::SaturateToInt32(hit.point[2]));
        return;
    }

    // The fallback follows the ray's horizontal direction only, since the rim is searched in two
    // dimensions.
    const Vec ground = Normalised(Vec{toNear.x, toNear.y, 0});
    const KSL::Point from(KSL::SaturateToInt32(eyeWorld.x), KSL::SaturateToInt32(eyeWorld.y));
    // Twice the map's size is enough to cross the rim from an eye inside it: on a square map of
    // side 1000 the segment is 2000 long, while the diagonal is about 1414.
    const KSL::Point beyond(KSL::SaturateToInt32(eyeWorld.x + ground.x * 2 * mapWidth),
                            KSL::SaturateToInt32(eyeWorld.y + ground.y * 2 * mapHeight));
    if (NearestRimPoint(from, beyond, mapWidth, mapHeight, x, y, camera, out))
        return;
    // Map sizes are converted to metres here, to match the eye.
    out = CentreLineExit(eye, dir, mapWidth * 0.01, mapHeight * 0.01);
}

void UpdateCursorState(CursorState& state, const CameraFrame& frame, const Camera& camera)
{
    if (!state.terrain)
        return;
    if (!KSL::Terminal::IsActive()) {
        // Only the cursor's point is marked; the centre point, the eye and the ray keep the values
        // of the last active frame.
        state.cursorPoint = {CursorState::kOffScreen, CursorState::kOffScreen, CursorState::kOffScreen};
        return;
    }
    state.eye = {MetresToWorld(frame.position.x), MetresToWorld(frame.position.y), MetresToWorld(frame.position.z)};
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    GetTerrainPointAtScreenPos(state.cursorRay, frame, state, x, y, camera, state.cursorPoint);
    // The centre query writes its ray into a local, so that cursorRay goes on describing the
    // cursor.
    KSL::Point centreRay;
    GetTerrainPointAtScreenPos(centreRay, frame, state, KSL::Terminal::GetScreenWidth() / 2,
                               KSL::Terminal::GetScreenHeight() / 2, camera, state.centrePoint);
}

void SetWireSphereDrawer(WireSphereDrawer drawer)
{
    // Passing null switches both markers off, since each tests the drawer before calling it.
    s_wireSphereDrawer = drawer;
}

void DrawCursorMarker(const CursorState& state)
{
    RenderTrace::Step("DrawCursorMarker");
    const KSL::Point& p = state.cursorPoint;
    // The drawer is loaded once into a local, so the pointer tested is the pointer called even if
    // another is installed in between.
    const WireSphereDrawer draw = s_wireSphereDrawer;
    if (p.z == KSL::Point::NoHeight || !draw)
        return;
    const float sphere[4] = {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f, 1.2f};
    draw(sphere, 0xFFFFFFFFu);
}

void DrawPickedObjectMarker(KGE::IRenderObj* object)
{
    // The builder rewrites the object's render data for the next frame meanwhile: the sphere is the
    // copy kept for the frame being drawn.
    const auto* render = dynamic_cast<const GameRenderObj*>(object);
    const WireSphereDrawer draw = s_wireSphereDrawer;
    // The cast yields null for a null object as well as for a render object of another type, so
    // both cases end here.
    if (!render || !draw)
        return;
    const float* drawn = render->GetDrawnSphere();
    // A radius of zero or less leaves no sphere to draw.
    if (drawn[3] <= 0)
        return;
    const float sphere[4] = {drawn[0], drawn[1], drawn[2], drawn[3]};
    draw(sphere, 0xFFFF0000u);
}

} // namespace KR
