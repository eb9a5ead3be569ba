#include "KR/terrain/trWaterCells.h"

#include "KR/terrain/trTerrainPatchGrid.h"

#include <bit>

namespace KR {

namespace {

// The water flags' pyramid level of one patch (four 800-unit tiles a side).
constexpr int32_t kPatchLevel = 2;

} // namespace

void CollectWaterCells(const TerrainPatchGrid& grid, int32_t x, int32_t y, int32_t size, std::vector<WaterCell>& cells)
{
    while (size > 0) {
        const int32_t d = std::bit_width(uint32_t(size)) - 1;
        // A block larger than the pyramid's top level (at most 7 levels; fewer on small maps) has no
        // flags of its own: it is split without asking.
        if (d + kPatchLevel < grid.PyramidLevels()) {
            if (!grid.TestBlockFlags(y, x, d, false))
                return;
            const bool partial = grid.TestBlockFlags(y, x, d, true);
            if ((size < 4 && !partial) || size == 1) {
                cells.push_back({uint16_t(x), uint16_t(y), uint16_t(size), uint16_t(partial)});
                return;
            }
        }
        size /= 2;
        CollectWaterCells(grid, x, y, size, cells);
        CollectWaterCells(grid, x + size, y, size, cells);
        CollectWaterCells(grid, x, y + size, size, cells);
        x += size;
        y += size;
    }
}

} // namespace KR
