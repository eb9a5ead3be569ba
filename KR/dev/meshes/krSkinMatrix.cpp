/*
 * Converts, combines, blends and inverts bone matrices. Matrix3x4 drops the last column of the
 * row-major form, taken as 0, 0, 0, 1, while InvertRowMajor needs all 16 values, so inversion has
 * to come before FromRowMajor.
 */
#include "KR/dev/meshes/krSkinMatrix.h"

#include <cmath>
#include <utility>

namespace KR {

Matrix3x4 Matrix3x4::Identity()
{
    Matrix3x4 r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = 1;
    return r;
}

Matrix3x4 Matrix3x4::FromRowMajor(const float rowMajor[16])
{
    Matrix3x4 r;
    // The translation in elements 12 to 14 ends up in column 3 of the three rows.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row)
            r.m[c][row] = rowMajor[row * 4 + c];
    return r;
}

Matrix3x4 Multiply(const Matrix3x4& b, const Matrix3x4& a)
{
    Matrix3x4 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += b.m[i][k] * a.m[k][j];
            // The implied fourth row of a is 0, 0, 0, 1, so b's translation enters column 3 alone:
            // scaling by 2 and moving by 3 after a move of 1 gives 2 × 1 + 3 = 5.
            out.m[i][j] = j == 3 ? sum + b.m[i][3] : sum;
        }
    }
    return out;
}

Matrix3x4 Lerp(const Matrix3x4& a, const Matrix3x4& b, float w)
{
    Matrix3x4 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * w;
    return out;
}

bool InvertRowMajor(const float in[16], float out[16])
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(in[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Written as a negation so that a NaN pivot is refused too.
        if (!(std::fabs(a[pivot][col]) > 1e-12))
            return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= scale;
        // Clearing the column above the pivot as well as below leaves the identity on the left and
        // the inverse on the right.
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = float(a[r][c + 4]);
    return true;
}

} // namespace KR
