#pragma once
// The gizmos' meshes and hit tests, in float render units (world units * 0.01) around the gizmo's
// centre: tubes and cones as triangle strips and fans, the pyramid of the scale gizmo, rays tested
// against spheres and triangles, and the immediate drawing of the meshes.
#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}
namespace KSL {
struct Point;
}

namespace EDIT {

class IEditorCanvas;

struct GizmoVec {
    float x = 0, y = 0, z = 0;
    friend GizmoVec operator+(const GizmoVec& a, const GizmoVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend GizmoVec operator-(const GizmoVec& a, const GizmoVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend GizmoVec operator*(const GizmoVec& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
};

float Dot(const GizmoVec& a, const GizmoVec& b);
GizmoVec Cross(const GizmoVec& a, const GizmoVec& b);
float Length(const GizmoVec& v);
// The zero vector stays zero.
GizmoVec Normalize(const GizmoVec& v);
// The vector turned about the unit axis; a positive angle turns x towards y about z.
GizmoVec RotateAbout(const GizmoVec& v, const GizmoVec& axis, float radians);

using GizmoVertexList = std::vector<GizmoVec>;
// One triangle strip per element.
using GizmoPartList = std::vector<GizmoVertexList>;

// a x + b y + c z + d = 0 with a unit normal (a, b, c).
struct GizmoPlane {
    GizmoVec normal;
    float d = 0;
};
GizmoPlane PlaneThrough(const GizmoVec& p1, const GizmoVec& p2, const GizmoVec& p3);
// Where the line through `point` along `direction` meets the plane; false when it runs parallel.
bool IntersectLine(const GizmoPlane& plane, const GizmoVec& point, const GizmoVec& direction, GizmoVec& hit);
// The plane through o, o + d and o + d x a: it holds the ray and the direction across the axis.
GizmoPlane GizmoRayPlane(const GizmoVec& d, const GizmoVec& a, const GizmoVec& o);

struct GizmoSphere {
    GizmoVec centre;
    float radius = 0;
};

void GizmoBuildTube(const GizmoVec& start, float startRadius, float endRadius, const GizmoVec& end, int slices,
                    GizmoVertexList& out);
void GizmoBuildCone(const GizmoVec& base, float radius, const GizmoVec& apex, int slices, GizmoVertexList& out);
// A ring of `segments` strips about the axis from the centre towards `axisPoint`.
void GizmoBuildTorus(const GizmoVec& axisPoint, float ringRadius, float tubeRadius, const GizmoVec& centre, int slices,
                     int segments, GizmoPartList& out);
// A sphere of `bands` strips along x.
void GizmoBuildSphere(float radius, const GizmoVec& centre, int slices, int bands, GizmoPartList& out);
void GizmoBuildPyramid(float size, GizmoVertexList& out);
void GizmoTranslateVertices(const GizmoVec& by, GizmoVertexList& vertices);
// A unit vector perpendicular to the direction.
// A world point in render units; a point without height stands at 0.
GizmoVec RenderUnits(const KSL::Point& p);
GizmoVec GizmoPerpendicular(const GizmoVec& d, const GizmoVec& p);
// The handle directions of world mode: x, -y, z.
void GizmoWorldAxes(GizmoVec axes[3]);
// The object's own x, y and z, turned by its orientation in whole degrees.
void GizmoObjectAxes(KGE::GameObject* object, GizmoVec axes[3]);

// The ray from `origin` along `direction` against the sphere placed at `centre`: a hit also when
// the origin is inside.
bool GizmoHitSphere(const GizmoSphere& sphere, const GizmoVec& centre, const GizmoVec& origin,
                    const GizmoVec& direction);
// The triangle scaled by `factor` about its centroid; `hit` is where the ray meets it.
bool GizmoHitTriangle(const GizmoVec v[3], GizmoVec& hit, const GizmoVec& origin, const GizmoVec& direction,
                      float factor);
// Fans and strips placed at `centre`, enlarged by 1.4 about each triangle's centroid with `enlarge`.
bool GizmoHitFan(GizmoVec& hit, const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre,
                 const GizmoVertexList& fan, bool enlarge);
bool GizmoHitStrip(const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre,
                   const GizmoVertexList& strip, bool enlarge, GizmoVec* hit = nullptr);

void GizmoDrawFan(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoVertexList& fan, uint32_t colour);
void GizmoDrawStrip(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoVertexList& strip, uint32_t colour);
void GizmoDrawPartList(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoPartList& parts, uint32_t colour);

// A render-unit vector as world units: each component * 100 + 0.1, truncated.
void ToWorldUnits(const GizmoVec& v, int32_t out[3]);

} // namespace EDIT
