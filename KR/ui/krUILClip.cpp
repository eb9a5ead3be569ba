/*
 * Trims spans, segments and convex polygons before they become vertices, moving texture
 * coordinates along with the cut ends. The functions share no state: those for spans and segments
 * change their arguments in place and report whether anything is left, while the polygon one
 * returns a new corner list for a single half-plane, so a rectangle takes four calls.
 */
#include "KR/ui/krUILClip.h"

namespace KR::UIL {

bool ClipSpan(float low, float high, float& start, float& end, float& a0, float& a1, float& b0, float& b1)
{
    if (start >= low && end <= high)
        return true;
    if (end < low || start > high)
        return false;
    const float length = end - start;
    // Both cuts interpolate from the uncut values, since the first overwrites start and a0: a span
    // 0 to 100 cut at 25 and 75 takes a from 0..1 to 0.25..0.75.
    const float s = start, e = end;
    const float ta = a0, tb = b0, da = a1 - a0, db = b1 - b0;
    if (s < low) {
        const float t = length != 0.0f ? (low - s) / length : 0.0f;
        start = low;
        a0 = ta + da * t;
        b0 = tb + db * t;
    }
    if (e > high) {
        const float t = length != 0.0f ? (high - s) / length : 1.0f;
        end = high;
        a1 = ta + da * t;
        b1 = tb + db * t;
    }
    return true;
}

namespace {

enum : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

int OutCode(float x, float y, float x0, float y0, float x1, float y1)
{
    return (x < x0 ? kLeft : x > x1 ? kRight : 0) | (y < y0 ? kTop : y > y1 ? kBottom : 0);
}

} // namespace

bool ClipLine(float x0, float y0, float x1, float y1, float& ax, float& ay, float& bx, float& by)
{
    int a = OutCode(ax, ay, x0, y0, x1, y1), b = OutCode(bx, by, x0, y0, x1, y1);
    for (;;) {
        if (!(a | b))
            return true;
        if (a & b)
            return false;
        const int out = a ? a : b;
        float x = 0, y = 0;
        // The divisor is not zero: were both ends beyond this edge, the test above would have
        // returned.
        if (out & kBottom)
            x = ax + (bx - ax) * (y1 - ay) / (by - ay), y = y1;
        else if (out & kTop)
            x = ax + (bx - ax) * (y0 - ay) / (by - ay), y = y0;
        else if (out & kRight)
            y = ay + (by - ay) * (x1 - ax) / (bx - ax), x = x1;
        else
            y = ay + (by - ay) * (x0 - ax) / (bx - ax), x = x0;
        if (out == a)
            ax = x, ay = y, a = OutCode(ax, ay, x0, y0, x1, y1);
        else
            bx = x, by = y, b = OutCode(bx, by, x0, y0, x1, y1);
    }
}

std::vector<ClipPoint> ClipPolygon(const std::vector<ClipPoint>& polygon, float a, float b, float c)
{
    std::vector<ClipPoint> out;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const ClipPoint& p = polygon[i];
        const ClipPoint& q = polygon[(i + 1) % n];
        const float dp = a * p.x + b * p.y + c, dq = a * q.x + b * q.y + c;
        if (dp >= 0.0f)
            out.push_back(p);
        if ((dp >= 0.0f) != (dq >= 0.0f)) {
            // The two ends lie on different sides, so dp - dq is not zero; dp 3 and dq -1 cut at
            // 0.75.
            const float t = dp / (dp - dq);
            out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
        }
    }
    return out;
}

} // namespace KR::UIL
