#pragma once
#include "KGE/pf/navmesh/pfNavPolygon.h"

// Cutting navigation-mesh polygons apart: by planes, by a box outline, by another convex polygon.
// Inputs are convex counter-clockwise rings; every new corner is welded into the point pool (a cut's
// crossing only onto a point of the edge it cuts, so that the pieces tile the polygon), and output
// pieces carry the id of the polygon they came from. Pieces are appended in the order they arise.
namespace KGE::NavGeom {

// A piece of less area, left where a cut passes next to a corner or a thin clipper nearly reaches
// across, is no ground to walk on; the subtractions drop it.
inline constexpr double kMinPieceArea = 1.0;

// The point where segment a-b meets the plane (b itself when b lies within 1 unit of it). True when
// that point welds to b or lies on the segment, and does not weld to a. m is set whenever the line
// meets the plane. The ends are taken by value: welding may move the pool's points.
bool ClipSegmentToPlane(KSL::VecF a, KSL::VecF b, const NavPlane& plane, KSL::VecF& m);
// Front takes the corners in front of the plane and within its 1-unit band; back the rest. Corners
// keep their pool indices; a crossing welds only onto an end of its edge or a point lying on it. A
// piece with fewer than 3 distinct corners comes out empty.
void SplitByPlane(const NavPolygon& poly, const NavPlane& plane, NavPolygon& front, NavPolygon& back);
// 0 apart, 1 overlapping or touching, 2 B inside A, 3 A inside B.
int ClassifyOverlap(NavPolygon& a, NavPolygon& b);
// The pieces of P outside the convex Q, in x/y, each of kMinPieceArea or more.
void SubtractConvex2D(NavPolygon& p, NavPolygon& q, NavPolygonList& out);
// A minus B worked in their common plane when they are coplanar; A unchanged otherwise.
void SubtractCoplanar(NavPolygon& a, NavPolygon& b, NavPolygonList& out);
// Cuts every polygon along the box's vertical outline; with insideOnly, keeps only the inside parts.
void CutByBox(const NavPolygonList& list, const NavBox& box, bool insideOnly, NavPolygonList& out);
// Cuts the polygon along the outline of the box grown by 20, or copies it when it is not near.
void CutByBoxWithMargin(NavPolygonList& out, NavPolygon& poly, const NavBox& box);
// The polygons whose boxes overlap the box in x/y.
void CollectInBox(const NavBox& box, NavPolygonList& list, NavPolygonList& out);
// The segment along which two non-coplanar polygons cut each other.
bool IntersectPolygons(NavPolygon& a, NavPolygon& b, KSL::VecF& p, KSL::VecF& q);

} // namespace KGE::NavGeom
