#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>

#include "KSL/data/crPersist.h"

namespace KSL {

namespace {

constexpr float kHalfAnglePerMinute = 0.000145444108f; // pi / 21600
constexpr float kRadiansPerMinute = 0.000290888f;      // pi / 10800
constexpr float kMinutesPerHalfRadian = 6875.494f;     // 21600 / pi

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
    // An axis without a direction turns nothing, and has no unit vector: normalised, it made every
    // component of the result -2^31 and the angle -35,791,396 degrees.
    const auto isZero = [](const Point& axis) { return axis.x == 0 && axis.y == 0 && axis.z == 0; };
    if (isZero(axis1) || isZero(axis2)) {
        const bool none = isZero(axis1) && isZero(axis2);
        outAxis = none ? Point(0, 0, 4096) : isZero(axis1) ? axis2 : axis1;
        outAngle = none ? 0 : (isZero(axis1) ? angle2 : angle1) % kArcMinutesPerTurn;
        return;
    }
    if (axis1.x == 0 && axis1.y == 0 && axis2.x == 0 && axis2.y == 0) {
        outAxis = axis1;
        // In 64 bits: long axes and whole-turn angles from scripts must not flip the direction or the sum.
        const bool opposite = int64_t(axis1.z) * axis2.z < 1;
        outAngle =
            static_cast<int32_t>((opposite ? int64_t(angle1) - angle2 : int64_t(angle1) + angle2) % kArcMinutesPerTurn);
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
    outAngle = SaturateToInt32(h * kMinutesPerHalfRadian);
    float sh = std::sin(h);
    if (sh == 0) {
        outAxis = Point(0, 0, 4096);
        return;
    }
    outAxis = Point(SaturateToInt32(u.x * 4096.0f / sh), SaturateToInt32(u.y * 4096.0f / sh),
                    SaturateToInt32(u.z * 4096.0f / sh));
}

void CombineAxisAngleDeg(int32_t angle1, int32_t angle2, Point& outAxis, int32_t& outAngle, const Point& axis1,
                         const Point& axis2)
{
    int32_t minutes = 0;
    CombineAxisAngle(axis1, axis2, outAxis, minutes, DegreesToArcMinutes(angle1), DegreesToArcMinutes(angle2));
    outAngle = SaturateToInt32(static_cast<float>(minutes) / 60.0f);
}

void CombinePackedAxisAngle(PackedAxisAngle& out, const PackedAxisAngle& first, const PackedAxisAngle& second)
{
    Point axis;
    int32_t angle = 0;
    CombineAxisAngle(Point(second.x, second.y, second.z), Point(first.x, first.y, first.z), axis, angle, second.angle,
                     first.angle);
    // The combined axis is a unit axis scaled to 4096, or one of the records' own axes, and the angle
    // lies within a turn: all fit the record's 16 bits.
    out = {static_cast<int16_t>(axis.x), static_cast<int16_t>(axis.y), static_cast<int16_t>(axis.z),
           static_cast<int16_t>(angle)};
}

bool RotateAroundAxis(const Point& axis, float sine, float cosine, Point& out, const Point& p)
{
    // The coordinates and the products in double precision: a float holds 24 bits of a coordinate,
    // so even a turn by 0 moved (2147483647, 0, 0) to 2^31, past the range. A coordinate the turn
    // carries past the range stops at its end, and the caller is told.
    bool held = true;
    const auto truncated = [&held](double v) {
        int32_t whole = 0;
        held = TruncFitsInt32(v, whole) && held;
        return SaturateToInt32(v);
    };
    const double px = p.x, py = p.y, pz = p.z;
    if (axis.x == 0 && axis.y == 0) {
        const double s = axis.z < 0 ? -sine : sine, c = cosine;
        out = Point(truncated(px * c - py * s), truncated(py * c + px * s), p.z);
        return held;
    }
    VecF n = NormalisedFast(ToVec(axis));
    float c = cosine, s = sine, k = 1.0f - cosine;
    float r00 = k * n.x * n.x + c, r01 = k * n.x * n.y - n.z * s, r02 = k * n.x * n.z + n.y * s;
    float r10 = k * n.x * n.y + n.z * s, r11 = k * n.y * n.y + c, r12 = k * n.y * n.z - n.x * s;
    float r20 = k * n.x * n.z - n.y * s, r21 = k * n.y * n.z + n.x * s, r22 = k * n.z * n.z + c;
    const auto row = [&](float a, float b, float d) { return truncated(a * px + b * py + d * pz); };
    out = Point(row(r00, r01, r02), row(r10, r11, r12), row(r20, r21, r22));
    return held;
}

bool RotateAroundAxisMin(Point& out, const Point& axis, const Point& p, int32_t angle)
{
    float radians = static_cast<float>(angle) * kRadiansPerMinute;
    return RotateAroundAxis(axis, std::sin(radians), std::cos(radians), out, p);
}

bool RotateAroundAxisDeg(Point& out, int32_t angle, const Point& p, const Point& axis)
{
    return RotateAroundAxis(axis, SinDegF(angle), CosDegF(angle), out, p);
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
    out = Point(SaturateToInt32((wa * a.x + wb * b.x) * 4096.0f), SaturateToInt32((wa * a.y + wb * b.y) * 4096.0f),
                SaturateToInt32((wa * a.z + wb * b.z) * 4096.0f));
}

int32_t AngleBetween(const Point& p, const Point& q, bool flat)
{
    bool solid = !flat && p.HasHeight() && q.HasHeight();
    // Exact integers: each product of two coordinates needs 63 bits and a sum of three 65, the
    // product of two squared lengths 128 unsigned. The angle is atan2(|p x q|, p . q), with
    // |p x q|^2 = |p|^2 |q|^2 - (p . q)^2: near 0 and 180 degrees the arccosine of the ratio loses
    // the angle to rounding, and lengths held at INT32_MAX made (2e9, 2e9) and (2e9, 0) 21 degrees
    // apart. Whole degrees are the truncated angle; an angle a hair's breadth below a whole degree
    // only by rounding (45 degrees between (1, 1) and (1, 0)) is that degree.
    __extension__ using Wide = __int128;
    Wide dot = Wide(static_cast<int64_t>(p.x) * q.x) + static_cast<int64_t>(p.y) * q.y;
    if (solid)
        dot += static_cast<int64_t>(p.z) * q.z;
    const auto squared = [solid](const Point& v) {
        return SquareOf(v.x) + SquareOf(v.y) + (solid ? SquareOf(v.z) : 0);
    };
    const SquaredDistance lengthsSquared = squared(p) * squared(q);
    if (lengthsSquared == 0)
        return 0;
    const auto dotSize = static_cast<SquaredDistance>(dot < 0 ? -dot : dot);
    const long double crossSize = std::sqrt(static_cast<long double>(lengthsSquared - dotSize * dotSize));
    const long double radians = std::atan2(crossSize, static_cast<long double>(dot));
    constexpr long double kDegreesPerRadian = 57.295779513082320876798L, kRoundingSlack = 1e-9L;
    return static_cast<int32_t>(radians * kDegreesPerRadian + kRoundingSlack);
}

void Vec3ToUnitFixed(const VecF& v, Point& out)
{
    VecF n = NormalisedFast(v);
    out = Point(SaturateToInt32(n.x * 4096.0f), SaturateToInt32(n.y * 4096.0f), SaturateToInt32(n.z * 4096.0f));
}

} // namespace KSL
