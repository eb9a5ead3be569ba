/*
 * Builds transforms and does the vector, plane and quaternion arithmetic that goes with them,
 * without shared state. A point is a row multiplied from the left, so the matrix builders put
 * rotation axes and translation in rows, and chains read left to right, as in world, view,
 * projection. Vec3Project and Vec3Unproject tie the pieces together: they multiply that chain,
 * apply it or its inverse through Vec3TransformCoord, and map between clip space and the viewport.
 * Degenerate input to normalising, inverting or dividing by w is caught by exact tests against
 * zero, so nearly degenerate input still goes through.
 */
#include "platform/image/imgMatrix.h"

#include <cmath>

namespace plat {

Matrix MatrixIdentity()
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix MatrixTranspose(const Matrix& m)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

// Reduces the left half of a 4x8 array to the identity while the right half, which starts as the
// identity, turns into the inverse. Since src is copied first and out is written last, the two may
// be the same matrix. The determinant is also left unwritten on failure.
bool MatrixInverse(const Matrix& src, Matrix* out, float* determinant)
{
    // Gauss-Jordan elimination with partial pivoting, in double for stability.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = src.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    double det = 1.0;
    for (int c = 0; c < 4; ++c) {
        // Taking the largest remaining entry of the column as pivot keeps the division below from
        // magnifying rounding errors.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
            return false;
        if (pivot != c) {
            for (int j = 0; j < 8; ++j)
                std::swap(a[c][j], a[pivot][j]);
            // Swapping two rows flips the sign of the determinant; otherwise it is the product of
            // the pivots.
            det = -det;
        }
        // The pivot needs its own copy, because the loop below overwrites a[c][c] with 1 on the
        // way and would divide the rest of the row by that.
        double p = a[c][c];
        det *= p;
        for (int j = 0; j < 8; ++j)
            a[c][j] /= p;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0.0) {
                double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = float(a[i][j + 4]);
    if (determinant)
        *determinant = float(det);
    return true;
}

Matrix MatrixTranslation(float x, float y, float z)
{
    Matrix r = MatrixIdentity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix MatrixScaling(float x, float y, float z)
{
    // A new Matrix is all zeros, so the corner element must be set to 1 to keep w intact.
    Matrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1.0f;
    return r;
}

// With an angle of pi/2, c is 0 and s is 1, so +Y (row 1) goes to +Z. The Y rotation likewise
// takes +Z to +X, and the Z rotation +X to +Y.
Matrix MatrixRotationX(float angle)
{
    Matrix r = MatrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix MatrixRotationY(float angle)
{
    Matrix r = MatrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix MatrixRotationZ(float angle)
{
    Matrix r = MatrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// Rodrigues' formula in row-vector form; for the axis (0, 0, 1) it gives the same matrix as
// MatrixRotationZ. The axis may have any length but zero, as a zero one leaves just cos(angle) on
// the diagonal.
Matrix MatrixRotationAxis(const Vec3& axis, float angle)
{
    Vec3 n = Vec3Normalize(axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix r = MatrixIdentity();
    r.m[0][0] = t * n.x * n.x + c;
    r.m[0][1] = t * n.x * n.y + s * n.z;
    r.m[0][2] = t * n.x * n.z - s * n.y;
    r.m[1][0] = t * n.x * n.y - s * n.z;
    r.m[1][1] = t * n.y * n.y + c;
    r.m[1][2] = t * n.y * n.z + s * n.x;
    r.m[2][0] = t * n.x * n.z + s * n.y;
    r.m[2][1] = t * n.y * n.z - s * n.x;
    r.m[2][2] = t * n.z * n.z + c;
    return r;
}

// The camera's axes go into the columns, so multiplying a point by the matrix takes its dot
// product with each axis, and the last row moves eye to the origin. y needs no normalising, being
// the cross product of two perpendicular unit vectors. The up vector must not be parallel to the
// view direction, or x and y become zero and the matrix has no inverse.
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up)
{
    Vec3 z = Vec3Normalize(Vec3{at.x - eye.x, at.y - eye.y, at.z - eye.z});
    Vec3 x = Vec3Normalize(Vec3Cross(up, z));
    Vec3 y = Vec3Cross(z, x);
    Matrix r = MatrixIdentity();
    r.m[0][0] = x.x, r.m[1][0] = x.y, r.m[2][0] = x.z;
    r.m[0][1] = y.x, r.m[1][1] = y.y, r.m[2][1] = y.z;
    r.m[0][2] = z.x, r.m[1][2] = z.y, r.m[2][2] = z.z;
    r.m[3][0] = -Vec3Dot(x, eye);
    r.m[3][1] = -Vec3Dot(y, eye);
    r.m[3][2] = -Vec3Dot(z, eye);
    return r;
}

// fovY is the full vertical angle in radians, so pi/2 gives a yScale of 1. The 1 in m[2][3] copies
// view z into w for the later divide. With zNear 1 and zFar 101 the depth terms are 1.01 and
// -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    float yScale = 1.0f / std::tan(fovY * 0.5f);
    Matrix r;
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zFar / (zFar - zNear);
    r.m[2][3] = 1.0f;
    r.m[3][2] = -zNear * zFar / (zFar - zNear);
    return r;
}

float Vec3Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Vec3Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3Length(const Vec3& v)
{
    return std::sqrt(Vec3Dot(v, v));
}

Vec3 Vec3Normalize(const Vec3& v)
{
    float len = Vec3Length(v);
    if (len == 0.0f)
        return Vec3{};
    return Vec3{v.x / len, v.y / len, v.z / len};
}

Vec4 Vec3Transform(const Vec3& v, const Matrix& m)
{
    Vec4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    return r;
}

Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m)
{
    Vec4 r = Vec3Transform(v, m);
    // A point with w = 0 has no finite image; the zero vector returned for it looks the same as a
    // real result at the origin.
    if (r.w == 0.0f)
        return Vec3{};
    return Vec3{r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m)
{
    return Vec3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vec3 Vec3Project(const Vec3& v, const ViewportRect& vp, const Matrix& proj, const Matrix& view, const Matrix& world)
{
    Matrix all = MatrixMultiply(MatrixMultiply(world, view), proj);
    Vec3 c = Vec3TransformCoord(v, all);
    // Clip x and y run from -1 to 1, and y is flipped because viewport rows count downwards: c.y =
    // 1 lands on vp.y, and c.x = 0 with a width of 800 on vp.x + 400.
    return Vec3{vp.x + (1.0f + c.x) * vp.width * 0.5f, vp.y + (1.0f - c.y) * vp.height * 0.5f,
                vp.minZ + c.z * (vp.maxZ - vp.minZ)};
}

// Undoes Vec3Project step by step; the divide by w in Vec3TransformCoord also reverses the
// perspective divide. A chain without an inverse gives the zero vector. The viewport's width and
// height must not be zero, while an empty depth range is read as depth 0.
Vec3 Vec3Unproject(const Vec3& v, const ViewportRect& vp, const Matrix& proj, const Matrix& view, const Matrix& world)
{
    Matrix all = MatrixMultiply(MatrixMultiply(world, view), proj), inv;
    if (!MatrixInverse(all, &inv))
        return Vec3{};
    float range = vp.maxZ - vp.minZ;
    Vec3 c{(v.x - vp.x) * 2.0f / vp.width - 1.0f, 1.0f - (v.y - vp.y) * 2.0f / vp.height,
           range != 0.0f ? (v.z - vp.minZ) / range : 0.0f};
    return Vec3TransformCoord(c, inv);
}

Vec3 Vec3Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s)
{
    float s2 = s * s, s3 = s2 * s;
    // At s = 0 the weights are 1, 0, 0, 0 and give p1; at s = 1 they are 0, 1, 0, 0 and give p2.
    // Halfway they are 0.5, 0.5, 0.125 and -0.125.
    float h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    return Vec3{h1 * p1.x + h2 * p2.x + h3 * t1.x + h4 * t2.x, h1 * p1.y + h2 * p2.y + h3 * t1.y + h4 * t2.y,
                h1 * p1.z + h2 * p2.z + h3 * t1.z + h4 * t2.z};
}

// Runs from p1 to p2, while p0 and p3 just shape the tangents. Neighbouring segments compute the
// same tangent at their shared point, so they join smoothly.
Vec3 Vec3CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s)
{
    Vec3 t1{(p2.x - p0.x) * 0.5f, (p2.y - p0.y) * 0.5f, (p2.z - p0.z) * 0.5f};
    Vec3 t2{(p3.x - p1.x) * 0.5f, (p3.y - p1.y) * 0.5f, (p3.z - p1.z) * 0.5f};
    return Vec3Hermite(p1, t1, p2, t2, s);
}

// The order of the points picks the side the normal faces: (0,0,0), (1,0,0), (0,1,0) give +Z, and
// swapping the last two gives -Z. Points on one line give a plane of zeros.
Plane PlaneFromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 n = Vec3Normalize(Vec3Cross(Vec3{b.x - a.x, b.y - a.y, b.z - a.z}, Vec3{c.x - a.x, c.y - a.y, c.z - a.z}));
    return Plane{n.x, n.y, n.z, -Vec3Dot(n, a)};
}

// Multiplies the plane as a four-component row; the result is not normalised again.
Plane PlaneTransform(const Plane& p, const Matrix& m)
{
    Plane r;
    r.a = p.a * m.m[0][0] + p.b * m.m[1][0] + p.c * m.m[2][0] + p.d * m.m[3][0];
    r.b = p.a * m.m[0][1] + p.b * m.m[1][1] + p.c * m.m[2][1] + p.d * m.m[3][1];
    r.c = p.a * m.m[0][2] + p.b * m.m[1][2] + p.c * m.m[2][2] + p.d * m.m[3][2];
    r.d = p.a * m.m[0][3] + p.b * m.m[1][3] + p.c * m.m[2][3] + p.d * m.m[3][3];
    return r;
}

// Expects a pure rotation. Each branch takes the root for a component that is large enough and
// derives the others from it, which keeps the divisor s at 2 or more. The identity has trace 3, so
// s = 4 and w = 1; a half turn about X has trace -1 and takes the second branch, giving x = 1 and
// w = 0.
Quat QuatRotationMatrix(const Matrix& m)
{
    Quat q;
    float trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m.m[1][2] - m.m[2][1]) / s;
        q.y = (m.m[2][0] - m.m[0][2]) / s;
        q.z = (m.m[0][1] - m.m[1][0]) / s;
    } else if (m.m[0][0] > m.m[1][1] && m.m[0][0] > m.m[2][2]) {
        float s = std::sqrt(1.0f + m.m[0][0] - m.m[1][1] - m.m[2][2]) * 2.0f;
        q.w = (m.m[1][2] - m.m[2][1]) / s;
        q.x = 0.25f * s;
        q.y = (m.m[1][0] + m.m[0][1]) / s;
        q.z = (m.m[2][0] + m.m[0][2]) / s;
    } else if (m.m[1][1] > m.m[2][2]) {
        float s = std::sqrt(1.0f + m.m[1][1] - m.m[0][0] - m.m[2][2]) * 2.0f;
        q.w = (m.m[2][0] - m.m[0][2]) / s;
        q.x = (m.m[1][0] + m.m[0][1]) / s;
        q.y = 0.25f * s;
        q.z = (m.m[2][1] + m.m[1][2]) / s;
    } else {
        float s = std::sqrt(1.0f + m.m[2][2] - m.m[0][0] - m.m[1][1]) * 2.0f;
        q.w = (m.m[0][1] - m.m[1][0]) / s;
        q.x = (m.m[2][0] + m.m[0][2]) / s;
        q.y = (m.m[2][1] + m.m[1][2]) / s;
        q.z = 0.25f * s;
    }
    return q;
}

void QuatToAxisAngle(const Quat& q, Vec3* axis, float* angle)
{
    // Rounding can push w of a unit quaternion slightly past 1, where acos would return NaN. The
    // axis is handed out unnormalised, with length sin(angle / 2), so no rotation gives a zero
    // axis.
    float w = std::fmax(-1.0f, std::fmin(1.0f, q.w));
    *angle = 2.0f * std::acos(w);
    *axis = Vec3{q.x, q.y, q.z};
}

} // namespace plat
