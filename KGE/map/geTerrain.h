#pragma once
#include <cstdint>

#include "KSL/math/crHierarchicalBitGrid.h"

namespace KGE {

// The terrain record of a realm, as far as the search masks read it: the passability grid's size
// in 50-unit cells and two of its 64-cell passability grids (not owned).
struct Terrain {
    int32_t passCellsAcross = 0;
    int32_t passCellsDown = 0;
    KSL::HierarchicalBitGrid64* waterPassable = nullptr;
    KSL::HierarchicalBitGrid64* forcedImpassable = nullptr;
};

} // namespace KGE
