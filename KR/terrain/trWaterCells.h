#pragma once
// The water of a view cut into cells to draw: fully wet blocks of up to 2 x 2 patches drawn whole,
// and single patches with dry ground in them drawn from their own triangles.
#include <cstdint>
#include <vector>

namespace KR {

class TerrainPatchGrid;

struct WaterCell {
    uint16_t column, row, size, partial;
};

// Appends the water cells of the block of `size` x `size` patches at (x, y); dry blocks add none.
void CollectWaterCells(const TerrainPatchGrid& grid, int32_t x, int32_t y, int32_t size, std::vector<WaterCell>& cells);

} // namespace KR
