#pragma once
// The debug picture of the map's passability: one 32-bit texel per 50-unit passability cell, its
// colour telling how the cell may be crossed.
#include "KSL/math/crBox.h"

#include <cstdint>

namespace KGE {
class Terrain;
}
namespace plat {
class GfxTexture;
}

namespace KR::PassabilityTexture {

// The colour of one cell from the map's bit grids.
uint32_t CellColour(const KGE::Terrain& terrain, int32_t column, int32_t row);
// The cells a world rectangle touches, one cell beyond it on every side (the first column rounded
// down to even), clamped to the grid; in cells, the maximum exclusive.
KSL::Box CellRect(const KGE::Terrain& terrain, const KSL::Box& rect);
// Rewrites the texels of a world rectangle in a texture of the passability grid's size.
void Fill(const KGE::Terrain& terrain, const KSL::Box& rect, plat::GfxTexture& texture);

} // namespace KR::PassabilityTexture
