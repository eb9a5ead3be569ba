#include "KGE/pf/grid/pfGridRoutePoints.h"

#include "KGE/pf/grid/pfGridSmoothing.h"

namespace KGE {

void GridRoutePoints(const PathfindSettings& settings, const GridCellTest& test, std::vector<PFCell>& cells,
                     const KSL::Point& start, const KSL::Point* end, std::vector<KSL::Point>& points)
{
    SmoothGridPath(settings, test, cells);
    points.clear();
    points.reserve(cells.size() + 1);
    for (const PFCell& cell : cells)
        points.push_back(PFCellCenter(cell));
    // The exact ends take the place of their cells' centres where the leg from them stays clear;
    // otherwise the centre stays as the first or last step, inside the end's own cell.
    const size_t n = points.size();
    if (n < 2 || GridLegIsClear(test, points[n - 2], start))
        points.back() = start;
    else
        points.push_back(start);
    if (!end)
        return;
    // A route of one cell, from a start already at its goal cell, holds the start alone: the end
    // goes before it, unless it is the start.
    if (points.size() < 2) {
        if (end->x != start.x || end->y != start.y)
            points.insert(points.begin(), *end);
        return;
    }
    if (PFPointToCell(*end) == PFPointToCell(points[0]) && GridLegIsClear(test, *end, points[1]))
        points[0] = *end;
    else
        points.insert(points.begin(), *end);
}

} // namespace KGE
