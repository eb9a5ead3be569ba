#pragma once
// The small vector algebra of the particle code: positions in metres, z up, and row-vector matrices
// whose fourth row is the translation.
#include "KR/dev/shaders/krShaderParams.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace KR::Particles {

struct Vec3 {
    float x = 0, y = 0, z = 0;

    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, const Vec3& b)
{
    return a += b;
}
inline Vec3 operator-(Vec3 a, const Vec3& b)
{
    return a -= b;
}
inline Vec3 operator*(Vec3 a, float s)
{
    return a *= s;
}
inline float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A float as an integer in lo .. hi, truncated toward zero; NaN gives 0 clamped into the range.
// Every float that becomes an integer goes through here, so that no value of a definition or of a
// runaway particle makes the conversion undefined.
inline int32_t SaturateToInt(float value, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX)
{
    if (value != value)
        return 0 < lo ? lo : 0 > hi ? hi : 0;
    if (value <= float(lo))
        return lo;
    if (value >= float(hi))
        return hi;
    return int32_t(value);
}

inline float Length(const Vec3& v)
{
    return std::sqrt(Dot(v, v));
}
// The zero vector stays zero.
inline Vec3 Normalized(const Vec3& v)
{
    const float length = Length(v);
    return length > 0 ? v * (1.0f / length) : v;
}

// One Newton step on the magic-constant estimate: the inverse square root the particle maths is
// tuned to, not the exact one.
inline float FastInvSqrt(float x)
{
    float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

inline Matrix4 IdentityMatrix()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}
inline Vec3 Row(const Matrix4& m, int row)
{
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}
inline Vec3 Translation(const Matrix4& m)
{
    return Row(m, 3);
}
// v × the 3 × 3 part.
inline Vec3 RotateBy(const Vec3& v, const Matrix4& m)
{
    return Row(m, 0) * v.x + Row(m, 1) * v.y + Row(m, 2) * v.z;
}
// v × m with the translation row.
inline Vec3 TransformPoint(const Vec3& v, const Matrix4& m)
{
    return RotateBy(v, m) + Translation(m);
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
// The rotation by `radians` about the unit axis, as the row-vector matrix of the usual utility.
Matrix4 RotationAxisMatrix(const Vec3& axis, float radians);

} // namespace KR::Particles
