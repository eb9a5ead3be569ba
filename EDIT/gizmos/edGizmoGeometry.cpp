/*
 * Builds the gizmos' handles as vertex lists around the origin, tests rays against them and draws
 * them. The builders sweep a perpendicular vector about an axis with RotateAbout, and
 * GizmoPerpendicular supplies its start. Hit tests and drawing both take the centre as a separate
 * argument, so one mesh serves both and a caller has to pass the same centre to each for the
 * picked shape to match the visible one. Degenerate input mostly ends as a zero vector, which the
 * plane and triangle tests then reject as parallel.
 */
#include "EDIT/gizmos/edGizmoGeometry.h"

#include "EDIT/core/edEditorCanvas.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crPoint.h"

#include <algorithm>
#include <cmath>

namespace EDIT {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;

} // namespace

float Dot(const GizmoVec& a, const GizmoVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

GizmoVec Cross(const GizmoVec& a, const GizmoVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const GizmoVec& v)
{
    return std::sqrt(Dot(v, v));
}

GizmoVec Normalize(const GizmoVec& v)
{
    const float length = Length(v);
    return length > 0 ? v * (1.0f / length) : GizmoVec{};
}

GizmoVec RotateAbout(const GizmoVec& v, const GizmoVec& axis, float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    // Rodrigues' formula: the part of v along the axis stays and the rest turns. Turning (1, 0, 0)
    // by 90 degrees about z leaves just the cross product, (0, 1, 0). The axis must have unit
    // length, or the result is stretched.
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1.0f - c));
}

GizmoPlane PlaneThrough(const GizmoVec& p1, const GizmoVec& p2, const GizmoVec& p3)
{
    // Three points on one line give a zero normal, which IntersectLine later reports as no hit.
    const GizmoVec normal = Normalize(Cross(p2 - p1, p3 - p1));
    return {normal, -Dot(normal, p1)};
}

bool IntersectLine(const GizmoPlane& plane, const GizmoVec& point, const GizmoVec& direction, GizmoVec& hit)
{
    const float along = Dot(plane.normal, direction);
    if (std::abs(along) < 1e-12f)
        return false;
    // Solves normal · (point + direction * t) + d = 0 for t. From (0, 0, 5) along (0, 0, -1) to
    // the plane z = 0, along is -1 and t is 5. A negative t is accepted too, since this is a line
    // and not a ray.
    const float t = -(Dot(plane.normal, point) + plane.d) / along;
    hit = point + direction * t;
    return true;
}

GizmoPlane GizmoRayPlane(const GizmoVec& d, const GizmoVec& a, const GizmoVec& o)
{
    // With d parallel to a the cross product vanishes, the plane gets a zero normal, and
    // IntersectLine fails on it.
    return PlaneThrough(o, o + d, o + Cross(d, a));
}

GizmoVec RenderUnits(const KSL::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasHeight() ? float(p.z) * 0.01f : 0.0f};
}

// Picks a second point in the plane through p across d and returns the direction to it. Two
// coordinates are p's plus 1 and the third is solved from the plane equation, dividing by a normal
// component of at least 0.001 to stay stable. For d = (0, 0, 1) and p at the origin the point is
// (1, 1, 0), giving about (0.707, 0.707, 0). A zero d ends in the last branch and still gives a
// unit vector.
GizmoVec GizmoPerpendicular(const GizmoVec& d, const GizmoVec& p)
{
    const GizmoVec n = Normalize(d);
    const float planeD = -Dot(n, p);
    GizmoVec aux;
    if (std::abs(n.x) >= 0.001f)
        aux = {-(n.y * (p.y + 1) + n.z * (p.z + 1) + planeD) / n.x, p.y + 1, p.z + 1};
    else if (std::abs(n.y) >= 0.001f)
        aux = {p.x + 1, -(n.x * (p.x + 1) + n.z * (p.z + 1) + planeD) / n.y, p.z + 1};
    else
        aux = {p.x + 1, p.y + 1, std::abs(n.z) >= 0.001f ? -(n.x * (p.x + 1) + n.y * (p.y + 1) + planeD) / n.z : p.z};
    return Normalize(aux - p);
}

