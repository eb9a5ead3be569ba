#pragma once
// Clipping of interface geometry against the clip rectangle.
#include <vector>

namespace KR::UIL {

// A span [start, end] and two texture-coordinate pairs along it, clipped to [low, high] by linear
// interpolation; false when nothing is left.
bool ClipSpan(float low, float high, float& start, float& end, float& a0, float& a1, float& b0, float& b1);

// A segment clipped to the rectangle (x0, y0)-(x1, y1), Cohen-Sutherland; false when outside.
bool ClipLine(float x0, float y0, float x1, float y1, float& ax, float& ay, float& bx, float& by);

struct ClipPoint {
    float x, y;
};
// The part of a convex polygon where a*x + b*y + c >= 0 (Sutherland-Hodgman).
std::vector<ClipPoint> ClipPolygon(const std::vector<ClipPoint>& polygon, float a, float b, float c);

} // namespace KR::UIL
