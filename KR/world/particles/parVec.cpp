/*
 * Multiplies 4 × 4 matrices and builds rotations for row vectors, so the left factor of a product
 * acts first.
 */
#include "KR/world/particles/parVec.h"

namespace KR::Particles {

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + column];
            out.m[row * 4 + column] = sum;
        }
    return out;
}

Matrix4 RotationAxisMatrix(const Vec3& axis, float radians)
{
    // A quarter turn about z makes the first row 0, 1, 0, taking x to y. The axis must not be
    // zero, as the result would then be no rotation.
    const Vec3 v = Normalized(axis);
    const float c = std::cos(radians), s = std::sin(radians), t = 1.0f - c;
    return {{t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0, t * v.x * v.y - s * v.z,
             t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0, t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x,
             t * v.z * v.z + c, 0, 0, 0, 0, 1}};
}

} // namespace KR::Particles
