#include "KGE/map/passability/gePassBlockRows.h"

namespace KGE {

namespace {

constexpr uint32_t kEdge = KSL::HierarchicalBitGrid64::kBlockEdge;

// The cells x0..x1 that fall inside the 64 cells of block column bx.
uint64_t RangeMask(uint32_t bx, uint32_t x0, uint32_t x1)
{
    const uint32_t first = bx * kEdge, last = first + kEdge - 1;
    const uint32_t lo = x0 > first ? x0 - first : 0, hi = x1 < last ? x1 - first : kEdge - 1;
    return (hi == kEdge - 1 ? ~0ull : (1ull << (hi + 1)) - 1) & ~((1ull << lo) - 1);
}

} // namespace

void StorePassBlockRows(KSL::HierarchicalBitGrid64& grid, uint32_t yFirst, uint32_t yLast, uint32_t x0, uint32_t x1,
                        const uint64_t* rows, std::optional<bool> baseline)
{
    if (x1 < x0 || yLast < yFirst)
        return;
    const uint32_t across = grid.BlocksPerRow(), blockRow = yFirst / kEdge * across;
    const uint32_t rFirst = yFirst % kEdge, rLast = yLast % kEdge;
    for (uint32_t bx = x0 / kEdge; bx <= x1 / kEdge; ++bx) {
        const uint64_t mask = RangeMask(bx, x0, x1);
        const uint64_t* cells = rows + bx; // row r at cells[r * across]
        const uintptr_t entry = grid.BlockEntry(blockRow + bx);
        if (entry <= 1) { // a uniform block
            const uint64_t fill = entry ? mask : 0;
            // Setting the range to the baseline first turns a uniform block of the other value into bits.
            uint64_t differing = 0; // without an early exit the loop vectorises
            for (uint32_t r = rFirst; r <= rLast; ++r)
                differing |= (cells[size_t(r) * across] & mask) ^ fill;
            if (differing == 0 && !(baseline && uintptr_t(*baseline) != entry))
                continue;
        }
        uint32_t* block = grid.GetBlockForWrite(yFirst, bx * kEdge);
        if (!block)
            continue;
        for (uint32_t r = rFirst; r <= rLast; ++r) {
            uint64_t stored = 0;
            std::memcpy(&stored, block + 2 * r, sizeof stored);
            stored = (stored & ~mask) | (cells[size_t(r) * across] & mask);
            std::memcpy(block + 2 * r, &stored, sizeof stored);
        }
    }
}

} // namespace KGE
