#include "KGE/map/passability/gePassBlockRows.h"

#include <vector>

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
    const uint32_t blockRow = yFirst / kEdge * grid.BlocksPerRow();
    const uint32_t rFirst = yFirst % kEdge, rLast = yLast % kEdge;
    const uint32_t bxFirst = x0 / kEdge, count = x1 / kEdge - bxFirst + 1;
    // Per block column: the cells of the range, the value of a uniform block over them, and whether
    // any row differs from it; gathered row by row, a sweep the compiler vectorises.
    std::vector<uint64_t> scratch(size_t(count) * 3, 0);
    uint64_t* masks = scratch.data();
    uint64_t* fills = masks + count;
    uint64_t* differing = fills + count;
    for (uint32_t i = 0; i < count; ++i) {
        masks[i] = RangeMask(bxFirst + i, x0, x1);
        fills[i] = grid.BlockEntry(blockRow + bxFirst + i) == 1 ? masks[i] : 0;
    }
    for (uint32_t r = rFirst; r <= rLast; ++r) {
        const uint64_t* row = rows + size_t(r) * count;
        for (uint32_t i = 0; i < count; ++i)
            differing[i] |= (row[i] & masks[i]) ^ fills[i];
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uintptr_t entry = grid.BlockEntry(blockRow + bxFirst + i);
        // Setting the range to the baseline first turns a uniform block of the other value into bits.
        if (entry <= 1 && differing[i] == 0 && !(baseline && uintptr_t(*baseline) != entry))
            continue;
        uint32_t* block = grid.GetBlockForWrite(yFirst, (bxFirst + i) * kEdge);
        if (!block)
            continue;
        for (uint32_t r = rFirst; r <= rLast; ++r) {
            uint64_t stored = 0;
            std::memcpy(&stored, block + 2 * r, sizeof stored);
            stored = (stored & ~masks[i]) | (rows[size_t(r) * count + i] & masks[i]);
            std::memcpy(block + 2 * r, &stored, sizeof stored);
        }
    }
}

} // namespace KGE
