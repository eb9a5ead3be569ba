#pragma once
// One bit per height vertex of the terrain telling that a road, crossroad or building has claimed
// it, so that one reshaping of the ground does not undo another. Rebuilt from the map whenever the
// terrain changes; never saved.
#include "KSL/math/crHierarchicalBitGrid.h"
#include "Src/construction/SpanRaster.h"

namespace KGE {
class GameObject;
class Terrain;
}

using TerrainBlockBits = KSL::HierarchicalBitGrid<32, KSL::kTerrainBlockTag>;

// The grid for the terrain, rebuilt when it was made for another one.
TerrainBlockBits& EnsureBlockGrid(KGE::Terrain& terrain);
void RebuildBlockGrid(KGE::Terrain& terrain);
// The grid as it is; null before any was built.
TerrainBlockBits* CurrentBlockGrid();
// The 200-unit rasteriser of road, crossroad and building vertices, one row per height-grid row of
// the grid's terrain.
SpanRaster& RoadRaster();

// Sets or clears the grid's cells under every span of the raster's walk.
void SetSpanCells(SpanRaster& raster, TerrainBlockBits& grid, bool value);

// Sets or clears the vertices under the road's ribbon in the grid.
void RoadSetBlocked(KGE::GameObject* road, TerrainBlockBits& grid, bool set);
// Sets the vertices under the crossroad's quad; false without a road system or when its four
// points have a hull of three points or fewer.
bool CrossroadSetBlocked(KGE::GameObject* crossroad, TerrainBlockBits& grid);
