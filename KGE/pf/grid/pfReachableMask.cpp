#include "KGE/pf/grid/pfReachableMask.h"

#include "KGE/map/geTerrain.h"
#include "KGE/pf/core/pfPathfinder.h"

#include <deque>

namespace KGE {

void FillReachableMask(const Terrain& terrain, const KSL::Point& start, KSL::BitGrid& mask, uint32_t passFlags)
{
    if (start.x < 0 || start.y < 0 || start.x >= terrain.Width() || start.y >= terrain.Height())
        return;
    const PFCell first = PFPointToCell(start);
    if (!terrain.IsPassableCell(first.y, first.x, passFlags))
        return;
    // Cells outside the mask count as visited, so the flood never leaves it.
    const KSL::Point& origin = mask.Origin();
    KSL::BitGrid visited(origin.x, origin.y, KSL::Point::NoHeight, mask.Size().x, mask.Size().y, 1, true);
    std::deque<PFCell> open{first};
    visited.Set(first.x, first.y);
    while (!open.empty()) {
        const PFCell cell = open.front();
        open.pop_front();
        mask.Set(cell.x, cell.y);
        const PFCell neighbours[4] = {
            {cell.x, cell.y - 1}, {cell.x + 1, cell.y}, {cell.x, cell.y + 1}, {cell.x - 1, cell.y}};
        for (const PFCell& next : neighbours) {
            if (visited.Get(next.x, next.y))
                continue;
            visited.Set(next.x, next.y);
            if (terrain.IsPassableCell(next.y, next.x, passFlags))
                open.push_back(next);
        }
    }
}

} // namespace KGE
