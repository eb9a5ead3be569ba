// The KR functions at the end carry the renderer's own names; they live here because they are pure
// vector maths over the system library's types.
#pragma once
#include <cstdint>

#include "KSL/math/crPoint.h"

// Single-precision vector, plane, triangle and ray routines for picking, gizmos, the camera and
// the render conversions. Everything works on caller storage.
namespace KSL {

struct VecF {
    float x = 0;
    float y = 0;
    float z = 0;
};

// The normal is unit length where an operation says so.
struct PlaneF {
    VecF point;
    VecF normal;
};

// Both corners inclusive.
struct BoxF {
    VecF min;
    VecF max;
};

struct SphereF {
    VecF center;
    float radius = 0;
};

// Row-major; vectors are rows multiplied from the left.
struct Matrix4F {
    float m[4][4];
};

float DotF(const VecF& a, const VecF& b);
void CrossF(const VecF& a, const VecF& b, VecF& out);
// -(normal . point)
float PlaneConstF(const PlaneF& plane);
// P - normal * (normal . (P - point)), for a unit normal.
void ProjectPointOnPlaneF(const PlaneF& plane, const VecF& p, VecF& out);
// Foot of P on line AB and its parameter t; A and B must differ.
void ProjectPointOnLineF(const VecF& a, const VecF& b, const VecF& p, VecF& out, float& t);
// Crossing of segment AB with the plane; t is stored whether or not it lies in 0..1.
bool IntersectSegmentPlaneF(const PlaneF& plane, const VecF& a, const VecF& b, float& t, VecF& out);
// point = V0, normal = normalised (V2 - V0) x (V1 - V0), formed in extended precision.
void PlaneFromTriangleF(const VecF& v0, const VecF& v1, const VecF& v2, PlaneF& out);
// P, taken to lie in the triangle's plane, is inside or on the boundary.
bool PointInTriangleF(const VecF& p, const VecF& v0, const VecF& v1, const VecF& v2);
bool SegmentIntersectsTriangleF(const VecF& s0, const VecF& s1, const VecF triangle[3], VecF& out);
// Never below 0.
float DistPointTriangleSquaredF(const VecF& p, const VecF& v0, const VecF& v1, const VecF& v2);
// 0 with the entry point (the exit point for an origin inside the box), or -1.
int RayIntersectsAABB(const VecF& origin, const VecF& direction, VecF& out, const BoxF& box);
// 0 hit from outside, 1 origin inside (out is the exit), 2 touching, -1 miss. A zero direction
// misses, or gives 1 with the origin itself when the origin is inside.
int RayIntersectsSphere(const VecF& origin, const VecF& direction, VecF& out, const SphereF& sphere);
// 1 origin inside, 0 the sphere lies ahead, 2 touching, -1 miss; a zero direction misses from
// outside.
int TestRaySphere(const VecF& origin, const VecF& direction, const SphereF& sphere);
// v times the upper-left 3x3 part of the matrix.
void Vec3TransformNormal(const Matrix4F& matrix, const VecF& v, VecF& out);
// Scales v to unit length and returns the former length; 0.00001 or less gives the zero vector and 0.
float Vec3Normalize(VecF& v);
// The lower bound wins when lo > hi.
float ClampF(float x, float lo, float hi);
float FloorF(float x);
void TruncVec3F(const VecF& v, VecF& out);
// Truncated toward zero through 32-bit integers; values beyond them are whole already and kept.
void TruncVec4F(const float v[4], float out[4]);

} // namespace KSL

namespace KR {

float Square(float x);
// World units to render units (1.0 is 100 world units).
void GameToRenderPos(const KSL::Point& p, KSL::VecF& out);

} // namespace KR
