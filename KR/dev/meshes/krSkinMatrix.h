#pragma once
// Bone matrices in the layout the skinning shaders read: three rows of four, stored row c holding
// column c of a row-major 4 x 4 matrix.
namespace KR {

struct Matrix3x4 {
    float m[3][4];

    static Matrix3x4 Identity();
    // From a row-major 4 x 4 matrix of 16 values.
    static Matrix3x4 FromRowMajor(const float rowMajor[16]);
};

// b · a: the transform of `a` followed by that of `b`.
Matrix3x4 Multiply(const Matrix3x4& b, const Matrix3x4& a);
// Componentwise a + (b - a) × w.
Matrix3x4 Lerp(const Matrix3x4& a, const Matrix3x4& b, float w);
// The inverse of a row-major 4 x 4 matrix; false, leaving `out` as it was, when it is singular.
bool InvertRowMajor(const float in[16], float out[16]);

} // namespace KR
