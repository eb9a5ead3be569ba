#pragma once
// The cells a grid search may still reach - passable and not yet reached -, their road bits and the
// step each reached cell was reached by, in one flat bit map row by row with a border of never-free
// cells around the grid: a node's four neighbours are four bit reads, with no bounds test and no
// block look-up, and a route is walked back from the map alone. The map is filled from
// the search's cell test one 64 x 64 block at a time, on the block's first use in a search; a
// search stamps the blocks it filled with its own number, so that starting a search clears nothing.
#include "KGE/pf/grid/pfGridCellTest.h"

#include <cstdint>
#include <vector>

namespace KGE {

class GridSearchCells {
public:
    // The neighbours of FreeNeighbours, as bits 0 to 3.
    static constexpr int32_t kSteps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

    // Starts a search over a grid of the test's size: every cell unread.
    void Restart(const GridCellTest& test, int32_t across, int32_t down);

    // Reads the block of (x, y), a cell on the grid, unless the search has read it.
    void Load(int32_t x, int32_t y)
    {
        const size_t block = size_t(y >> kEdgeShift) * m_blocksAcross + size_t(x >> kEdgeShift);
        if (m_stamps[block] != m_search)
            Read(block);
    }
    // Reads the blocks of the cell's neighbours unless the search has: only a cell on a block's edge
    // has a neighbour in another block.
    void LoadAround(int32_t x, int32_t y)
    {
        if (uint32_t((x + 1) & kEdgeMask) <= 1 || uint32_t((y + 1) & kEdgeMask) <= 1)
            LoadNeighbourBlocks(x, y);
    }

    // Whether the cell is free; its block must have been loaded. Cells off the grid never are.
    bool Free(int32_t x, int32_t y) const { return Bit(x, y, 0); }
    // Which of the four neighbours of (x, y) are free, bit d for kSteps[d]; their blocks must have
    // been loaded (LoadAround).
    uint32_t FreeNeighbours(int32_t x, int32_t y) const
    {
        return uint32_t(Bit(x, y - 1, 0)) | uint32_t(Bit(x + 1, y, 0)) << 1 | uint32_t(Bit(x, y + 1, 0)) << 2 |
               uint32_t(Bit(x - 1, y, 0)) << 3;
    }
    bool Road(int32_t x, int32_t y) const { return Bit(x, y, kRoad); }
    // The cell is reached where a search starts: no longer free.
    void Reach(int32_t x, int32_t y) { m_words[Word(x, y)] &= ~(uint64_t(1) << Shift(x)); }
    // The cell is reached by the step kSteps[step] from a neighbour.
    void Reach(int32_t x, int32_t y, int32_t step)
    {
        const size_t word = Word(x, y);
        const uint32_t shift = Shift(x);
        const uint64_t bit = uint64_t(1) << shift;
        m_words[word] &= ~bit;
        m_words[word + kStep] = (m_words[word + kStep] & ~bit) | uint64_t(step & 1) << shift;
        m_words[word + kStep + 1] = (m_words[word + kStep + 1] & ~bit) | uint64_t(step >> 1) << shift;
    }
    // The step a cell other than the search's start was reached by.
    int32_t StepTo(int32_t x, int32_t y) const { return int32_t(Bit(x, y, kStep)) | int32_t(Bit(x, y, kStep + 1)) << 1; }

private:
    static constexpr int32_t kEdgeShift = 6;
    static constexpr int32_t kEdge = 1 << kEdgeShift;
    static constexpr int32_t kEdgeMask = kEdge - 1;

    // Cell x of row y is bit (x + 1) % 64 of the row's free word (x + 1) / 64; its road word and the
    // two words of the steps follow each free word, so that a cell's bits share a cache line.
    static constexpr size_t kRoad = 1, kStep = 2, kWordsPerColumn = 4;
    size_t Word(int32_t x, int32_t y) const
    {
        return (size_t(y + 1) * m_rowWords + size_t(uint32_t(x + 1) >> kEdgeShift)) * kWordsPerColumn;
    }
    static uint32_t Shift(int32_t x) { return uint32_t(x + 1) & kEdgeMask; }
    bool Bit(int32_t x, int32_t y, size_t kind) const { return m_words[Word(x, y) + kind] >> Shift(x) & 1u; }

    void LoadNeighbourBlocks(int32_t x, int32_t y);
    void Read(size_t block);

    const GridCellTest* m_test = nullptr;
    int32_t m_across = 0;
    int32_t m_down = 0;
    size_t m_rowWords = 0; // free words per row, border included
    size_t m_blocksAcross = 0;
    std::vector<uint64_t> m_words;
    std::vector<uint32_t> m_stamps; // per block the search that read it
    uint32_t m_search = 0;
};

} // namespace KGE
