#pragma once
// The geometry that fits the sun's shadow map to what a view sees: convex bodies kept as points and
// edges and clipped by planes, the thinning of the points seen from the sun, the trapezoid around
// them in the light's plane, the prism of planes that selects the shadow casters, and the
// perspective light projection that maps the trapezoid onto the map.
#include "KR/dev/shaders/krShaderParams.h"

#include <cstdint>
#include <vector>

namespace KR {

struct ShadowPoint {
    float x, y, z;
};
struct LightPoint {
    float x, y;
};
// a x + b y + c z + d, positive inside.
using ShadowPlane = float[4];

// A convex body as points and edges. Clipping shortens or removes edges and appends points; points
// no edge uses any more stay.
struct EdgeBody {
    static constexpr int kMaxPoints = 44, kMaxEdges = 12;

    // Bottom face (min z) then top face; a box flatter than 0.01 keeps only its four bottom edges.
    static EdgeBody FromBox(const ShadowPoint& min, const ShadowPoint& max);
    // Eight corners in the order of FromBox.
    static EdgeBody FromCorners(const ShadowPoint (&corners)[8], bool flat);
    // The view between distances n and f: four near corners, then four far.
    static EdgeBody FromFrustum(const ShadowPoint& eye, const ShadowPoint& direction, const ShadowPoint& right,
                                const ShadowPoint& up, float fovX, float fovY, float n, float f);

    // False, with the body emptied, when no point lies inside.
    bool ClipByPlane(const ShadowPlane& plane);
    // The planes whose bit is set in the mask; false at the first that empties the body.
    bool ClipByPlanes(const ShadowPlane* planes, int count, uint32_t mask);
    // Every point a remaining edge uses, once, in index order; nothing without an edge or without
    // room for kMaxPoints more points below the capacity.
    void AppendPoints(std::vector<ShadowPoint>& list, size_t capacity) const;

    ShadowPoint points[kMaxPoints];
    uint8_t edges[kMaxEdges][2];
    int pointCount = 0;
    int edgeCount = 0;
};

// The six planes of a box; a box flatter than 0.01 gets its top plane 0.5 above it.
void MakeBoxPlanes(const ShadowPoint& min, const ShadowPoint& max, ShadowPlane (&out)[6]);

// Drops the points (from the fifth on) that lie inside the octagon of the extreme points of eight
// directions; the new count.
int CullInterior(LightPoint* points, int count);

// far / near of the view's ground coverage seen down from height h, at most the range each.
float FocusRatio(float fovY, const ShadowPoint& direction, float height, float range);

// The trapezoid around the points, its apex moved back along `centre` from `eye` in `steps` steps
// to the ratio nearest `targetRatio`; the square (0, 0)..(100, 100) when none fits.
void FitTrapezoid(const LightPoint* points, int count, LightPoint centre, LightPoint eye, float targetRatio, int steps,
                  LightPoint (&out)[4]);

// The near and far planes and sixteen side planes around the points in light space, turned back
// into world space by the light view: 18 planes.
void BuildCasterPlanes(const LightPoint* points, int count, float nearDepth, float farDepth, const Matrix4& lightView,
                       ShadowPlane (&out)[18]);

// Moves a0 to the origin and turns the bisector of its two edges onto (snx, sny); the corners are
// replaced by their images.
Matrix4 NormalizeTrapezoid(LightPoint (&corners)[4], float snx, float sny);
// The projective map of the trapezoid onto the square -1..1, z passed through.
Matrix4 TrapezoidToSquare(const LightPoint (&corners)[4]);

Matrix4 ShadowLookAtLH(const ShadowPoint& eye, const ShadowPoint& at, const ShadowPoint& up);
// 3 (front faces culled) when the projection mirrors, else 2.
int ShadowCullMode(const Matrix4& lightProjection);

} // namespace KR
