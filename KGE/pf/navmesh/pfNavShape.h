#pragma once
#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "platform/image/imgMatrix.h"

// Reshaping navigation-mesh polygons between cutting steps: merging neighbours, hulls, growing,
// wings, heights and transforms. New corners are welded into the point pool.
namespace KGE::NavGeom {

// A's ring united with B's across A's edge i, which is B's edge j run backwards; collinear corners
// are dropped and C takes A's id.
void JoinAtSharedEdge(const NavPolygon& a, int32_t i, const NavPolygon& b, int32_t j, NavPolygon& c);
// Convex hull in x/y by a Graham scan over 2D angles; corners collinear within the dead band are
// replaced, not kept. P's ring is reordered as a side effect.
void ConvexHull2D(NavPolygon& p, NavPolygon& h);
// P grown outward by w with bevelled corners: three points per corner.
void GrowPolygon(NavPolygon& q, const NavPolygon& p, float w);
// Grows every slope outline by w into the grown-outline list.
void GrowAllPolygons(float w);
// Every corner times M, welded; Q takes P's id.
void TransformPolygon(const NavPolygon& p, const plat::Matrix& m, NavPolygon& q);
// Every corner moved to height z; a raised polygon (negative id) is copied unchanged.
void ProjectToHeight(const NavPolygon& p, float z, NavPolygon& q);
// P turned about the horizontal axis across the segment a-b, through the point where the segment's
// line meets P's plane, by the segment's slope. A copy when the line misses the plane.
void TiltToSegment(const KSL::VecF& a, const KSL::VecF& b, NavPolygon& p, NavPolygon& q);
// The ground polygon carried into P's plane, its ring sorted by angle around its centroid.
void ReferenceInPlaneOf(NavPolygon& p, NavPolygon& q);
// Joins neighbours of equal id while the union stays convex and planar, one join per polygon and
// pass, until a pass joins nothing (at most 100 passes).
void MergeAdjacent(NavPolygonList& list, NavPolygonList& out);
// One wing quad of width w per open edge, leaning away from its polygon 45 degrees below its plane.
void BuildEdgeWings(NavPolygonList& list, float w, NavPolygonList& out);
// Sorts a ring by ascending angle of each corner's 2D offset from the ring's centroid.
void SortRingByAngle(NavPolygon& poly);

} // namespace KGE::NavGeom
