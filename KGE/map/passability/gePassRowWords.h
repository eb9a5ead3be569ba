#pragma once
// Whole 32-cell words of one row of a passability grid, read and written in the grid's stored form,
// so that a row computed in a local buffer is stored without a look-up per cell.
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstdint>
#include <optional>

namespace KGE {

// Cells 32k .. 32k+31 of row y, cell 32k in bit 0. Inline: the rebuild reads three grids a word at a
// time over whole rows.
inline uint32_t PassRowWord(const KSL::HierarchicalBitGrid64& grid, uint32_t y, uint32_t k)
{
    constexpr uint32_t edge = KSL::HierarchicalBitGrid64::kBlockEdge, perBlockRow = edge / 32;
    const uintptr_t entry = grid.BlockEntry(y / edge * grid.BlocksPerRow() + k / perBlockRow);
    if (entry <= 1) // a uniform block
        return entry ? ~0u : 0u;
    return reinterpret_cast<const uint32_t*>(entry)[y % edge * perBlockRow + k % perBlockRow];
}

// Stores cells x0..x1 (inclusive) of row y from words (word k holds cells 32k..32k+31). With a
// baseline, exactly as setting the whole range to it and then writing each differing cell would: a
// uniform block becomes a bit array when the baseline or the range's cells differ from it. Without
// one (for a caller that compacts every block afterwards) only when the range's cells differ from it.
void StorePassRowWords(KSL::HierarchicalBitGrid64& grid, uint32_t y, uint32_t x0, uint32_t x1, const uint32_t* words,
                       std::optional<bool> baseline);

} // namespace KGE
