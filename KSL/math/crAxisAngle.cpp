#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>

#include "KSL/data/crPersist.h"

namespace KSL {

namespace {

constexpr float kHalfAnglePerMinute = 0.000145444108f; // pi / 21600
constexpr float kRadiansPerMinute = 0.000290888f;      // pi / 10800
constexpr float kMinutesPerHalfRadian = 6875.494f;     // 21600 / pi
constexpr double kPi = 3.14159265358979323846;

VecF ToVec(const Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// The fast inverse root, a little short of unit length.
VecF NormalisedFast(const VecF& v)
{
    float k = InvSqrtFast(DotF(v, v));
    return {v.x * k, v.y * k, v.z * k};
}

VecF NormalisedExact(const VecF& v)
{
    float k = 1.0f / std::sqrt(DotF(v, v));
    return {v.x * k, v.y * k, v.z * k};
}

} // namespace

const char* PersistPackedAxisAngle(PackedAxisAngle& record, IPersistStream* stream)
{
    for (int16_t* field : {&record.x, &record.y, &record.z, &record.angle})
        if (const char* error = stream->PersistShort(field))
            return error;
    return nullptr;
}

void CombineAxisAngle(const Point& axis1, const Point& axis2, Point& outAxis, int32_t& outAngle, int32_t angle1,
                      int32_t angle2)
{
    if (axis1.x == 0 && axis1.y == 0 && axis2.x == 0 && axis2.y == 0) {
        outAxis = axis1;
        // In 64 bits: long axes and whole-turn angles from scripts must not flip the direction or the sum.
        const bool opposite = int64_t(axis1.z) * axis2.z < 1;
        outAngle = static_cast<int32_t>((opposite ? int64_t(angle1) - angle2 : int64_t(angle1) + angle2) %
                                        kArcMinutesPerTurn);
        return;
    }
    if (angle1 == 0 && angle2 == 0) {
        outAxis = Point(0, 0, 4096);
        outAngle = 0;
        return;
    }
    // Exact unit axes: the combined axis must come out at length 4096 within truncation.
    VecF n = NormalisedExact(ToVec(axis1));
    VecF m = NormalisedExact(ToVec(axis2));
    float a = static_cast<float>(angle1) * kHalfAnglePerMinute;
    float b = static_cast<float>(angle2) * kHalfAnglePerMinute;
    float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    VecF mxn;
    CrossF(m, n, mxn);
    float w = ca * cb - sa * sb * DotF(m, n);
    VecF u{sa * cb * n.x + ca * sb * m.x + sa * sb * mxn.x, sa * cb * n.y + ca * sb * m.y + sa * sb * mxn.y,
           sa * cb * n.z + ca * sb * m.z + sa * sb * mxn.z};
    float h = std::acos(w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w));
    if (u.z < 0)
        h = -h;
    outAngle = TruncToInt32(h * kMinutesPerHalfRadian);
    float sh = std::sin(h);
    if (sh == 0) {
        outAxis = Point(0, 0, 4096);
        return;
    }
    outAxis =
        Point(TruncToInt32(u.x * 4096.0f / sh), TruncToInt32(u.y * 4096.0f / sh), TruncToInt32(u.z * 4096.0f / sh));
}

void CombineAxisAngleDeg(int32_t angle1, int32_t angle2, Point& outAxis, int32_t& outAngle, const Point& axis1,
                         const Point& axis2)
{
    int32_t minutes = 0;
    CombineAxisAngle(axis1, axis2, outAxis, minutes, DegreesToArcMinutes(angle1), DegreesToArcMinutes(angle2));
    outAngle = TruncToInt32(static_cast<float>(minutes) / 60.0f);
}

void CombinePackedAxisAngle(PackedAxisAngle& out, const PackedAxisAngle& first, const PackedAxisAngle& second)
{
    Point axis;
    int32_t angle = 0;
    CombineAxisAngle(Point(second.x, second.y, second.z), Point(first.x, first.y, first.z), axis, angle, second.angle,
                     first.angle);
    out = {static_cast<int16_t>(axis.x), static_cast<int16_t>(axis.y), static_cast<int16_t>(axis.z),
           static_cast<int16_t>(angle)};
}

void RotateAroundAxis(const Point& axis, float sine, float cosine, Point& out, const Point& p)
{
    float px = static_cast<float>(p.x), py = static_cast<float>(p.y), pz = static_cast<float>(p.z);
    if (axis.x == 0 && axis.y == 0) {
        float s = axis.z < 0 ? -sine : sine;
        out = Point(TruncToInt32(px * cosine - py * s), TruncToInt32(py * cosine + px * s), p.z);
        return;
    }
    VecF n = NormalisedFast(ToVec(axis));
    float c = cosine, s = sine, k = 1.0f - cosine;
    float r00 = k * n.x * n.x + c, r01 = k * n.x * n.y - n.z * s, r02 = k * n.x * n.z + n.y * s;
    float r10 = k * n.x * n.y + n.z * s, r11 = k * n.y * n.y + c, r12 = k * n.y * n.z - n.x * s;
    float r20 = k * n.x * n.z - n.y * s, r21 = k * n.y * n.z + n.x * s, r22 = k * n.z * n.z + c;
    out = Point(TruncToInt32(r00 * px + r01 * py + r02 * pz), TruncToInt32(r10 * px + r11 * py + r12 * pz),
                TruncToInt32(r20 * px + r21 * py + r22 * pz));
}

void RotateAroundAxisMin(Point& out, const Point& axis, const Point& p, int32_t angle)
{
    float radians = static_cast<float>(angle) * kRadiansPerMinute;
    RotateAroundAxis(axis, std::sin(radians), std::cos(radians), out, p);
}

void RotateAroundAxisDeg(Point& out, int32_t angle, const Point& p, const Point& axis)
{
    RotateAroundAxis(axis, SinDegF(angle), CosDegF(angle), out, p);
}

void GetRotationBetween(const Point& p, const Point& q, Point& out, int32_t t)
{
    VecF a = ToVec(p), b = ToVec(q);
    a = {a.x / 4096.0f, a.y / 4096.0f, a.z / 4096.0f};
    b = {b.x / 4096.0f, b.y / 4096.0f, b.z / 4096.0f};
    float lengths = DotF(a, a) * DotF(b, b);
    if (lengths == 0) {
        out = q;
        return;
    }
    // The fast inverse root can push the cosine of nearly parallel vectors past 1.
    float cosine = DotF(a, b) * InvSqrtFast(lengths);
    float theta = std::acos(cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine));
    if (theta == 0) {
        out = q;
        return;
    }
    float f = static_cast<float>(t) / 4096.0f;
    float st = std::sin(theta);
    float wa = std::sin(theta * f) / st;
    float wb = std::sin(theta * (1.0f - f)) / st;
    out = Point(TruncToInt32((wa * a.x + wb * b.x) * 4096.0f), TruncToInt32((wa * a.y + wb * b.y) * 4096.0f),
                TruncToInt32((wa * a.z + wb * b.z) * 4096.0f));
}

int32_t AngleBetween(const Point& p, const Point& q, bool flat)
{
    bool solid = !flat && p.HasHeight() && q.HasHeight();
    // The dot product in 128 bits: each product of two coordinates needs 63, a sum of three 65.
    // The length product fits 64.
    __extension__ using Wide = __int128;
    Wide dot = Wide(static_cast<int64_t>(p.x) * q.x) + static_cast<int64_t>(p.y) * q.y;
    int64_t lengths;
    if (solid) {
        dot += static_cast<int64_t>(p.z) * q.z;
        lengths = static_cast<int64_t>(p.Len()) * q.Len();
    } else {
        lengths = static_cast<int64_t>(p.Len2D()) * q.Len2D();
    }
    if (lengths == 0)
        return 0;
    double radians = kPi / 2 - Asin(static_cast<double>(dot) / static_cast<double>(lengths));
    return static_cast<int32_t>(radians / (kPi / 180));
}

void Vec3ToUnitFixed(const VecF& v, Point& out)
{
    VecF n = NormalisedFast(v);
    out = Point(TruncToInt32(n.x * 4096.0f), TruncToInt32(n.y * 4096.0f), TruncToInt32(n.z * 4096.0f));
}

} // namespace KSL
