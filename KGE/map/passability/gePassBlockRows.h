#pragma once
// The 64-cell rows of a passability grid's blocks, read and written in the grid's stored form, so
// that cells computed into a local buffer are stored a block at a time without a look-up per cell.
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace KGE {

// Cells 64bx .. 64bx+63 of row y, cell 64bx in bit 0. Inline: the rebuild reads three grids this
// way over whole rows.
inline uint64_t PassBlockRow(const KSL::HierarchicalBitGrid64& grid, uint32_t y, uint32_t bx)
{
    constexpr uint32_t edge = KSL::HierarchicalBitGrid64::kBlockEdge;
    static_assert(edge == 64, "a block's row is one 64-bit word");
    const uintptr_t entry = grid.BlockEntry(y / edge * grid.BlocksPerRow() + bx);
    if (entry <= 1) // a uniform block
        return entry ? ~0ull : 0ull;
    uint64_t cells = 0; // the row's two 32-bit words, the first one low
    std::memcpy(&cells, reinterpret_cast<const uint32_t*>(entry) + y % edge * 2, sizeof cells);
    return cells;
}

// Stores cells x0..x1 (inclusive) of rows yFirst..yLast, all in one row of blocks, from rows, where
// rows[(y % 64) * n + bx - x0 / 64] holds cells 64bx .. 64bx+63 of row y, with n = x1 / 64 - x0 / 64
// + 1 block columns. With a baseline,
// exactly as setting the range to it and then writing each differing cell would: a uniform block
// becomes a bit array when the baseline or the range's cells differ from it. Without one (for a
// caller that compacts every block afterwards) only when the range's cells differ from it.
void StorePassBlockRows(KSL::HierarchicalBitGrid64& grid, uint32_t yFirst, uint32_t yLast, uint32_t x0, uint32_t x1,
                        const uint64_t* rows, std::optional<bool> baseline);

} // namespace KGE
