// The water of a view cut into cells: fully wet blocks of 2 x 2 patches drawn whole, patches with
// dry ground in them one by one and flagged partial, dry blocks left out.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trWaterCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using Cells = std::vector<std::tuple<int, int, int, int>>; // column, row, size, partial

Cells Collect(const KR::TerrainPatchGrid& grid, int32_t x, int32_t y, int32_t size)
{
    std::vector<KR::WaterCell> cells;
    KR::CollectWaterCells(grid, x, y, size, cells);
    Cells out;
    for (const KR::WaterCell& cell : cells)
        out.emplace_back(cell.column, cell.row, cell.size, cell.partial);
    return out;
}

// Water at 1500 everywhere over ground at 1000, with `hill` (ground at 2000) from the height sample
// (hill, hill) to the far corner.
std::unique_ptr<KR::TerrainPatchGrid> FloodedMap(KGE::Terrain& terrain, int32_t points, int32_t hill)
{
    terrain.SetSize(points, points);
    for (int32_t y = 0; y < points; ++y)
        for (int32_t x = 0; x < points; ++x)
            terrain.VisibleHeights()[size_t(y) * size_t(points) + size_t(x)] = x >= hill && y >= hill ? 2000 : 1000;
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(1500));
    return std::make_unique<KR::TerrainPatchGrid>(terrain);
}

// 8 x 8 patches (five pyramid levels) with a hill over the last 2 x 2 patches, its foot reaching
// the patches next to it.
TEST(WaterCells, WetBlocksAreWholeCellsShoresSinglePartialPatchesAndDryBlocksNone)
{
    KGE::Terrain terrain;
    const auto grid = FloodedMap(terrain, 129, 95);
    ASSERT_EQ(grid->PyramidLevels(), 5);
    const Cells expected = {
        // Each fully wet 4 x 4 block: four 2 x 2 cells.
        {0, 0, 2, 0},
        {2, 0, 2, 0},
        {0, 2, 2, 0},
        {2, 2, 2, 0}, //
        {4, 0, 2, 0},
        {6, 0, 2, 0},
        {4, 2, 2, 0},
        {6, 2, 2, 0}, //
        {0, 4, 2, 0},
        {2, 4, 2, 0},
        {0, 6, 2, 0},
        {2, 6, 2, 0}, //
        // The 2 x 2 blocks touching the hill: single patches, those with dry ground partial.
        {4, 4, 1, 0},
        {5, 4, 1, 0},
        {4, 5, 1, 0},
        {5, 5, 1, 1}, //
        {6, 4, 1, 0},
        {7, 4, 1, 0},
        {6, 5, 1, 1},
        {7, 5, 1, 1}, //
        {4, 6, 1, 0},
        {5, 6, 1, 1},
        {4, 7, 1, 0},
        {5, 7, 1, 1},
        // The hill's own block (6, 6) is dry: no cells.
    };
    EXPECT_EQ(Collect(*grid, 0, 0, 8), expected);
    EXPECT_EQ(Collect(*grid, 6, 6, 2), Cells{}) << "a dry block";
    EXPECT_EQ(Collect(*grid, 5, 5, 1), (Cells{{5, 5, 1, 1}})) << "a single patch";
}

// On a small map the pyramid ends below a 4 x 4 block: the block is split without reading flags
// it has none of.
TEST(WaterCells, BlocksAboveThePyramidsTopAreSplit)
{
    KGE::Terrain terrain;
    const auto grid = FloodedMap(terrain, 65, 65);
    ASSERT_EQ(grid->PyramidLevels(), 4);
    EXPECT_EQ(Collect(*grid, 0, 0, 4), (Cells{{0, 0, 2, 0}, {2, 0, 2, 0}, {0, 2, 2, 0}, {2, 2, 2, 0}}));
}

} // namespace
