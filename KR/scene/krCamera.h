#pragma once
// The part of the world visuals' camera that the frame sequence copies and tests; it stands in
// until cameras are built and keeps the frame, the lenses and the plane sets.
#include <cmath>

namespace KR {

// Right, up, view direction, eye position (x NaN means not set) and a distance factor.
struct CameraFrame {
    float right[3] = {1, 0, 0};
    float up[3] = {0, 0, 1};
    float dir[3] = {0, 1, 0};
    float eye[3] = {NAN, 0, 0};
    float factor = 1.0f;
};

// Up to 28 planes (a, b, c, d; inside where a·x + b·y + c·z + d > 0): 0 near, 1 to 4 sides, 5 far.
struct FrustumPlanes {
    float planes[28][4] = {};
    int count = 0;
    unsigned char flag = 0;

    void Reset() { *this = FrustumPlanes(); }
};

struct Camera {
    float fovY = 1.0f, fovX = 1.0f, aspect = 1.0f;
    float nearZ = 1.0f, farZ = 1000.0f;
    float projOffset[2] = {0, 0};
    CameraFrame frame;

    bool HasPosition() const { return !std::isnan(frame.eye[0]); }
    // The camera keeps no matrices yet, so no plane can be derived: the set is left empty, which
    // culls nothing.
    static void BuildFrustumPlanes(const Camera&, FrustumPlanes& planes) { planes.Reset(); }
};

} // namespace KR
