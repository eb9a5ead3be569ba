/*
 * Answers whether grid cells are passable and of a wanted cost, from 64-bit rows copied block by
 * block out of the terrain's bit grids. Restart takes over the grids, class flags and costs and
 * forgets the rows; ReadBlock then fills a block on its first test, and GoodBits combines whole
 * rows to test up to 64 cells at once. A change of class or cost in the settings is seen only
 * after another Restart.
 */
#include "KGE/pf/grid/pfGridCellTest.h"

#include <algorithm>

namespace KGE {

namespace {

// Line `line` of a block's table entry as one word, bit k for column k: a uniform block's entry is
// 0 or 1, any other points at the block's words, two per line.
uint64_t BlockLine(uintptr_t entry, int32_t line)
{
    if (entry <= 1)
        return entry ? ~uint64_t(0) : 0;
    const auto* words = reinterpret_cast<const uint32_t*>(entry) + 2 * line;
    return uint64_t(words[0]) | uint64_t(words[1]) << 32;
}

} // namespace

GridCellTest::GridCellTest(const PathfindSettings& settings)
{
    Restart(settings);
}

void GridCellTest::Restart(const PathfindSettings& settings)
{
    m_land = settings.terrain->GetGrid(Terrain::kLandPassable);
    m_water = settings.terrain->GetGrid(Terrain::kWaterPassable);
    m_road = settings.terrain->GetGrid(Terrain::kRoad);
    m_across = settings.terrain->PassCellsAcross();
    m_down = settings.terrain->PassCellsDown();
    // Rounds up to whole blocks: 130 cells across give (130 + 63) / 64 = 3.
    m_blocksAcross = size_t((std::max(m_across, 0) + kEdgeMask) / kEdge);
    m_flags = settings.Class(settings.currentClass).passFlags & 3u;
    m_roadCost = settings.costTable[PathfindSettings::kRoadRow].hor;
    m_terrainCost = settings.costTable[PathfindSettings::kTerrainRow].hor;
    m_blockRows.assign(m_blocksAcross * size_t((std::max(m_down, 0) + kEdgeMask) / kEdge), -1);
    m_rows.clear();
}

GridCellTest::BlockEntries GridCellTest::EntriesOf(size_t block) const
{
    const uint32_t by = uint32_t(block / m_blocksAcross), bx = uint32_t(block % m_blocksAcross);
    auto entry = [&](const KSL::HierarchicalBitGrid64* grid) { return grid->BlockEntry(by * grid->BlocksPerRow() + bx); };
    // The entry 1 for a layer the class does not ask for reads as all ones, so the AND of land and
    // water leaves the other layer to decide alone.
    return BlockEntries{(m_flags & 1) ? entry(m_land) : 1, (m_flags & 2) ? entry(m_water) : 1, entry(m_road)};
}

int32_t GridCellTest::ReadBlock(size_t block) const
{
    const BlockEntries e = EntriesOf(block);
    // Rows are found by index because adding them can move the vector, which ends pointers and
    // references to earlier rows.
    const auto first = int32_t(m_rows.size());
    for (int32_t line = 0; line < kEdge; ++line)
        m_rows.push_back(Row{BlockLine(e.land, line) & BlockLine(e.water, line), BlockLine(e.road, line)});
    m_blockRows[block] = first;
    return first;
}

void GridCellTest::BlockLines(int32_t x, int32_t y, uint64_t (&passable)[kBlockLines],
                              uint64_t (&road)[kBlockLines]) const
{
    static_assert(kBlockLines == kEdge);
    const BlockEntries e = EntriesOf(size_t(y >> kEdgeShift) * m_blocksAcross + size_t(x >> kEdgeShift));
    for (int32_t line = 0; line < kEdge; ++line) {
        passable[line] = BlockLine(e.land, line) & BlockLine(e.water, line);
        road[line] = BlockLine(e.road, line);
    }
}

uint64_t GridCellTest::GoodBits(int32_t x0, int32_t y, int32_t count, int32_t cost) const
{
    const bool sameCosts = m_roadCost == m_terrainCost;
    // A cell off the grid counts as off the road, so it is good only for a class without flags,
    // and then only if the costs agree or the terrain cost is the one asked for.
    const uint64_t offGrid = m_flags == 0 && (sameCosts || m_terrainCost == cost) ? ~uint64_t(0) : 0;
    const uint64_t onRoad = sameCosts || m_roadCost == cost ? ~uint64_t(0) : 0;
    const uint64_t offRoad = sameCosts || m_terrainCost == cost ? ~uint64_t(0) : 0;
    // The low `n` bits (n up to 64).
    const auto low = [](int32_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; };
    if (y < 0 || y >= m_down)
        return offGrid & low(count);
    const auto good = [&](const Row& row) { return row.passable & ((row.road & onRoad) | (~row.road & offRoad)); };
    if (x0 >= 0 && x0 + count <= m_across) {
        // The common run on the grid lies in one block's line or across the edge into the next.
        const int32_t bit = x0 & kEdgeMask;
        // For x0 = 60 and count = 10, bit is 60: this row gives results 0 to 3, and the next
        // block's row, shifted left by 4, gives 4 to 9.
        uint64_t bits = good(RowAt(x0, y)) >> bit;
        if (bit + count > kEdge)
            bits |= good(RowAt(x0 - bit + kEdge, y)) << (kEdge - bit);
        return bits & low(count);
    }
    uint64_t bits = 0;
    for (int32_t k = 0; k < count;) {
        const int32_t x = x0 + k;
        if (x < 0 || x >= m_across) {
            const int32_t n = x < 0 ? std::min(count - k, -x) : count - k;
            bits |= (offGrid & low(n)) << k;
            k += n;
            continue;
        }
        const int32_t bit = x & kEdgeMask;
        // Each piece ends at the count, the block's edge or the grid's last column, whichever
        // comes first.
        const int32_t n = std::min({count - k, kEdge - bit, m_across - x});
        bits |= (good(RowAt(x, y)) >> bit & low(n)) << k;
        k += n;
    }
    return bits;
}

} // namespace KGE
