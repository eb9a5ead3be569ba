#include "KSL/math/crVecF.h"

#include <array>
#include <cmath>

namespace KSL {

namespace {

constexpr float kRayTolerance = 0.001f;
constexpr float kFarLimit = 3.4e38f;

VecF Sub(const VecF& a, const VecF& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
VecF Add(const VecF& a, const VecF& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
VecF Scale(const VecF& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
VecF Cross(const VecF& a, const VecF& b)
{
    VecF out;
    CrossF(a, b, out);
    return out;
}

float Component(const VecF& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The closest-point distance over the triangle's parameter plane: s along E0 = V2 - V0, t along
// E1 = V1 - V0, seven regions by the signs of s, t and s + t - det.
float TriangleDistanceSquared(const VecF& p, const VecF& v0, const VecF& v1, const VecF& v2)
{
    VecF e0 = Sub(v2, v0), e1 = Sub(v1, v0), diff = Sub(v0, p);
    float a = DotF(e0, e0), b = DotF(e0, e1), c = DotF(e1, e1);
    float d = DotF(e0, diff), e = DotF(e1, diff), f = DotF(diff, diff);
    float det = a * c - b * b;
    float s = b * e - c * d;
    float t = b * d - a * e;
    auto interior = [&](float ss, float tt) {
        return ss * (a * ss + b * tt + 2 * d) + tt * (b * ss + c * tt + 2 * e) + f;
    };
    auto alongE1 = [&]() { // s = 0
        if (e >= 0)
            return f;
        if (-e >= c)
            return c + 2 * e + f;
        return e * (-e / c) + f;
    };
    auto alongE0 = [&]() { // t = 0
        if (d >= 0)
            return f;
        if (-d >= a)
            return a + 2 * d + f;
        return d * (-d / a) + f;
    };
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0)
                return d < 0 ? alongE0() : alongE1(); // region 4
            return alongE1();                         // region 3
        }
        if (t < 0)
            return alongE0(); // region 5
        float inv = 1 / det;  // region 0
        return interior(s * inv, t * inv);
    }
    float denom = a - 2 * b + c;
    if (s < 0) { // region 2
        float tmp0 = b + d, tmp1 = c + e;
        if (tmp1 > tmp0) {
            float numer = tmp1 - tmp0;
            if (numer >= denom)
                return a + 2 * d + f;
            float ss = numer / denom;
            return interior(ss, 1 - ss);
        }
        if (tmp1 <= 0)
            return c + 2 * e + f;
        return alongE1();
    }
    if (t < 0) { // region 6
        float tmp0 = b + e, tmp1 = a + d;
        if (tmp1 > tmp0) {
            float numer = tmp1 - tmp0;
            if (numer >= denom)
                return c + 2 * e + f;
            float tt = numer / denom;
            return interior(1 - tt, tt);
        }
        if (tmp1 <= 0)
            return a + 2 * d + f;
        return alongE0();
    }
    float numer = c + e - b - d; // region 1
    if (numer <= 0)
        return c + 2 * e + f;
    if (numer >= denom)
        return a + 2 * d + f;
    float ss = numer / denom;
    return interior(ss, 1 - ss);
}

} // namespace

float DotF(const VecF& a, const VecF& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void CrossF(const VecF& a, const VecF& b, VecF& out)
{
    out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float PlaneConstF(const PlaneF& plane)
{
    return -DotF(plane.normal, plane.point);
}

void ProjectPointOnPlaneF(const PlaneF& plane, const VecF& p, VecF& out)
{
    out = Sub(p, Scale(plane.normal, DotF(plane.normal, Sub(p, plane.point))));
}

void ProjectPointOnLineF(const VecF& a, const VecF& b, const VecF& p, VecF& out, float& t)
{
    VecF ab = Sub(b, a);
    t = DotF(Sub(p, a), ab) / DotF(ab, ab);
    out = Add(a, Scale(ab, t));
}

bool IntersectSegmentPlaneF(const PlaneF& plane, const VecF& a, const VecF& b, float& t, VecF& out)
{
    const VecF& n = plane.normal;
    VecF ab = Sub(a, b);
    t = (DotF(n, plane.point) - DotF(n, b)) / DotF(n, ab);
    if (!(t >= 0 && t <= 1))
        return false;
    out = Add(b, Scale(ab, t));
    return true;
}

void PlaneFromTriangleF(const VecF& v0, const VecF& v1, const VecF& v2, PlaneF& out)
{
    long double ux = (long double)v2.x - v0.x, uy = (long double)v2.y - v0.y, uz = (long double)v2.z - v0.z;
    long double vx = (long double)v1.x - v0.x, vy = (long double)v1.y - v0.y, vz = (long double)v1.z - v0.z;
    long double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    long double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    out.point = v0;
    out.normal = {static_cast<float>(nx / len), static_cast<float>(ny / len), static_cast<float>(nz / len)};
}

bool PointInTriangleF(const VecF& p, const VecF& v0, const VecF& v1, const VecF& v2)
{
    VecF a = Sub(v0, p), b = Sub(v1, p), c = Sub(v2, p);
    VecF u = Cross(a, b), v = Cross(b, c), w = Cross(c, a);
    // P is taken to lie in the plane, but a crossing worked out in floats lies a hair off it, and the
    // products then gain parts across the triangle's normal. On an edge, where one product is nothing
    // but such a part, a point failed both triangles sharing the edge and a segment slipped through
    // between them: only the products' parts along the normal decide. A triangle without a normal
    // keeps the plain test.
    // Differences and products of floats are (near enough) exact in doubles.
    const auto edge = [&v0](const VecF& to) {
        return std::array<double, 3>{double(to.x) - v0.x, double(to.y) - v0.y, double(to.z) - v0.z};
    };
    const std::array<double, 3> e1 = edge(v1), e2 = edge(v2);
    const std::array<double, 3> n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] == 0 && n[1] == 0 && n[2] == 0)
        return DotF(v, w) >= 0 && DotF(u, v) >= 0 && DotF(u, w) >= 0;
    const auto along = [&n](const VecF& q) { return n[0] * q.x + n[1] * q.y + n[2] * q.z; };
    const double su = along(u), sv = along(v), sw = along(w);
    // Signs compared, not multiplied: the products of far coordinates pass the doubles' range.
    const auto agree = [](double a, double b) { return a == 0 || b == 0 || (a > 0) == (b > 0); };
    return agree(sv, sw) && agree(su, sv) && agree(su, sw);
}

bool SegmentIntersectsTriangleF(const VecF& s0, const VecF& s1, const VecF triangle[3], VecF& out)
{
    PlaneF plane;
    PlaneFromTriangleF(triangle[0], triangle[1], triangle[2], plane);
    const VecF& n = plane.normal;
    VecF dir = Sub(s1, s0);
    float t = (DotF(n, plane.point) - DotF(n, s0)) / DotF(n, dir);
    if (!(t >= 0 && t <= 1))
        return false;
    VecF hit = Add(s0, Scale(dir, t));
    if (!PointInTriangleF(hit, triangle[0], triangle[1], triangle[2]))
        return false;
    out = hit;
    return true;
}

float DistPointTriangleSquaredF(const VecF& p, const VecF& v0, const VecF& v1, const VecF& v2)
{
    float d = TriangleDistanceSquared(p, v0, v1, v2);
    return d < 0 ? 0.0f : d;
}

int RayIntersectsAABB(const VecF& origin, const VecF& direction, VecF& out, const BoxF& box)
{
    float tmin = -kFarLimit, tmax = kFarLimit;
    for (int axis = 2; axis >= 0; --axis) {
        float o = Component(origin, axis), d = Component(direction, axis);
        float lo = Component(box.min, axis), hi = Component(box.max, axis);
        if (d > -kRayTolerance && d < kRayTolerance) {
            if (o < lo || o > hi)
                return -1;
            continue;
        }
        float inv = 1.0f / d;
        float t1 = (lo - o) * inv, t2 = (hi - o) * inv;
        if (t1 > t2) {
            float swap = t1;
            t1 = t2;
            t2 = swap;
        }
        if (t1 > tmin)
            tmin = t1;
        if (t2 < tmax)
            tmax = t2;
        if (tmin > tmax || tmax < 0)
            return -1;
    }
    out = Add(origin, Scale(direction, tmin > 0 ? tmin : tmax));
    return 0;
}

namespace {

struct RaySphereTerms {
    float a, b, c, disc;
};

RaySphereTerms Terms(const VecF& origin, const VecF& direction, const SphereF& sphere)
{
    VecF m = Sub(origin, sphere.center);
    float a = DotF(direction, direction);
    float b = 2 * DotF(direction, m);
    float c = DotF(m, m) - sphere.radius * sphere.radius;
    return {a, b, c, b * b - 4 * a * c};
}

bool Touching(const RaySphereTerms& q)
{
    return q.disc > -kRayTolerance && q.disc < kRayTolerance && q.b <= kRayTolerance;
}

} // namespace

int RayIntersectsSphere(const VecF& origin, const VecF& direction, VecF& out, const SphereF& sphere)
{
    RaySphereTerms q = Terms(origin, direction, sphere);
    if (q.a == 0) {
        // A ray without a direction reaches nothing beyond its origin; the roots would divide by 0.
        if (q.c >= kRayTolerance)
            return -1;
        out = origin;
        return 1;
    }
    if (q.disc > kRayTolerance) {
        float root = std::sqrt(q.disc);
        float t1 = (root - q.b) / (2 * q.a);
        float t2 = (-q.b - root) / (2 * q.a);
        float lower = t1 < t2 ? t1 : t2, upper = t1 < t2 ? t2 : t1;
        float t;
        if (lower > -kRayTolerance)
            t = lower;
        else if (upper > -kRayTolerance)
            t = upper;
        else
            return -1;
        out = Add(origin, Scale(direction, t));
        return q.c < kRayTolerance ? 1 : 0;
    }
    if (Touching(q)) {
        out = Add(origin, Scale(direction, -q.b / (2 * q.a)));
        return 2;
    }
    return -1;
}

int TestRaySphere(const VecF& origin, const VecF& direction, const SphereF& sphere)
{
    RaySphereTerms q = Terms(origin, direction, sphere);
    if (q.c < kRayTolerance)
        return 1;
    // A ray without a direction reaches nothing beyond its origin: its discriminant of 0 read as
    // touching a sphere thousands of units away.
    if (q.a == 0)
        return -1;
    if (q.disc > kRayTolerance) {
        if (q.a > 0) {
            if (q.b < kRayTolerance)
                return 0;
            return q.disc >= q.b * q.b + kRayTolerance ? 0 : -1;
        }
        return q.disc <= q.b * q.b + kRayTolerance ? 0 : -1;
    }
    if (Touching(q))
        return 2;
    return -1;
}

void Vec3TransformNormal(const Matrix4F& matrix, const VecF& v, VecF& out)
{
    const auto& m = matrix.m;
    out = {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
           v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

float Vec3Normalize(VecF& v)
{
    float len = std::sqrt(DotF(v, v));
    if (len <= 0.00001f) {
        v = {0, 0, 0};
        return 0;
    }
    v = {v.x / len, v.y / len, v.z / len};
    return len;
}

float ClampF(float x, float lo, float hi)
{
    if (lo > x)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

float FloorF(float x)
{
    return std::floor(x);
}

void TruncVec3F(const VecF& v, VecF& out)
{
    out = {std::trunc(v.x), std::trunc(v.y), std::trunc(v.z)};
}

void TruncVec4F(const float v[4], float out[4])
{
    // Within the 32-bit range through an integer, as the conversion does (so -0.2 gives 0); beyond
    // it every float is whole already and stays as it is, where the conversion gave -2^31.
    for (int i = 0; i < 4; ++i)
        out[i] = std::fabs(v[i]) < 2147483648.0f ? static_cast<float>(static_cast<int32_t>(v[i])) : v[i];
}

} // namespace KSL

namespace KR {

float Square(float x)
{
    return x * x;
}

void GameToRenderPos(const KSL::Point& p, KSL::VecF& out)
{
    out = {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

} // namespace KR
