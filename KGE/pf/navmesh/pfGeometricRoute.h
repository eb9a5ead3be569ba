#pragma once
// The search behind the geometric pathfinder: a corridor over the navigation mesh and its pulled
// string, as the integer route a geometric path walks. The pathfinder and path classes around it
// implement the grid pathfinding's interfaces and arrive with them.
#include <vector>

#include "KSL/math/crPoint.h"

namespace KGE {

// The route from start to destination stored back to front (the first element is the route's
// end): x and y truncated, z truncated, or no height where the route lies on the ground at height
// 0. A start or destination without height searches from the top (z = 0x7fffffff as a float).
// False when either lies on no polygon or no corridor joins them.
bool FindGeometricRoute(const KSL::Point& start, const KSL::Point& destination, std::vector<KSL::Point>& backToFront);

} // namespace KGE
