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
    if (PFPointToCell(*end) == PFPointToCell(points[0]) && (points.size() < 2 || GridLegIsClear(test, *end, points[1])))
        points[0] = *end;
    else
        points.insert(points.begin(), *end);
}

} // namespace KGE
