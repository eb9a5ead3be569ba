#pragma once
// Turns the A* search's staircase of 4-connected cells into long straight legs: runs of equal step
// cost are followed, and a leg is kept only where an integer line trace crosses no impassable cell
// and no change of cost. Works on the cost table and class the last UpdateCostTable set.
#include "KGE/pf/core/pfPathfinder.h"

#include <vector>

namespace KGE {

class GridCellTest;
struct PathfindSettings;

// The cell reached after `steps` steps of the integer line walk from `from` towards `to`.
PFCell StepAlongLine(const PFCell& from, const PFCell& to, int32_t steps);

struct LineTrace {
    bool through = false;
    PFCell stop; // where the walk stopped, when not through
};
// Walks the line from `from` to `to` and stops at the first cell that is impassable or whose cost
// differs from the first cell's, or at the cell past a diagonal step between two such cells (a wall
// closed diagonally); through when it never stopped or stopped on `to` itself, not past a corner.
LineTrace TraceGridLine(const PathfindSettings& settings, const PFCell& from, const PFCell& to);

// Whether a unit walking straight from a to b enters no impassable cell but those holding a and b,
// and passes no corner where two impassable cells meet diagonally.
bool GridLegIsClear(const PathfindSettings& settings, const KSL::Point& a, const KSL::Point& b);
// The same with the cell tests of the running search.
bool GridLegIsClear(const GridCellTest& test, const KSL::Point& a, const KSL::Point& b);

// Smooths the cells (goal end first) in place; a unit walking the legs between their centres
// enters no impassable cell and passes no corner between two.
void SmoothGridPath(const PathfindSettings& settings, std::vector<PFCell>& cells);
// The same with the cell tests of the running search, which has read most of the blocks the
// smoothing tests.
void SmoothGridPath(const PathfindSettings& settings, const GridCellTest& test, std::vector<PFCell>& cells);

} // namespace KGE
