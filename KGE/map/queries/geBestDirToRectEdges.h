#pragma once
#include <cstdint>
#include <vector>

#include "KGE/map/terrain/geTerrain.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crHierarchicalBitGrid.h"

namespace KGE {

// The incremental search for the best direction from a start point to the edges of a rectangle,
// as the scripts create it: its open-cell mask, queue and per-target records come from the terrain
// current at creation; each Process call then takes a bounded number of breadth-first steps.
class BestDirToRectEdges {
public:
    static constexpr int32_t kCell = 50;
    static constexpr int64_t kNoScore = 0x7fffffff;

    // A target seen from the start, exact: across the coordinate range it needs 33 bits an axis.
    struct Direction {
        int64_t x = 0, y = 0, z = 0;
        bool height = false;
        bool operator==(const Direction&) const = default;
    };

    BestDirToRectEdges(const Terrain& terrain, const KSL::Point& start, const KSL::Box& rect,
                       const std::vector<KSL::Point>& targets, int32_t weight, int32_t budget);

    // Examines at most the budget of cells; true when the queue is empty (the search is over).
    bool Process();

    // The terrain current at creation; the search must not outlive it.
    const Terrain& GetTerrain() const { return *m_terrain; }
    // A set cell may still be entered: the water-passable cells and the forced-impassable ones,
    // with the ring around the cell rectangle cleared so that the search cannot leave it.
    const KSL::HierarchicalBitGrid64& Mask() const { return m_mask; }
    // Cells packed as y << 16 | (x & 0xffff); capacity 5 x the terrain's width in cells.
    const std::vector<uint32_t>& Queue() const { return m_queue; }
    uint32_t QueueHead() const { return m_head; }
    uint32_t QueueCount() const { return m_count; }
    // The cell rectangle, clamped one cell inside the terrain.
    int32_t X0() const { return m_x0; }
    int32_t X1() const { return m_x1; }
    int32_t Y0() const { return m_y0; }
    int32_t Y1() const { return m_y1; }
    const KSL::Point& StartCell() const { return m_startCell; }
    // Each target made relative to the start point.
    const std::vector<Direction>& Directions() const { return m_directions; }
    // Scores are summed in 64 bits: a large weight times the detour passed the 32-bit range.
    const std::vector<int64_t>& BestScores() const { return m_bestScores; }
    const std::vector<KSL::Point>& Results() const { return m_results; }
    int32_t Weight() const { return m_weight; }
    int32_t Budget() const { return m_budget; }
    int32_t Depth() const { return m_depth; }
    int32_t LevelCount() const { return m_levelCount; }

private:
    void ClearMaskCell(int32_t x, int32_t y);
    void ScoreEdgeCell(int32_t x, int32_t y);
    void Enqueue(int32_t x, int32_t y);

    const Terrain* m_terrain;
    KSL::HierarchicalBitGrid64 m_mask;
    std::vector<uint32_t> m_queue;
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    int32_t m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    KSL::Point m_startCell;
    std::vector<Direction> m_directions;
    std::vector<int64_t> m_bestScores;
    std::vector<KSL::Point> m_results;
    int32_t m_weight;
    int32_t m_budget;
    int32_t m_depth = 0;
    int32_t m_levelCount = 1;
};

} // namespace KGE
