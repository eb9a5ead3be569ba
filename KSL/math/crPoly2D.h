#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

// Integer polygons in the ground plane: caller-owned arrays of points (x and y read), the last point
// joined back to the first unless an operation says otherwise. A polygon whose interior lies to the
// right of each directed edge (cross(edge, p - start) < 0) is called clockwise; the hull produces
// such polygons and the offset expects them. Operations that output point lists empty the caller's
// vector first.
namespace KSL {

// Told of the steps done by an operation whose cost the caller's sizes choose, as it goes; it may
// end the operation by throwing (a script's running time is over).
using WorkMeter = std::function<void(int64_t steps)>;

// P lies inside the convex polygon, wound either way; a point on an edge counts as inside only for
// polygons wound with the interior on the left.
bool IsPointInsidePoly2D(int32_t count, const Point* poly, const Point& p);
// Segment AB crosses an edge of the polygon.
bool SegmentIntersectsPoly2D(const Point* poly, int32_t count, const Point& a, const Point& b);
bool IntersectPolyWithPoly2D(const Point* polyA, int32_t countA, const Point* polyB, int32_t countB,
                             const WorkMeter& meter = {});
// Crossings of the polygon's edges with the circle; the closing edge is not tested.
bool IntersectPolyWithCircle2D(int32_t count, const Point* poly, const Point& center, int32_t radius,
                               std::vector<Point>& out);
// Mean of x and y (64-bit sums), without height.
void Poly2DGetCenter(Point& out, const Point* poly, int32_t count);
// Mean with z: points without height are left out of the z sum but still divide it.
void PointsMean(const Point* points, Point& out, int32_t count);
// Moves the polygon so that its mean lies at the origin; out receives the former mean.
void Poly2DCenter(int32_t count, Point* poly, Point& out);
// 2D bounding box (exclusive max, unbounded z).
void Poly2DBoundingBox(Box& out, const Point* poly, int32_t count);
// Circle about the mean: centre in x and y, radius in z.
void Poly2DBoundingCircle(int32_t count, const Point* poly, Point& out);
// In place: x' = offset.x + trunc(a*x + b*y), y' = offset.y + trunc(c*x + d*y), with matrix =
// {a, b, c, d} and the products taken exactly; z unchanged. False, with the polygon unchanged, when
// a corner would move past the 32-bit coordinates.
bool TransformPoly2D(Point* poly, int32_t count, const float matrix[4], const Point& offset);
// Convex hull, clockwise from the point with the greatest y (of those the least x), collinear points
// between corners left out; of points equal in x and y the first stands for them.
void ConvexHull2D(const Point* points, int32_t count, std::vector<Point>& out);
// The part of the convex polygon strictly to the right of the directed line P->Q; a corner is not
// repeated.
void ClipConvexPolyByLine2D(const Point& p, const Point& q, const Point* poly, int32_t count, std::vector<Point>& out);
// The clockwise convex polygon grown outward by distance (shrunk for a negative one), cut back by
// its inflated bounding box; may be empty.
void OffsetConvexPoly2D(const Point* poly, int32_t count, int32_t distance, std::vector<Point>& out,
                        const WorkMeter& meter = {});

} // namespace KSL
