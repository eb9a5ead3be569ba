#include "KGE/map/collision/geCollisionSweep.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KGE {

namespace {

constexpr float kBackOffStep = 10.0f;
constexpr float kEdgeClearance = 1.0f;
constexpr float kCornerClearance = 5.0f;
constexpr float kCrossingSlack = 0.001f;

Vec2 operator-(const Vec2& a, const Vec2& b)
{
    return {a.x - b.x, a.y - b.y};
}
Vec2 operator+(const Vec2& a, const Vec2& b)
{
    return {a.x + b.x, a.y + b.y};
}
Vec2 operator*(const Vec2& a, float k)
{
    return {a.x * k, a.y * k};
}
float Dot(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}
float Length(const Vec2& a)
{
    return std::sqrt(Dot(a, a));
}

float DistanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b)
{
    const Vec2 ab = b - a;
    const float squared = Dot(ab, ab);
    float t = squared > 0 ? Dot(p - a, ab) / squared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return Length(p - (a + ab * t));
}

// Integer boxes, min inclusive and max exclusive, as the map's box classification sees them.
struct IntBox {
    int32_t x0, y0, x1, y1;
    bool Meets(const IntBox& o) const { return x0 < o.x1 && y0 < o.y1 && x1 > o.x0 && y1 > o.y0; }
};

// Steps `end` back towards `start` 10 units at a time while `tooClose` holds; at 10 units or less
// (below 10 with `strict`) from the start, the disc stays where it was.
template <class TooClose>
bool BackOff(const Vec2& start, Vec2& end, bool strict, TooClose tooClose)
{
    if (!tooClose(end))
        return false;
    const Vec2 motion = end - start;
    const float full = Length(motion);
    float length = full;
    while (tooClose(end) && length > kBackOffStep) {
        length -= kBackOffStep;
        end = start + motion * (length / full);
    }
    if (strict ? length < kBackOffStep : length <= kBackOffStep)
        end = start;
    return true;
}

// The points where the line through s and e meets the circle; false when it does not (or touches).
bool LineCircle(const Vec2& s, const Vec2& e, const Vec2& centre, float radius, Vec2& first, Vec2& second)
{
    const Vec2 d = e - s, f = s - centre;
    const float a = Dot(d, d);
    if (a <= 0)
        return false;
    const float b = 2 * Dot(f, d), c = Dot(f, f) - radius * radius;
    const float discriminant = b * b - 4 * a * c;
    if (discriminant <= 0)
        return false;
    const float root = std::sqrt(discriminant);
    first = s + d * ((-b - root) / (2 * a));
    second = s + d * ((-b + root) / (2 * a));
    return true;
}

bool SegmentsCross(const Vec2& s, const Vec2& e, const Vec2& a, const Vec2& b, Vec2& at)
{
    const Vec2 r = e - s, q = b - a;
    const float denominator = r.x * q.y - r.y * q.x;
    if (denominator == 0)
        return false;
    const Vec2 w = a - s;
    const float t = (w.x * q.y - w.y * q.x) / denominator;
    const float u = (w.x * r.y - w.y * r.x) / denominator;
    if (t < -kCrossingSlack || t > 1 + kCrossingSlack || u < -kCrossingSlack || u > 1 + kCrossingSlack)
        return false;
    at = s + r * t;
    return true;
}

bool EdgeTest(const Vec2& a, const Vec2& b, const Vec2& s, Vec2& e, float r, Vec2& tangent)
{
    Vec2 n{a.y - b.y, b.x - a.x};
    const float length = Length(n);
    if (length > 0)
        n = n * (1.0f / length);
    bool crossed = false;
    for (float side : {r, -r}) {
        Vec2 at;
        if (SegmentsCross(s, e, a + n * side, b + n * side, at)) {
            e = at;
            crossed = true;
        }
    }
    const bool backedOff =
        BackOff(s, e, false, [&](const Vec2& p) { return DistanceToSegment(p, a, b) < r + kEdgeClearance; });
    if (!crossed && !backedOff)
        return false;
    tangent = b - a;
    return true;
}

bool CornerTest(const Vec2& v, const Vec2& s, Vec2& e, float r, Vec2& tangent)
{
    Vec2 p[2];
    if (!LineCircle(s, e, v, r, p[0], p[1]))
        return false;
    const float x0 = std::min(s.x, e.x), x1 = std::max(s.x, e.x), y0 = std::min(s.y, e.y), y1 = std::max(s.y, e.y);
    auto inMotionBox = [&](const Vec2& q) { return q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1; };
    const Vec2* kept = nullptr;
    for (const Vec2& q : p)
        if (inMotionBox(q) && (!kept || Length(q - s) < Length(*kept - s)))
            kept = &q;
    if (!kept)
        return false;
    e = *kept;
    BackOff(s, e, true, [&](const Vec2& q) { return Length(q - v) < r + kCornerClearance; });
    tangent = {(v - e).y, -(v - e).x};
    return true;
}

