#pragma once
// The cells a unit can reach from a point: a four-neighbour flood over the passability cells,
// bounded by the mask it fills, so that its cost follows the mask's size and not the map's.
#include "KGE/pf/core/pfPathfinder.h"
#include "KSL/math/crBitGrid.h"

#include <cstdint>

namespace KGE {

class Terrain;

// The flood's cell test: passable for the pass flags, a road cell passing in place of land where
// the flags allow it.
bool PlaceSampleCellTest(const Terrain& terrain, const PFCell& cell, uint32_t passFlags);

// Sets in the mask every cell reachable from the start's cell for the pass flags (a road cell
// passes in place of land where the flags allow it); nothing when the start lies outside the map
// or on a cell that is not passable.
void FillReachableMask(const Terrain& terrain, const KSL::Point& start, KSL::BitGrid& mask, uint32_t passFlags);

// An empty mask over the cells x0..x1, y0..y1 (inclusive; as far apart as script values put them)
// cut to the map's cells. Units never stand outside the map, so the cut loses no answer, and a far
// point, a long forward vector or a huge margin no longer sizes the mask and the flood.
KSL::BitGrid MapMask(const Terrain& terrain, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

} // namespace KGE
