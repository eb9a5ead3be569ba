#pragma once
// What the grid A* does with the cells a search found, before they become a path: the staircase is
// smoothed into straight legs and the legs' corners become the path's points, the exact start and
// end taking the place of their cells' centres where they can.
#include "KGE/pf/core/pfPathfinder.h"

#include <vector>

namespace KGE {

class GridCellTest;
struct PathfindSettings;

// Smooths `cells` (the end's cell first, the start's last) in place and puts the route's points in
// `points`, in the same order: `end` first when given, `start` last. Works with the cell tests and
// the cost table of the search that found the cells.
void GridRoutePoints(const PathfindSettings& settings, const GridCellTest& test, std::vector<PFCell>& cells,
                     const KSL::Point& start, const KSL::Point* end, std::vector<KSL::Point>& points);

} // namespace KGE
