#pragma once
// The renderer's view record: fields of view, clip planes, the frame that places the eye and the
// view and projection matrices derived from them, with the plane sets views are culled against.
// The device keeps the camera being drawn and the shader parameters read it, so the record sits
// with the device; the cameras that steer it belong to the world visuals. Distances are metres:
// 1.0 is 100 world units. Matrices are row-vector matrices (a point is multiplied from the left).
#include <cmath>
#include <cstdint>

namespace KR {

// Right, up, view direction, eye position (x NaN means not set) and a scale (1 for a camera).
struct CameraFrame {
    float right[3] = {1, 0, 0};
    float up[3] = {0, 1, 0};
    float dir[3] = {0, 0, 1};
    float eye[3] = {NAN, 0, 0};
    float factor = 1.0f;
};

// Up to 28 world-space planes (a, b, c, d; inside where a x + b y + c z + d >= 0); a set built from
// a camera holds 0 near, 1 left, 2 right, 3 bottom, 4 top, 5 far.
struct FrustumPlanes {
    float planes[28][4] = {};
    int count = 0;
    unsigned char flag = 0;
};

// What CullSphere and ClipSphere answer for a sphere wholly outside.
constexpr uint32_t kOutsideFrustum = 0x40000000;

struct Camera {
    float fovY = 1.287f, fovX = 1.5707964f, aspect = 1.0f;
    float nearZ = 1.0f, farZ = 2047.0f;
    // Scales distance decisions by how steeply the camera looks down: 1 level, 11 straight down.
    float pitchFactor = 1.0f;
    // A translation applied after the projection, in clip-space units.
    float projOffset[2] = {0, 0};
    CameraFrame frame;
    float view[16];
    float viewRotation[16];
    float projection[16];

    Camera() { UpdateMatrices(*this); }

    bool HasPosition() const { return !std::isnan(frame.eye[0]); }

    // The view matrix is the inverse of the frame; the projection is the left-handed perspective
    // of the fields of view and planes, followed by the projection offset.
    static void UpdateMatrices(Camera& camera);
    static void UpdatePitchFactor(Camera& camera);
    static void BuildFrustumPlanes(const Camera& camera, FrustumPlanes& planes);
    static void Reset(FrustumPlanes& planes) { planes = FrustumPlanes(); }
    // kOutsideFrustum when the sphere (centre, radius) lies wholly outside one plane, else 0.
    static uint32_t CullSphere(const float centre[3], float radius, const FrustumPlanes& planes);
    // kOutsideFrustum when outside one of the planes of `mask`, else the mask of those it straddles.
    static uint32_t ClipSphere(const FrustumPlanes& planes, uint32_t mask, const float centre[3], float radius);
};

} // namespace KR