void GizmoBuildTube(const GizmoVec& start, float startRadius, float endRadius, const GizmoVec& end, int slices,
                    GizmoVertexList& out)
{
    out.clear();
    const GizmoVec d = Normalize(end - start);
    const GizmoVec p = GizmoPerpendicular(d, start);
    // Each pass adds two end/start pairs, for slices i and i + 1, hence the step of 2. With 8
    // slices that makes 16 vertices, and the repeated first pair below closes the strip at 18.
    for (int i = 0; i < slices; i += 2) {
        const float a1 = kTwoPi * float(i) / float(slices), a2 = kTwoPi * float(i + 1) / float(slices);
        out.push_back(end + RotateAbout(p * endRadius, d, a1));
        out.push_back(start + RotateAbout(p * startRadius, d, a1));
        out.push_back(end + RotateAbout(p * endRadius, d, a2));
        out.push_back(start + RotateAbout(p * startRadius, d, a2));
    }
    if (out.size() >= 2) {
        out.push_back(out[0]);
        out.push_back(out[1]);
    }
}

// The fan starts at the apex, goes round the rim and repeats the first rim point to close: 8
// slices give 10 vertices. The base stays open.
void GizmoBuildCone(const GizmoVec& base, float radius, const GizmoVec& apex, int slices, GizmoVertexList& out)
{
    out.clear();
    const GizmoVec d = Normalize(apex - base);
    const GizmoVec p = GizmoPerpendicular(d, base) * radius;
    out.push_back(apex);
    for (int i = 0; i < slices; ++i)
        out.push_back(base + RotateAbout(p, d, kTwoPi * float(i) / float(slices)));
    out.push_back(base + p);
}

void GizmoBuildTorus(const GizmoVec& axisPoint, float ringRadius, float tubeRadius, const GizmoVec& centre, int slices,
                     int segments, GizmoPartList& out)
{
    // The clamp keeps a negative count from turning into a huge size_t. Assigning also discards
    // the strips of an earlier build.
    out.assign(size_t(std::max(0, segments)), {});
    const GizmoVec d = Normalize(axisPoint - centre);
    const GizmoVec p = GizmoPerpendicular(d, centre) * ringRadius;
    const GizmoVec q = d * tubeRadius;
    for (int k = 0; k < segments; ++k) {
        const GizmoVec p1 = RotateAbout(p, d, kTwoPi * float(k) / float(segments));
        const GizmoVec p2 = RotateAbout(p, d, kTwoPi * float(k + 1) / float(segments));
        // The cross product of axis and radius is the ring's tangent. Turning q, which points
        // along the axis, about that tangent sweeps the tube's round section at each end of the
        // segment.
        const GizmoVec t1 = Normalize(Cross(d, p1)), t2 = Normalize(Cross(d, p2));
        GizmoVertexList& strip = out[size_t(k)];
        for (int j = 0; j < slices; j += 2) {
            const float a1 = kTwoPi * float(j) / float(slices), a2 = kTwoPi * float(j + 1) / float(slices);
            strip.push_back(centre + p2 + RotateAbout(q, t2, a1));
            strip.push_back(centre + p1 + RotateAbout(q, t1, a1));
            strip.push_back(centre + p2 + RotateAbout(q, t2, a2));
            strip.push_back(centre + p1 + RotateAbout(q, t1, a2));
        }
        if (strip.size() >= 2) {
            strip.push_back(strip[0]);
            strip.push_back(strip[1]);
        }
    }
}

