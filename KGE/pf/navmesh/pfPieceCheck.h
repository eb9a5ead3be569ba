#pragma once
// Checks of the convex pieces that the clipping subtraction and the convex decomposition produce,
// in x/y and in double: where shapes touch, share corners or run along each other's edges, a walk
// or an ear cut can go astray, and a result that does not tile its region is replaced by a safe one.
#include "KGE/pf/navmesh/pfNavPolygon.h"

namespace KGE::NavGeom {

// The pieces are convex, apart from one another and together as large as the simple ring.
bool PiecesTileRing(const NavPolygonList& pieces, const NavPolygon& ring);
// The pieces are convex, apart from one another, inside A, outside B and together as large as A
// minus B; A and B convex and counter-clockwise. Welding new corners moves them a little, which the
// tolerance allows for.
bool PiecesTileDifference(const NavPolygonList& pieces, const NavPolygon& a, const NavPolygon& b);

} // namespace KGE::NavGeom
