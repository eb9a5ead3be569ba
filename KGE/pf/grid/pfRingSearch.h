#pragma once
// The nearest usable cell around a cell: the cell itself, then square rings of growing Chebyshev
// distance k while 2k stays below the extent, each scanned from its corner (x - k, y - k) along +x,
// +y, -x and -y. Cells outside the grid are skipped.
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

class Terrain;
struct PathfindSettings;

template <class Test>
PFCell RingSearch(const PFCell& cell, int32_t extent, int32_t across, int32_t down, Test&& test)
{
    if (cell == kNoCell)
        return kNoCell;
    auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < across && y < down; };
    if (inside(cell.x, cell.y) && test(cell.x, cell.y))
        return cell;
    if (extent == -1)
        extent = std::max(across, down);
    static constexpr int32_t kDirections[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int32_t k = 1; 2 * k < extent; ++k) {
        int32_t x = cell.x - k;
        int32_t y = cell.y - k;
        for (const auto& d : kDirections)
            for (int32_t i = 0; i < 2 * k; ++i, x += d[0], y += d[1])
                if (inside(x, y) && test(x, y))
                    return PFCell{x, y};
    }
    return kNoCell;
}

// The nearest cell whose centre is passable for the pass flags; -1 as the extent searches the whole grid.
PFCell FindFreeCell(const PFCell& cell, int32_t extent, const Terrain& terrain, uint32_t passFlags);
// The same for a pathfinding class of the settings.
PFCell FindFreeDestination(const PFCell& cell, int32_t extent, const Terrain& terrain, const PathfindSettings& settings,
                           int32_t pfClass);

} // namespace KGE
