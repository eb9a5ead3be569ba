#pragma once
#include <cstdint>
#include <vector>

#include "KSL/math/crHierarchicalBitGrid.h"
#include "KSL/math/crPoint.h"

namespace KGE {

// The terrain record of a realm, as far as the search masks and the renderer read it: the
// passability grid's size in 50-unit cells and two of its 64-cell passability grids (not owned),
// the map's size and its height samples.
struct Terrain {
    int32_t passCellsAcross = 0;
    int32_t passCellsDown = 0;
    KSL::HierarchicalBitGrid64* waterPassable = nullptr;
    KSL::HierarchicalBitGrid64* forcedImpassable = nullptr;
    // World units.
    int32_t width = 0;
    int32_t height = 0;
    // Heights sampled every `heightStep` units, `heightColumns` samples per row; none: flat at 0.
    int32_t heightStep = 100;
    int32_t heightColumns = 0;
    std::vector<uint16_t> heights;

    // The height at a point, interpolated between the samples around it; points outside the
    // samples take the nearest edge.
    int32_t GetHeight(const KSL::Point& point) const;
};

} // namespace KGE
