#include "KGE/map/passability/gePassRowWords.h"

namespace KGE {

namespace {

using Grid = KSL::HierarchicalBitGrid64;

constexpr uint32_t kEdge = Grid::kBlockEdge;
constexpr uint32_t kWordsPerBlockRow = kEdge / 32;

// A table entry above 1 is the block's bit array; 0 and 1 are uniform blocks.
bool IsArray(uintptr_t entry)
{
    return entry > 1;
}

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

uint32_t PassRowWord(const Grid& grid, uint32_t y, uint32_t k)
{
    const uintptr_t entry = grid.BlockEntry(y / kEdge * grid.BlocksPerRow() + k / kWordsPerBlockRow);
    if (!IsArray(entry))
        return entry ? ~0u : 0u;
    return reinterpret_cast<const uint32_t*>(entry)[y % kEdge * kWordsPerBlockRow + k % kWordsPerBlockRow];
}

void StorePassRowWords(Grid& grid, uint32_t y, uint32_t x0, uint32_t x1, const uint32_t* words, bool baseline)
{
    if (x1 < x0)
        return;
    for (uint32_t bx = x0 / kEdge; bx <= x1 / kEdge; ++bx) {
        uint32_t masks[kWordsPerBlockRow];
        for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
            masks[w] = RangeMask(bx * kWordsPerBlockRow + w, x0, x1);
        const uintptr_t entry = grid.BlockEntry(y / kEdge * grid.BlocksPerRow() + bx);
        if (!IsArray(entry)) {
            const uint32_t fill = entry ? ~0u : 0u;
            bool changes = entry != uintptr_t(baseline);
            for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
                changes = changes || ((words[bx * kWordsPerBlockRow + w] ^ fill) & masks[w]) != 0;
            if (!changes)
                continue;
        }
        uint32_t* block = grid.GetBlockForWrite(y, bx * kEdge);
        if (!block)
            continue;
        uint32_t* row = block + y % kEdge * kWordsPerBlockRow;
        for (uint32_t w = 0; w < kWordsPerBlockRow; ++w)
            row[w] = (row[w] & ~masks[w]) | (words[bx * kWordsPerBlockRow + w] & masks[w]);
    }
}

} // namespace KGE
