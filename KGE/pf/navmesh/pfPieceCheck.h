#pragma once
// Checks of the convex pieces that the clipping subtraction and the convex decomposition produce,
// in x/y and in double: where shapes touch, share corners or run along each other's edges, a walk
// or an ear cut can go astray, and a result that does not tile its region is replaced by a safe one.
#include "KGE/pf/navmesh/pfNavPolygon.h"

namespace KGE::NavGeom {

// The pieces are convex, apart from one another and together as large as the simple ring.
bool PiecesTileRing(const NavPolygonList& pieces, const NavPolygon& ring);
// How far pieces of A minus B may stray from it: welding new corners moves them a little.
double DifferenceTolerance(const NavPolygon& a, const NavPolygon& b);
// How far the pieces stray from A minus B, A and B convex and counter-clockwise: the largest of
// their area outside A, their area inside B and the difference of their total from A minus B's;
// infinite where they are not convex or overlap one another beyond the tolerance, which is
// DifferenceTolerance(a, b).
double StrayFromDifference(const NavPolygonList& pieces, const NavPolygon& a, const NavPolygon& b, double tolerance);

} // namespace KGE::NavGeom
