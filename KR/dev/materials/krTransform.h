#pragma once
// The renderer's placement record (three axis rows, a position and one uniform scale) and the
// matrix, box and ray helpers shared by render objects, cameras and terrain. Matrices are row-vector
// matrices: a point is multiplied from the left and the translation is the fourth row.
#include <cstdint>

#include "KR/dev/shaders/krShaderParams.h"
#include "KSL/core/crStrID.h"

namespace KSL {
class IPersistStream;
}
namespace plat {
struct Matrix;
}

namespace KR {

struct Vec3F {
    float x = 0, y = 0, z = 0;
};

class Transform {
public:
    // Identity rows, scale 1 and a position that marks the transform as not placed yet.
    Transform();

    void ClearPosition();
    bool IsPlaced() const;
    void SetPosition(const Vec3F& point) { position = point; }
    void SetScale(float value) { scale = value; }
    void SetRotationFromMatrix(const Matrix4& m);

    Matrix4 ToMatrix() const;
    Matrix4 ToRotationMatrix() const;
    Matrix4 ToInverseMatrix(bool ignoreScale) const;
    // Takes the scale from the length of row 0 and normalises the rows by it unless it is 1.
    void FromMatrix(const Matrix4& m);
    Vec3F TransformPoint(const Vec3F& p) const;
    // Row 2 looks from eye to target; the scale is kept.
    void LookAt(const Vec3F& target, const Vec3F& eye, const Vec3F& up);
    // The 13 floats in field order; the error of the first float that fails, null on success.
    const char* Persist(KSL::IPersistStream& stream);

    Vec3F rows[3];
    Vec3F position;
    float scale = 1.0f;
};

// A named effect parameter of the shader-data classes.
struct EffectParam {
    KSL::StrID name;
    uint32_t handle = 0;
    uint32_t value = 0;
    uint16_t a = 0;
    uint16_t b = 0;
};

// Minimum x, y, z, then maximum x, y, z.
struct AABB {
    float v[6] = {0, 0, 0, 0, 0, 0};
    void Assign(const AABB& box) { *this = box; }
};

// Normal x, y, z and distance d: p is in front when n . p + d > 0.
struct PlaneF {
    float nx = 0, ny = 0, nz = 0, d = 0;
};

// The same sixteen floats as the platform's matrix and back.
plat::Matrix ToPlatMatrix(const Matrix4& m);
Matrix4 FromPlatMatrix(const plat::Matrix& m);
// `m` holds three rows of four whose fourth column is the translation (column vectors).
Matrix4 Matrix3x4ToMatrix(const float m[12]);
void MatrixToMatrix3x4(const Matrix4& m, float out[12]);
// `m` is a 3x3 matrix for column vectors in row order.
Matrix4 Matrix3x3ToMatrix(const float m[9]);
// The inverse of a matrix whose first three rows are orthogonal but not necessarily of unit length.
Matrix4 InvertAffineMatrix(const Matrix4& m);
// Azimuth from +x about z and elevation downwards, both in degrees: (x, y, z, 1).
void DirectionFromAngles(float azimuth, float elevation, float out[4]);
// `levelled` = m followed by the rotation that brings the direction v (after m) into the horizontal
// plane; `undo` = the opposite rotation. A direction that ends up vertical has no horizontal
// heading: both results are then m and the identity.
void LevelDirectionMatrices(const Vec3F& v, const Matrix4& m, Matrix4& levelled, Matrix4& undo);
// Both sides of the triangle count; a hit on an edge counts. `hit` may be null.
bool RayIntersectsTriangle(const Vec3F& a, const Vec3F& b, const Vec3F& c, Vec3F* hit, const Vec3F& origin,
                           const Vec3F& dir);
// 1 when the box is in front of the plane, -1 behind it, 0 when it crosses it.
int AABBPlaneSide(const AABB& box, const PlaneF& plane);

} // namespace KR