bool CircleTest(const ObstacleCircle& circle, const Vec2& s, Vec2& e, float r, Vec2& tangent)
{
    const Vec2 c{circle.x, circle.y};
    const float reach = r + circle.radius;
    if (Length(e - c) > reach)
        return false;
    Vec2 p[2];
    if (LineCircle(s, e, c, reach, p[0], p[1])) {
        // E only moves towards S: with S inside the circle (a unit standing on the mover) the crossing
        // nearer to S lies behind it or beyond E, and a wide circle's crossings carry the float rounding
        // of its size; either would throw the mover off its way.
        const Vec2 nearer = Length(p[0] - s) <= Length(p[1] - s) ? p[0] : p[1];
        const Vec2 way = e - s;
        e = s + way * std::clamp(Dot(nearer - s, way) / Dot(way, way), 0.0f, 1.0f);
    }
    tangent = {(c - e).y, -(c - e).x};
    return true;
}

// An edge of a box around obstacles or a motion: collision space is ten times the world's, so an
// obstacle far out lies beyond the 32-bit range; its box stops at the range's end instead of wrapping.
int32_t BoxEdge(float v, int64_t offset)
{
    return KSL::ClampToInt32(KSL::SaturateToInt32(v) + offset);
}

IntBox TriangleBox(const ObstacleTriangle& t)
{
    return {BoxEdge(std::min({t.x[0], t.x[1], t.x[2]}), -1), BoxEdge(std::min({t.y[0], t.y[1], t.y[2]}), -1),
            BoxEdge(std::max({t.x[0], t.x[1], t.x[2]}), 1), BoxEdge(std::max({t.y[0], t.y[1], t.y[2]}), 1)};
}

bool InsideTriangle(const Vec2& p, const ObstacleTriangle& t)
{
    const Vec2 a{t.x[0], t.y[0]}, b{t.x[1], t.y[1]}, c{t.x[2], t.y[2]};
    auto side = [&p](const Vec2& u, const Vec2& v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return false;
    const float s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
    return area > 0 ? (s1 >= 0 && s2 >= 0 && s3 >= 0) : (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

} // namespace

SweepResult SweepDisc(const Vec2& start, Vec2& end, float r, const Obstacles& obstacles, const SweepRules& rules)
{
    SweepResult result;
    // A disc or a way at the ends of the 32-bit range gives a box held to the range, not a wrapped one.
    const int64_t margin = int64_t(KSL::SaturateToInt32(r)) + rules.boxMargin;
    const IntBox motion{BoxEdge(std::min(start.x, end.x), -margin), BoxEdge(std::min(start.y, end.y), -margin),
                        BoxEdge(std::max(start.x, end.x), margin), BoxEdge(std::max(start.y, end.y), margin)};

    if (rules.testTriangles)
        for (size_t i = 0; i < obstacles.triangles.size(); ++i) {
            const ObstacleTriangle& t = obstacles.triangles[i];
            if (!TriangleBox(t).Meets(motion))
                continue;
            const Vec2 v[3] = {{t.x[0], t.y[0]}, {t.x[1], t.y[1]}, {t.x[2], t.y[2]}};
            bool hit = false;
            for (const Vec2& corner : v)
                hit |= CornerTest(corner, start, end, r, result.tangent);
            hit |= EdgeTest(v[1], v[0], start, end, r, result.tangent);
            hit |= EdgeTest(v[2], v[0], start, end, r, result.tangent);
            hit |= EdgeTest(v[2], v[1], start, end, r, result.tangent);
            if (hit) {
                result.hit = true;
                result.triangle = static_cast<int>(i);
                result.circle = -1;
            }
        }

    for (size_t i = 0; i < obstacles.circles.size(); ++i) {
        const ObstacleCircle& c = obstacles.circles[i];
        const IntBox box{BoxEdge(c.x - c.radius, 0), BoxEdge(c.y - c.radius, 0), BoxEdge(c.x + c.radius, 0),
                         BoxEdge(c.y + c.radius, 0)};
        if (!box.Meets(motion) || !CircleTest(c, start, end, r, result.tangent))
            continue;
        result.hit = true;
        result.triangle = -1;
        result.circle = static_cast<int>(i);
        if (!rules.circlePullBack)
            return result;
        const float d = Length(end - start);
        if (d <= 1) {
            end = start;
            return result;
        }
        end = start + (end - start) * ((d - 1) / d);
    }
    return result;
}

bool IsClearOfTriangles(const Vec2& p, float r, const std::vector<ObstacleTriangle>& triangles)
{
    for (const ObstacleTriangle& t : triangles) {
        const Vec2 v[3] = {{t.x[0], t.y[0]}, {t.x[1], t.y[1]}, {t.x[2], t.y[2]}};
        if (r > DistanceToSegment(p, v[1], v[0]) || r > DistanceToSegment(p, v[2], v[0]) ||
            r > DistanceToSegment(p, v[2], v[1]) || InsideTriangle(p, t))
            return false;
    }
    return true;
}

void ShrinkCirclesAround(const Vec2& start, float r, std::vector<ObstacleCircle>& circles)
{
    for (ObstacleCircle& c : circles) {
        const float distance = Length(Vec2{c.x, c.y} - start);
        if (distance < r + c.radius)
            c.radius = std::max(0.0f, distance - r - 0.001f);
    }
}

} // namespace KGE