void GizmoBuildSphere(float radius, const GizmoVec& centre, int slices, int bands, GizmoPartList& out)
{
    out.assign(size_t(std::max(0, bands)), {});
    // The section's radius where the sphere is cut at x.
    const auto section = [radius](float x) { return std::sqrt(std::max(0.0f, radius * radius - x * x)); };
    // Each band is a tube between two neighbouring cuts. Radius 2 with 4 bands cuts at x = -2, -1,
    // 0, 1 and 2, so the first tube widens from radius 0 to about 1.73. The clamp in section keeps
    // rounding at the poles from giving a negative square root.
    for (int k = 0; k < bands; ++k) {
        const float x1 = radius * (2.0f * float(k) / float(bands)) - radius;
        const float x2 = radius * (2.0f * float(k + 1) / float(bands)) - radius;
        GizmoBuildTube(centre + GizmoVec{x1, 0, 0}, section(x1), section(x2), centre + GizmoVec{x2, 0, 0}, slices,
                       out[size_t(k)]);
    }
}

void GizmoBuildPyramid(float size, GizmoVertexList& out)
{
    out.clear();
    // The distance from the centre to each base corner. The corners lie 120 degrees apart about z,
    // so the base's sides are 3 * size long.
    const float e = std::sqrt(3.0f) * size;
    const GizmoVec p0{0, e, 0};
    const GizmoVec z{0, 0, 1}, x{1, 0, 0};
    // 1 / sqrt(3) as the bit-level estimate with one Newton step gives it.
    float three = 3.0f;
    uint32_t bits;
    static_assert(sizeof(bits) == sizeof(three));
    __builtin_memcpy(&bits, &three, sizeof(bits));
    bits = 0x5F375A86u - (bits >> 1);
    float k;
    __builtin_memcpy(&k, &bits, sizeof(k));
    // The second 1.5 is half of three, so this step holds for that input alone. For size 1 the
    // apex ends at about 1.73 + 0.92 = 2.65.
    k = k * (1.5f - 1.5f * k * k);
    GizmoVec apex = RotateAbout(p0, x, kPi / 2);
    apex.z += (3.0f - std::sqrt(2.0f)) * size * k;
    out = {p0, RotateAbout(p0, z, 2.0943952f), RotateAbout(p0, z, -2.0943952f), apex};
}

void GizmoTranslateVertices(const GizmoVec& by, GizmoVertexList& vertices)
{
    for (GizmoVec& v : vertices)
        v = v + by;
}

void GizmoWorldAxes(GizmoVec axes[3])
{
    axes[0] = {1, 0, 0};
    axes[1] = {0, -1, 0};
    axes[2] = {0, 0, 1};
}

void GizmoObjectAxes(KGE::GameObject* object, GizmoVec axes[3])
{
    const KSL::Point a = object->GetVisualAxis();
    const GizmoVec axis = Normalize(GizmoVec{float(a.x) * 0.01f, float(a.y) * 0.01f, float(a.z) * 0.01f});
    // The integer division comes before the conversion and drops the part below a degree: 5430 /
    // 60 gives 90.
    const float radians = float(object->GetVisualAngle() / 60) * (kPi / 180.0f);
    axes[0] = Normalize(RotateAbout({1, 0, 0}, axis, radians));
    axes[1] = Normalize(RotateAbout({0, 1, 0}, axis, radians));
    axes[2] = Normalize(RotateAbout({0, 0, 1}, axis, radians));
}

bool GizmoHitSphere(const GizmoSphere& sphere, const GizmoVec& centre, const GizmoVec& origin,
                    const GizmoVec& direction)
{
    const GizmoVec toCentre = sphere.centre + centre - origin;
    const float r2 = sphere.radius * sphere.radius;
    const float c2 = Dot(toCentre, toCentre);
    if (c2 <= r2)
        return true;
    const GizmoVec d = Normalize(direction);
    const float along = Dot(toCentre, d);
    // c2 - along * along is the squared distance from the centre to the ray's line. A centre 10
    // ahead and 1 aside gives 101 - 100 = 1, a hit for radius 2. A negative along means the sphere
    // lies behind the origin.
    return along >= 0 && c2 - along * along <= r2;
}

