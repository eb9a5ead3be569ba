#pragma once
// Vectors and 4x4 matrices in the renderer's conventions: row vectors (v' = v * M), so a
// translation sits in the fourth row, left-handed spaces, and perspective depth in 0..1.
#include <cstdint>

namespace plat {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};
// a*x + b*y + c*z + d = 0
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
};
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};
struct Matrix {
    float m[4][4] = {};
};
struct ViewportRect {
    float x = 0, y = 0, width = 0, height = 0, minZ = 0, maxZ = 1;
};

Matrix MatrixIdentity();
// a then b: v * (a * b) = (v * a) * b.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
Matrix MatrixTranspose(const Matrix& m);
// False (and the result untouched) when m has no inverse.
bool MatrixInverse(const Matrix& m, Matrix* out, float* determinant = nullptr);
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
// Rotations by `angle` radians, clockwise when looking down the axis toward the origin.
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
Matrix MatrixRotationAxis(const Vec3& axis, float angle);
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);

float Vec3Dot(const Vec3& a, const Vec3& b);
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);
float Vec3Length(const Vec3& v);
// The zero vector stays zero.
Vec3 Vec3Normalize(const Vec3& v);
// (x, y, z, 1) * m.
Vec4 Vec3Transform(const Vec3& v, const Matrix& m);
// (x, y, z, 1) * m divided by w.
Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m);
// (x, y, z, 0) * m.
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m);
Vec3 Vec3Project(const Vec3& v, const ViewportRect& vp, const Matrix& proj, const Matrix& view, const Matrix& world);
Vec3 Vec3Unproject(const Vec3& v, const ViewportRect& vp, const Matrix& proj, const Matrix& view, const Matrix& world);
Vec3 Vec3Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s);
Vec3 Vec3CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s);

Plane PlaneFromPoints(const Vec3& a, const Vec3& b, const Vec3& c);
// Transforms a plane by the inverse transpose of the point transform, which the caller passes.
Plane PlaneTransform(const Plane& p, const Matrix& inverseTranspose);

Quat QuatRotationMatrix(const Matrix& m);
void QuatToAxisAngle(const Quat& q, Vec3* axis, float* angle);

} // namespace plat
