#include "KGE/map/passability/gePassRowWords.h"

namespace KGE {

namespace {

using Grid = KSL::HierarchicalBitGrid64;

constexpr uint32_t kEdge = Grid::kBlockEdge;
constexpr uint32_t kWordsPerBlockRow = kEdge / 32;
constexpr uint32_t kRowsPerLine = 64 / (kWordsPerBlockRow * 4); // block rows in a 64-byte cache line

// The bits of word k that fall inside x0..x1.
uint32_t RangeMask(uint32_t k, uint32_t x0, uint32_t x1)
{
    const uint32_t first = k * 32, last = first + 31;
    if (last < x0 || first > x1)
        return 0;
    const uint32_t lo = x0 > first ? x0 - first : 0, hi = x1 < last ? x1 - first : 31;
    return (hi == 31 ? ~0u : (1u << (hi + 1)) - 1) & ~((1u << lo) - 1);
}

} // namespace

void StorePassRowWords(Grid& grid, uint32_t y, uint32_t x0, uint32_t x1, const uint32_t* words,
                       std::optional<bool> baseline)
{
    if (x1 < x0)
        return;
    const uint32_t firstBlock = x0 / kEdge, lastBlock = x1 / kEdge;
    const uint32_t rowIndex = y / kEdge * grid.BlocksPerRow(), rowWord = y % kEdge * kWordsPerBlockRow;
    for (uint32_t bx = firstBlock; bx <= lastBlock; ++bx) {
        const uint32_t* source = words + bx * kWordsPerBlockRow;
        uint32_t masks[kWordsPerBlockRow];
        for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
            masks[w] = bx == firstBlock || bx == lastBlock ? RangeMask(bx * kWordsPerBlockRow + w, x0, x1) : ~0u;
        const uintptr_t entry = grid.BlockEntry(rowIndex + bx);
        uint32_t* block = reinterpret_cast<uint32_t*>(entry);
        if (entry <= 1) { // a uniform block
            const uint32_t fill = entry ? ~0u : 0u;
            bool changes = baseline && entry != uintptr_t(*baseline);
            for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
                changes = changes || ((source[w] ^ fill) & masks[w]) != 0;
            if (!changes)
                continue;
            block = grid.GetBlockForWrite(y, bx * kEdge);
            if (!block)
                continue;
        }
        uint32_t* row = block + rowWord;
        // Rows are stored one after another across many blocks: ask for the block's next cache line
        // of rows while this one is written, so that the next rows do not wait on memory.
        if (y % kEdge + kRowsPerLine < kEdge)
            __builtin_prefetch(row + kRowsPerLine * kWordsPerBlockRow, 1);
        for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
            row[w] = (row[w] & ~masks[w]) | (source[w] & masks[w]);
    }
}

} // namespace KGE
