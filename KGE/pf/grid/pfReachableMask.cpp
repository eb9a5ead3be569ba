/*
 * Floods a mask with the cells that can be walked to from a start point. MapMask makes the empty
 * mask, cut to the map, and FillReachableMask then fills it in place, breadth first, asking
 * PlaceSampleCellTest about the cells it meets. A start that fails the first checks leaves the
 * mask as it came.
 */
#include "KGE/pf/grid/pfReachableMask.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/core/pfPathfinder.h"

#include <algorithm>
#include <deque>

namespace KGE {

bool PlaceSampleCellTest(const Terrain& terrain, const PFCell& cell, uint32_t passFlags)
{
    return terrain.IsPassableCell(cell.y, cell.x, passFlags);
}

void FillReachableMask(const Terrain& terrain, const KSL::Point& start, KSL::BitGrid& mask, uint32_t passFlags)
{
    if (start.x < 0 || start.y < 0 || start.x >= terrain.Width() || start.y >= terrain.Height())
        return;
    const PFCell first = PFPointToCell(start);
    if (!PlaceSampleCellTest(terrain, first, passFlags))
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
            // Marked when first seen, not when taken from the queue, so a cell is tested and
            // queued at most once, even a blocked one.
            visited.Set(next.x, next.y);
            if (PlaceSampleCellTest(terrain, next, passFlags))
                open.push_back(next);
        }
    }
}

KSL::BitGrid MapMask(const Terrain& terrain, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, terrain.PassCellsAcross() - 1);
    y1 = std::min<int64_t>(y1, terrain.PassCellsDown() - 1);
    // A range wholly off the map turns around and is cut to size 0: on a map 100 cells across,
    // 150..170 becomes 150..99, width -50, then 0, while -5..20 becomes 0..20, width 21.
    return KSL::BitGrid(int32_t(std::min<int64_t>(x0, INT32_MAX)), int32_t(std::min<int64_t>(y0, INT32_MAX)),
                        KSL::Point::NoHeight, int32_t(std::max<int64_t>(x1 - x0 + 1, 0)),
                        int32_t(std::max<int64_t>(y1 - y0 + 1, 0)), 1, false);
}

} // namespace KGE
