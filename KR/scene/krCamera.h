#pragma once
// The part of the world visuals' camera that the frame sequence copies and tests.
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

struct Camera {
    float fovY = 1.0f, fovX = 1.0f, aspect = 1.0f;
    float nearZ = 1.0f, farZ = 1000.0f;
    float projOffset[2] = {0, 0};
    CameraFrame frame;

    bool HasPosition() const { return !std::isnan(frame.eye[0]); }
};

} // namespace KR