bool GizmoHitTriangle(const GizmoVec v[3], GizmoVec& hit, const GizmoVec& origin, const GizmoVec& direction,
                      float factor)
{
    const GizmoVec c = (v[0] + v[1] + v[2]) * (1.0f / 3.0f);
    const GizmoVec a = c + (v[0] - c) * factor, b = c + (v[1] - c) * factor, e = c + (v[2] - c) * factor;
    // Both faces count: the gizmo is seen from every side.
    const GizmoVec edge1 = b - a, edge2 = e - a;
    // The Möller–Trumbore test: u and w are the hit's weights along the two edges, and the point
    // is inside while both are at least 0 and their sum is at most 1. The distance counts in
    // lengths of direction, so direction need not be a unit vector.
    const GizmoVec p = Cross(direction, edge2);
    const float det = Dot(edge1, p);
    if (std::abs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const GizmoVec t = origin - a;
    const float u = Dot(t, p) * inv;
    if (u < 0 || u > 1)
        return false;
    const GizmoVec q = Cross(t, edge1);
    const float w = Dot(direction, q) * inv;
    if (w < 0 || u + w > 1)
        return false;
    const float distance = Dot(edge2, q) * inv;
    if (distance < 0)
        return false;
    hit = origin + direction * distance;
    return true;
}

bool GizmoHitFan(GizmoVec& hit, const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre,
                 const GizmoVertexList& fan, bool enlarge)
{
    const float factor = enlarge ? 1.4f : 1.0f;
    // The pass with i = 0 uses fan[0] twice; its zero edge makes the determinant 0, so it cannot
    // hit. The first triangle hit in list order wins, which need not be the nearest.
    for (size_t i = 0; i + 1 < fan.size(); ++i) {
        const GizmoVec triangle[3] = {fan[0] + centre, fan[i] + centre, fan[i + 1] + centre};
        if (GizmoHitTriangle(triangle, hit, origin, direction, factor))
            return true;
    }
    return false;
}

bool GizmoHitStrip(const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre,
                   const GizmoVertexList& strip, bool enlarge, GizmoVec* hit)
{
    const float factor = enlarge ? 1.4f : 1.0f;
    GizmoVec point;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        // Swapping two corners on odd triangles keeps one winding along the strip. The hit test
        // itself accepts both faces.
        const GizmoVec triangle[3] = {
            (i % 2 ? strip[i + 1] : strip[i + 2]) + centre,
            (i % 2 ? strip[i + 2] : strip[i + 1]) + centre,
            strip[i] + centre,
        };
        if (GizmoHitTriangle(triangle, point, origin, direction, factor)) {
            if (hit)
                *hit = point;
            return true;
        }
    }
    return false;
}

namespace {

void Draw(IEditorCanvas& canvas, IEditorCanvas::Primitive primitive, const GizmoVec& centre,
          const GizmoVertexList& vertices, uint32_t colour)
{
    canvas.Begin(primitive);
    canvas.SetColor(colour);
    for (const GizmoVec& v : vertices)
        canvas.Vertex(centre.x + v.x, centre.y + v.y, centre.z + v.z);
    canvas.End();
}

} // namespace

void GizmoDrawFan(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoVertexList& fan, uint32_t colour)
{
    Draw(canvas, IEditorCanvas::kTriangleFan, centre, fan, colour);
}

void GizmoDrawStrip(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoVertexList& strip, uint32_t colour)
{
    Draw(canvas, IEditorCanvas::kTriangleStrip, centre, strip, colour);
}

void GizmoDrawPartList(IEditorCanvas& canvas, const GizmoVec& centre, const GizmoPartList& parts, uint32_t colour)
{
    for (const GizmoVertexList& strip : parts)
        GizmoDrawStrip(canvas, centre, strip, colour);
}

void ToWorldUnits(const GizmoVec& v, int32_t out[3])
{
    // The 0.1 saves a positive value that float rounding left just under a whole number: 28.99999
    // becomes 29.09999 and truncates to 29, not 28.
    out[0] = int32_t(v.x * 100.0f + 0.1f);
    out[1] = int32_t(v.y * 100.0f + 0.1f);
    out[2] = int32_t(v.z * 100.0f + 0.1f);
}

} // namespace EDIT
