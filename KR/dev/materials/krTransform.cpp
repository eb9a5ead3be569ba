/*
 * Converts between the compact Transform and full 4x4 matrices, and answers small geometry
 * questions about directions, rays and boxes. A Transform keeps its scale apart from its rows, so
 * ToMatrix multiplies it in, FromMatrix divides it out and ToInverseMatrix undoes it; these
 * conversions rest on rows that are perpendicular and of unit length. Whether a Transform has been
 * placed is stored inside the position itself, not in a flag. The free functions keep no state,
 * and those that build rotations go through the platform's matrix type and back.
 */
#include "KR/dev/materials/krTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KSL/data/crPersist.h"
#include "platform/image/imgMatrix.h"

namespace KR {

namespace {

float Dot(const Vec3F& a, const Vec3F& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3F Sub(const Vec3F& a, const Vec3F& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3F Cross(const Vec3F& a, const Vec3F& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of turning into NaNs; LookAt can meet this case.
Vec3F Normalize(const Vec3F& v)
{
    const float length = std::sqrt(Dot(v, v));
    return length > 0 ? Vec3F{v.x / length, v.y / length, v.z / length} : v;
}
Vec3F Row(const Matrix4& m, int row)
{
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}

Matrix4 Identity()
{
    Matrix4 out{};
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
    return out;
}

// Marks a position as not set; it can't collide with a real coordinate.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

plat::Matrix ToPlatMatrix(const Matrix4& m)
{
    plat::Matrix out;
    std::copy(m.m, m.m + 16, &out.m[0][0]);
    return out;
}

Matrix4 FromPlatMatrix(const plat::Matrix& m)
{
    Matrix4 out;
    std::copy(&m.m[0][0], &m.m[0][0] + 16, out.m);
    return out;
}

Transform::Transform()
{
    rows[0] = {1, 0, 0};
    rows[1] = {0, 1, 0};
    rows[2] = {0, 0, 1};
    ClearPosition();
}

// Only x carries the mark. Until a position is set, ToMatrix and TransformPoint give a NaN x, so
// callers need IsPlaced first.
void Transform::ClearPosition()
{
    position = {kNaN, 0, 0};
}

// NaN compares unequal even to itself, so the mark can only be found with isnan, not with ==.
bool Transform::IsPlaced() const
{
    return !std::isnan(position.x);
}

// Row lengths are copied as they are and the scale stays. A matrix that already contains a scale
// would have it applied a second time by ToMatrix.
void Transform::SetRotationFromMatrix(const Matrix4& m)
{
    for (int i = 0; i < 3; ++i)
        rows[i] = Row(m, i);
}

Matrix4 Transform::ToMatrix() const
{
    // The scale goes into the three axis rows only; the position is already in the outer space and
    // must not be multiplied.
    Matrix4 out = ToRotationMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i * 4 + j] *= scale;
    out.m[12] = position.x;
    out.m[13] = position.y;
    out.m[14] = position.z;
    return out;
}

Matrix4 Transform::ToRotationMatrix() const
{
    Matrix4 out = Identity();
    for (int i = 0; i < 3; ++i) {
        out.m[i * 4] = rows[i].x;
        out.m[i * 4 + 1] = rows[i].y;
        out.m[i * 4 + 2] = rows[i].z;
    }
    return out;
}

Matrix4 Transform::ToInverseMatrix(bool ignoreScale) const
{
    Matrix4 out = Identity();
    // The translation takes the factor too: undoing the scale after the move is what makes this the
    // inverse of ToMatrix for a scaled transform.
    const float factor = (scale == 1.0f || ignoreScale) ? 1.0f : 1.0f / scale;
    // For unit, perpendicular rows the inverse rotation is the transpose, hence the swapped
    // indices. With identity rows, scale 2 and position (10, 0, 0), the factor is 0.5 and the
    // translation -5: the point 14 maps to 14 * 0.5 - 5 = 2, which TransformPoint takes back to 2
    // * 2 + 10 = 14.
    for (int i = 0; i < 3; ++i) {
        const float row[3] = {rows[i].x, rows[i].y, rows[i].z};
        for (int j = 0; j < 3; ++j)
            out.m[j * 4 + i] = row[j] * factor;
        out.m[12 + i] = -Dot(position, rows[i]) * factor;
    }
    return out;
}

void Transform::FromMatrix(const Matrix4& m)
{
    const Vec3F row0 = Row(m, 0);
    // One length serves all three rows, so the matrix must be uniformly scaled and row 0 must not
    // be zero. The root is never negative: a mirrored matrix keeps its mirroring in the rows.
    const float s = std::sqrt(Dot(row0, row0));
    scale = s;
    const float factor = std::fabs(s - 1.0f) < 0.00001f ? 1.0f : 1.0f / s;
    for (int i = 0; i < 3; ++i) {
        const Vec3F row = Row(m, i);
        rows[i] = {row.x * factor, row.y * factor, row.z * factor};
    }
    position = Row(m, 3);
}

// Gives the same result as multiplying by ToMatrix, without building the matrix: rotate, then
// scale, then move.
Vec3F Transform::TransformPoint(const Vec3F& p) const
{
    Vec3F out;
    out.x = (p.x * rows[0].x + p.y * rows[1].x + p.z * rows[2].x) * scale + position.x;
    out.y = (p.x * rows[0].y + p.y * rows[1].y + p.z * rows[2].y) * scale + position.y;
    out.z = (p.x * rows[0].z + p.y * rows[1].z + p.z * rows[2].z) * scale + position.z;
    return out;
}

void Transform::LookAt(const Vec3F& target, const Vec3F& eye, const Vec3F& up)
{
    // The order matters, as each row is built from the ones before. Row 1 needs no normalising,
    // being the cross product of two perpendicular unit vectors. From the origin towards (0, 1, 0)
    // with up (0, 0, 1), the rows become (-1, 0, 0), (0, 0, 1) and (0, 1, 0). If up is parallel to
    // the view, rows 0 and 1 become zero.
    rows[2] = Normalize(Sub(target, eye));
    rows[0] = Normalize(Cross(up, rows[2]));
    rows[1] = Cross(rows[2], rows[0]);
    position = eye;
}

const char* Transform::Persist(KSL::IPersistStream& stream)
{
    // This order is the stored layout; changing it would make existing data load into the wrong
    // fields.
    float* fields[13] = {&rows[0].x, &rows[0].y, &rows[0].z,  &rows[1].x,  &rows[1].y,  &rows[1].z, &rows[2].x,
                         &rows[2].y, &rows[2].z, &position.x, &position.y, &position.z, &scale};
    for (float* field : fields)
        if (const char* error = stream.PersistFloat(field))
            return error;
    return nullptr;
}

Matrix4 Matrix3x4ToMatrix(const float m[12])
{
    Matrix4 out;
    // Transposes from column vectors to row vectors: the source's fourth column, m[3], m[7] and
    // m[11], lands in out.m[12] to out.m[14].
    for (int i = 0; i < 4; ++i) {
        out.m[i * 4] = m[i];
        out.m[i * 4 + 1] = m[4 + i];
        out.m[i * 4 + 2] = m[8 + i];
        out.m[i * 4 + 3] = i < 3 ? 0.0f : 1.0f;
    }
    return out;
}

// The reverse of Matrix3x4ToMatrix. The fourth column of `m` has no place in the result and is
// dropped, so it should be 0, 0, 0, 1.
void MatrixToMatrix3x4(const Matrix4& m, float out[12])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = m.m[i * 4];
        out[4 + i] = m.m[i * 4 + 1];
        out[8 + i] = m.m[i * 4 + 2];
    }
}

Matrix4 Matrix3x3ToMatrix(const float m[9])
{
    Matrix4 out = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i * 4 + j] = m[j * 3 + i];
    return out;
}

Matrix4 InvertAffineMatrix(const Matrix4& m)
{
    Matrix4 out = Identity();
    const Vec3F t = Row(m, 3);
    for (int i = 0; i < 3; ++i) {
        const Vec3F row = Row(m, i);
        // Dividing by the squared length normalises the row and undoes its scale in one step: row
        // (2, 0, 0) gives k = 0.25 and an inverse entry of 0.5. Each row has its own k, so unequal
        // scales work, but no row may be zero.
        const float k = 1.0f / Dot(row, row);
        out.m[i] = row.x * k;
        out.m[4 + i] = row.y * k;
        out.m[8 + i] = row.z * k;
        out.m[12 + i] = -Dot(t, row) * k;
    }
    return out;
}

void DirectionFromAngles(float azimuth, float elevation, float out[4])
{
    constexpr float kDegToRad = 0.017453292519943278f;
    // Angles are clamped, not wrapped: 370 counts as 360 and -90 as 0.
    const float a = std::clamp(azimuth, 0.0f, 360.0f) * kDegToRad;
    const float b = std::clamp(elevation, 0.0f, 180.0f) * kDegToRad;
    // Elevation turns first, while the vector still lies on x; the turn about z then swings the
    // tilted vector round to its heading.
    const plat::Matrix rotation = plat::MatrixMultiply(plat::MatrixRotationY(b), plat::MatrixRotationZ(a));
    const plat::Vec4 v = plat::Vec3Transform({1, 0, 0}, rotation);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

void LevelDirectionMatrices(const Vec3F& v, const Matrix4& m, Matrix4& levelled, Matrix4& undo)
{
    const plat::Vec3 turned = plat::Vec3Normalize(plat::Vec3TransformNormal({v.x, v.y, v.z}, ToPlatMatrix(m)));
    // A vertical direction flattens to zero here, which the test below catches before an axis is
    // built from it.
    const plat::Vec3 level = plat::Vec3Normalize({turned.x, turned.y, 0});
    if (level.x == 0 && level.y == 0) {
        levelled = m;
        undo = Identity();
        return;
    }
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    const float angle = std::acos(std::clamp(plat::Vec3Dot(turned, level), -1.0f, 1.0f));
    const plat::Vec3 axis = plat::Vec3Cross(turned, level);
    levelled = FromPlatMatrix(plat::MatrixMultiply(ToPlatMatrix(m), plat::MatrixRotationAxis(axis, angle)));
    undo = FromPlatMatrix(plat::MatrixRotationAxis(axis, -angle));
}

bool RayIntersectsTriangle(const Vec3F& a, const Vec3F& b, const Vec3F& c, Vec3F* hit, const Vec3F& origin,
                           const Vec3F& dir)
{
    // Both edges start at c, so u is the weight of b and v the weight of a at the hit.
    const Vec3F e1 = Sub(a, c);
    const Vec3F e2 = Sub(b, c);
    const Vec3F p = Cross(dir, e1);
    const float det = Dot(e2, p);
    // Near zero the ray runs parallel to the triangle. The value also grows with the edges and
    // with the length of `dir`, so this limit isn't a pure angle.
    if (det > -0.001f && det < 0.001f)
        return false;
    const Vec3F t = Sub(origin, c);
    const float u = Dot(t, p) / det;
    if (u < 0 || u > 1)
        return false;
    const Vec3F q = Cross(t, e2);
    const float v = Dot(dir, q) / det;
    if (v < 0 || v > 1 || u + v > 1)
        return false;
    // Measured in lengths of `dir`, which need not be a unit vector. Hits behind the origin are
    // dropped, and `hit` is written only on success.
    const float distance = Dot(e1, q) / det;
    if (distance < 0)
        return false;
    if (hit)
        *hit = {origin.x + dir.x * distance, origin.y + dir.y * distance, origin.z + dir.z * distance};
    return true;
}

int AABBPlaneSide(const AABB& box, const PlaneF& plane)
{
    const float n[3] = {plane.nx, plane.ny, plane.nz};
    float nearSum = plane.d;
    float farSum = plane.d;
    // Picks, per axis, the corner coordinate that lies furthest back and furthest forward along
    // the normal, so two sums stand for all eight corners. For a box from 0 to 1 and the plane z =
    // 0.5 (d = -0.5), they are -0.5 and 0.5: it crosses.
    for (int i = 0; i < 3; ++i) {
        const float low = box.v[i], high = box.v[3 + i];
        nearSum += n[i] * (n[i] >= 0 ? low : high);
        farSum += n[i] * (n[i] >= 0 ? high : low);
    }
    // Tested first, so a box that touches the plane from the front, or lies flat in it, counts as
    // in front.
    if (nearSum > -0.001f)
        return 1;
    if (farSum < 0.001f)
        return -1;
    return 0;
}

} // namespace KR
