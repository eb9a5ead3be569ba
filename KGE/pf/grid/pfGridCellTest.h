#pragma once
// The cell tests of the grid search and of its line traces: the same answers as the settings'
// IsCellPassable and CellCost for the class and cost table the last UpdateCostTable set. A search
// and its smoothing test the same few blocks of the terrain again and again, so each 64 x 64 block
// is read from the terrain's bit grids once, on its first test, into one row of passable and one
// of road bits per line; a test then reads one row.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace KGE {

class GridCellTest {
public:
    explicit GridCellTest(const PathfindSettings& settings);
    // Starts again for the settings' class and costs as they stand now, forgetting every block read,
    // in the storage of the blocks read before: a search of many blocks reads them into memory it
    // already has.
    void Restart(const PathfindSettings& settings);

    bool Passable(int32_t x, int32_t y) const
    {
        if (!Inside(x, y))
            return m_flags == 0;
        return RowAt(x, y).passable >> (x & kEdgeMask) & 1u;
    }
    // Cells off the grid are off the road grid too.
    int32_t Cost(int32_t x, int32_t y) const
    {
        if (!Inside(x, y))
            return m_terrainCost;
        return (RowAt(x, y).road >> (x & kEdgeMask) & 1u) ? m_roadCost : m_terrainCost;
    }
    // Passable and, where road and terrain cost differ, of the given cost.
    bool Good(int32_t x, int32_t y, int32_t cost) const
    {
        if (!Inside(x, y))
            return m_flags == 0 && (m_roadCost == m_terrainCost || m_terrainCost == cost);
        const Row& row = RowAt(x, y);
        const uint32_t bit = uint32_t(x & kEdgeMask);
        if (!(row.passable >> bit & 1u))
            return false;
        return m_roadCost == m_terrainCost || ((row.road >> bit & 1u) ? m_roadCost : m_terrainCost) == cost;
    }

    // The passable and road bits of every line of the block that holds (x, y), a cell on the grid,
    // bit k of line j for the block's column k and line j, read from the terrain's grids without
    // keeping them: for a reader that keeps the block in a form of its own.
    static constexpr int32_t kBlockLines = 64;
    void BlockLines(int32_t x, int32_t y, uint64_t (&passable)[kBlockLines], uint64_t (&road)[kBlockLines]) const;
    int32_t RoadCost() const { return m_roadCost; }
    int32_t TerrainCost() const { return m_terrainCost; }

    // Good(x0 + k, y, cost) as bit k, for the `count` cells (at most 64) from x0 on along a line: a
    // row of cells at the price of one test or two.
    uint64_t GoodBits(int32_t x0, int32_t y, int32_t count, int32_t cost) const;

    class Walk;

private:
    static constexpr int32_t kEdge = int32_t(KSL::HierarchicalBitGrid64::kBlockEdge);
    static constexpr int32_t kEdgeMask = kEdge - 1;
    static constexpr int32_t kEdgeShift = 6;
    static_assert(kEdge == 1 << kEdgeShift, "one row of a block is one 64-bit word");

    struct Row {
        uint64_t passable;
        uint64_t road;
    };

    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_across && y < m_down; }
    const Row& RowAt(int32_t x, int32_t y) const
    {
        const size_t block = size_t(y >> kEdgeShift) * m_blocksAcross + size_t(x >> kEdgeShift);
        int32_t first = m_blockRows[block];
        if (first < 0)
            first = ReadBlock(block);
        return m_rows[size_t(first) + size_t(y & kEdgeMask)];
    }
    // Reads a block's rows from the bit grids; returns the index of its first row.
    int32_t ReadBlock(size_t block) const;
    // The bit grids' table entries of a block: land, water (each 1, all passable, where the class
    // does not ask for it) and road.
    struct BlockEntries {
        uintptr_t land, water, road;
    };
    BlockEntries EntriesOf(size_t block) const;

    const KSL::HierarchicalBitGrid64* m_land;
    const KSL::HierarchicalBitGrid64* m_water;
    const KSL::HierarchicalBitGrid64* m_road;
    int32_t m_across;
    int32_t m_down;
    size_t m_blocksAcross;
    uint32_t m_flags;
    int32_t m_roadCost;
    int32_t m_terrainCost;
    // Per block the index of its first row in m_rows, or -1 until it is read.
    mutable std::vector<int32_t> m_blockRows;
    mutable std::vector<Row> m_rows;
};

// Good() for the cells of one line walk, which steps from cell to neighbouring cell: the rows of the
// block it is in are kept, so that a step inside the block reads its row without looking the block
// up. A walk must not outlive a test of its grid by another user, which may move the rows.
class GridCellTest::Walk {
public:
    Walk(const GridCellTest& test, int32_t cost)
        : m_test(test),
          m_cost(cost),
          m_onRoad(test.m_roadCost == test.m_terrainCost || test.m_roadCost == cost ? ~uint64_t(0) : 0),
          m_offRoad(test.m_roadCost == test.m_terrainCost || test.m_terrainCost == cost ? ~uint64_t(0) : 0)
    {}

    bool Good(int32_t x, int32_t y)
    {
        if ((x >> kEdgeShift) != m_blockX || (y >> kEdgeShift) != m_blockY)
            return Enter(x, y);
        const Row& row = m_rows[y & kEdgeMask];
        return (row.passable & ((row.road & m_onRoad) | (~row.road & m_offRoad))) >> (x & kEdgeMask) & 1u;
    }

private:
    // Keeps the block of (x, y) when it lies whole on the grid; the cells of other blocks are
    // tested one by one.
    bool Enter(int32_t x, int32_t y)
    {
        const int32_t blockX = x >> kEdgeShift, blockY = y >> kEdgeShift;
        if (blockX < 0 || blockY < 0 || (blockX + 1) * kEdge > m_test.m_across ||
            (blockY + 1) * kEdge > m_test.m_down) {
            m_blockX = m_blockY = INT32_MIN;
            return m_test.Good(x, y, m_cost);
        }
        m_rows = &m_test.RowAt(x, y) - (y & kEdgeMask);
        m_blockX = blockX;
        m_blockY = blockY;
        return Good(x, y);
    }

    const GridCellTest& m_test;
    const int32_t m_cost;
    const uint64_t m_onRoad, m_offRoad; // all ones where cells on, off the road are of the cost
    int32_t m_blockX = INT32_MIN, m_blockY = INT32_MIN;
    const Row* m_rows = nullptr;
};

} // namespace KGE
