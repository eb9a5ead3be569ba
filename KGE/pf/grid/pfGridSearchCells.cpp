#include "KGE/pf/grid/pfGridSearchCells.h"

#include <algorithm>

namespace KGE {

void GridSearchCells::Restart(const GridCellTest& test, int32_t across, int32_t down)
{
    m_test = &test;
    if (across != m_across || down != m_down) {
        m_across = std::max(across, 0);
        m_down = std::max(down, 0);
        m_rowWords = size_t(m_across >> kEdgeShift) + 2;
        m_blocksAcross = size_t((m_across + kEdgeMask) >> kEdgeShift);
        m_words.assign(kWordsPerColumn * m_rowWords * (size_t(m_down) + 2), 0);
        m_stamps.assign(m_blocksAcross * size_t((m_down + kEdgeMask) >> kEdgeShift), 0);
        m_search = 0;
    }
    if (++m_search == 0) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_search = 1;
    }
}

void GridSearchCells::LoadNeighbourBlocks(int32_t x, int32_t y)
{
    for (const auto& step : kSteps) {
        const int32_t nx = x + step[0], ny = y + step[1];
        if (nx >= 0 && ny >= 0 && nx < m_across && ny < m_down)
            Load(nx, ny);
    }
}

void GridSearchCells::Read(size_t block)
{
    m_stamps[block] = m_search;
    const int32_t x0 = int32_t(block % m_blocksAcross) << kEdgeShift;
    const int32_t y0 = int32_t(block / m_blocksAcross) << kEdgeShift;
    // The block's cells past the grid's edge stay off the map, as the border does.
    const int32_t columns = std::min(kEdge, m_across - x0);
    const uint64_t onGrid = columns == kEdge ? ~uint64_t(0) : (uint64_t(1) << columns) - 1;
    const int32_t y1 = std::min(y0 + kEdge, m_down);
    uint64_t passable[kEdge], road[kEdge];
    m_test->BlockLines(x0, y0, passable, road);
    for (int32_t y = y0; y < y1; ++y) {
        const uint64_t bits[2] = {passable[y - y0] & onGrid, road[y - y0] & onGrid};
        // Column k of the block is bit k + 1 of the first word and, for the last column, bit 0 of
        // the next: the bits around it belong to the neighbouring blocks.
        const size_t word = Word(x0, y);
        for (size_t kind = 0; kind < 2; ++kind) {
            uint64_t& low = m_words[word + kind];
            uint64_t& high = m_words[word + kWordsPerColumn + kind];
            low = (low & 1u) | bits[kind] << 1;
            high = (high & ~uint64_t(1)) | bits[kind] >> 63;
        }
    }
}

} // namespace KGE
