#pragma once
// Whole 32-cell words of one row of a passability grid, read and written in the grid's stored form,
// so that a row computed in a local buffer is stored without a look-up per cell.
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstdint>

namespace KGE {

// Cells 32k .. 32k+31 of row y, cell 32k in bit 0.
uint32_t PassRowWord(const KSL::HierarchicalBitGrid64& grid, uint32_t y, uint32_t k);

// Stores cells x0..x1 (inclusive) of row y from words (word k holds cells 32k..32k+31), exactly as
// setting the whole range to `baseline` and then writing each differing cell would: a uniform block
// becomes a bit array only when the range differs from it or `baseline` does.
void StorePassRowWords(KSL::HierarchicalBitGrid64& grid, uint32_t y, uint32_t x0, uint32_t x1, const uint32_t* words,
                       bool baseline);

} // namespace KGE
