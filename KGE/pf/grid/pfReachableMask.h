#pragma once
// The cells a unit can reach from a point: a four-neighbour flood over the passability cells,
// bounded by the mask it fills, so that its cost follows the mask's size and not the map's.
#include "KSL/math/crBitGrid.h"

#include <cstdint>

namespace KGE {

class Terrain;

// Sets in the mask every cell reachable from the start's cell for the pass flags (a road cell
// passes in place of land where the flags allow it); nothing when the start lies outside the map
// or on a cell that is not passable.
void FillReachableMask(const Terrain& terrain, const KSL::Point& start, KSL::BitGrid& mask, uint32_t passFlags);

} // namespace KGE
