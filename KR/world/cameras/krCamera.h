#pragma once
// The renderer's view record: fields of view, clip distances, the frame that places the eye and the
// matrices derived from them, with the plane sets the renderer culls against and the projections
// between world points and screen pixels. The camera works in metres (world units * 0.01).
#include <cmath>
#include <cstdint>

#include "KR/dev/materials/krTransform.h"
#include "KSL/math/crPoint.h"
#include "KSL/math/crTruncToInt.h"

namespace KR {

// Rows right, up and view direction, the eye as position (x NaN until a controller sets it), scale 1.
using CameraFrame = Transform;

// Up to 28 world-space planes (a, b, c, d); a point is inside where a*x + b*y + c*z + d >= 0.
// Plane i answers to bit i of the clip masks.
struct FrustumPlanes {
    float planes[28][4] = {};
    int32_t count = 0;
    uint8_t built = 0;

    void Reset() { *this = FrustumPlanes(); }
};

// Returned by the cull and clip tests when a volume lies wholly outside one plane.
constexpr uint32_t kOutsideFrustum = 0x40000000;

struct Camera {
    float fovY;
    float fovX;
    float aspect = 1.0f;
    float nearZ = 1.0f;
    float farZ = 2047.0f;
    // Left unset until UpdatePitchFactor runs.
    float pitchFactor;
    float projOffset[2] = {0, 0};
    CameraFrame frame;
    Matrix4 view;
    Matrix4 viewRotation;
    Matrix4 projection;

    Camera();

    bool HasPosition() const { return frame.IsPlaced(); }
    void UpdateMatrices();
    // 1.0 for a horizontal view up to 11.0 looking straight down.
    void UpdatePitchFactor();
    // dir . (p - eye) >= 0.0001, p in metres.
    bool IsInFront(const Vec3F& p) const;

    static void BuildFrustumPlanes(const Camera& camera, FrustumPlanes& planes);
    static void CopyFrustumPlanes(FrustumPlanes& dest, const FrustumPlanes& source, uint32_t mask);
    static uint32_t CullSphere(const float sphere[4], const FrustumPlanes& planes);
    static uint32_t ClipSphere(const FrustumPlanes& planes, const float sphere[4], uint32_t mask);
    static uint32_t ClipBox(const FrustumPlanes& planes, const AABB& box, uint32_t mask);

    // X, Y, width, height, MinZ, MaxZ: the terminal's screen with the depth range near..far.
    static void GetViewport(const Camera& camera, float out[6]);
    static bool GameToScreen(const KSL::Point& world, const Camera& camera, int& x, int& y);
    static bool GameToCamera(const KSL::Point& world, const KSL::Point& eye, const Camera& camera, int& x, int& y);
    static void ScreenToGame(const Camera& camera, int x, int y, Vec3F& out);
    static void ScreenToGameScaled(const Camera& camera, int x, int y, Vec3F& out);
    static void ScreenToGamePoint(const Camera& camera, int x, int y, KSL::Point& out);
    static void GetCursorRay(Vec3F& out, const Camera& camera);
};

// Turns the frame to look from `eye` at `target` (metres); false when it stays. An eye on its target
// gives no view: the frame stays as it was. Looking straight down or up, the world's up gives no
// right: north is up on the screen then, as a plan view has it.
bool LookFromTo(CameraFrame& frame, const Vec3F& eye, const Vec3F& target);

// A metre value as integer world units: the integer part of v * 100 + 0.1.
inline int32_t MetresToWorld(float v)
{
    // Cameras placed by scripts may stand anywhere: beyond the 32-bit range the units saturate.
    return KSL::SaturateToInt32(double(v * 100.0f + 0.1f));
}

} // namespace KR
