#pragma once
// Cliff objects along the cliff cells that map generation marks on a square float grid (1 on a
// cliff cell, 2 on the area the cliffs face away from), placed on the realm's terrain with grid
// cells 200 world units apart.
namespace KGE {

class FloatGrid;
class Terrain;

// Walks chains of cells from the interior (two cells in from the border), placing a Cliffs_01 to
// Cliffs_05 object between each chain cell and a neighbouring cliff cell that borders the far area,
// turned by the cell's direction and tilted with the ground. Each placement marks its side cell
// with 1 in `marks`. All grids have the side of `cliffs`.
void PlaceCliffs(const FloatGrid& cliffs, const FloatGrid& directions, FloatGrid& marks, Terrain& terrain);

} // namespace KGE
