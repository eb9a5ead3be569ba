#pragma once
// Transform, quaternion and matrix arithmetic of the model layer. Matrices are 16 floats in the
// row-vector convention (a point transforms as v * M; translation in elements 12..14).
#include "platform/model/mdlTypes.h"

#include <array>

namespace plat {

using MdlMatrix4 = std::array<float, 16>;

MdlMatrix4 MdlIdentity();
// a * b: apply a, then b.
MdlMatrix4 MdlMultiply(const MdlMatrix4& a, const MdlMatrix4& b);
// Scale, then rotation, then translation.
MdlMatrix4 MdlBuildCompositeTransform4x4(const MdlTransform& transform);

// Unit quaternion of q (identity when q has no length).
void MdlNormalizeQuaternion(float q[4]);
// Spherical interpolation from a to b along the shorter arc.
void MdlSlerp(const float a[4], const float b[4], float u, float out[4]);
// Angle in radians between the rotations of two unit quaternions.
float MdlRotationAngle(const float a[4], const float b[4]);

// The error in model units that a pixel error allows at `distance` from a camera of vertical field
// of view `verticalFov` (radians) drawing `screenHeight` pixels; 0 without a screen.
float MdlFindAllowedLODError(float errorInPixels, int screenHeight, float verticalFov, float distance);

} // namespace plat
