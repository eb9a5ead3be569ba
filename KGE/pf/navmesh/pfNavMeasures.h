#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"

// Measures of navigation-mesh polygons over their point-pool rings, in x/y unless said otherwise.
namespace KGE::NavGeom {

// Positive for counter-clockwise rings.
double SignedArea2DTwice(const NavPolygon& poly);
double Area2D(const NavPolygon& poly);
bool IsCounterClockwise(const NavPolygon& poly);
// Mean of the ring's points in 3D; the origin for an empty ring.
KSL::VecF Centroid(const NavPolygon& poly);
// Smallest y, then smallest x, then the first.
int32_t LowestVertex(const NavPolygon& poly);
// Smallest x, then the first.
int32_t LeftmostVertex(const NavPolygon& poly);
// Positions i < j of the two corners farthest apart in 3D (the first strictly larger wins);
// untouched for fewer than 2 corners.
void FarthestVertexPair(const NavPolygon& poly, int32_t& i, int32_t& j);
// No corner lies more than the dead band right of any edge; an empty ring is convex.
bool IsConvex(const NavPolygon& poly);
// For a counter-clockwise convex ring: a point on the first edge counts as outside, one on the
// closing edge or any other edge as inside.
bool PointInConvexPolygon(const NavPolygon& poly, const KSL::VecF& p);
// Keeps each entry that differs from its cyclic predecessor.
void RemoveRepeatedIndices(std::vector<int32_t>& ring);
// Drops corners lying on the line between their neighbours (1 unit) at exactly equal heights.
void RemoveCollinearVertices(std::vector<int32_t>& ring);

// Touching boxes overlap.
bool BoxesOverlap2D(const NavBox& a, const NavBox& b);
// Union of the polygons' boxes; the list must not be empty.
NavBox BoundsOfPolygons(NavPolygonList& list);
const NavBox& EnsureBounds(NavVolume& volume);
// Union of the volumes' boxes, each computed first when it is not; the list must not be empty.
NavBox BoundsOfGroups(std::vector<NavVolume>& volumes);
// Whether the integer set holds the value.
bool SetContains(const std::set<int32_t>& set, int32_t value);

} // namespace KGE::NavGeom
