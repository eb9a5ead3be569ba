/*
 * Searches outward from a cell for the nearest one whose centre is passable, with the pass flags
 * given directly or taken from a pathfinding class.
 */
#include "KGE/pf/grid/pfRingSearch.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

namespace KGE {

PFCell FindFreeCell(const PFCell& cell, int32_t extent, const Terrain& terrain, uint32_t passFlags)
{
    // An extent of 5 tries the cell and then the rings k = 1 and k = 2, as 2k must stay below it.
    return RingSearch(cell, extent, terrain.PassCellsAcross(), terrain.PassCellsDown(), [&](int32_t x, int32_t y) {
        return terrain.IsPassable(PFCellCenter(PFCell{x, y}), passFlags);
    });
}

PFCell FindFreeDestination(const PFCell& cell, int32_t extent, const Terrain& terrain, const PathfindSettings& settings,
                           int32_t pfClass)
{
    return FindFreeCell(cell, extent, terrain, settings.Class(pfClass).passFlags);
}

} // namespace KGE
