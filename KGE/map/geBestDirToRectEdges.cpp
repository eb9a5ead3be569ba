/*
 * Prepares a search from a start point to the edges of a rectangle. The constructor merges two
 * terrain grids into one bit mask, clears a one-cell ring around the clipped rectangle, then seeds
 * the queue with the start cell and sizes the per-target arrays.
 */
#include "KGE/map/geBestDirToRectEdges.h"

#include <cstddef>

namespace KGE {

BestDirToRectEdges::BestDirToRectEdges(const Terrain& terrain, const KSL::Point& start, const KSL::Box& rect,
                                       const std::vector<KSL::Point>& targets, int32_t weight, int32_t budget)
    : m_terrain(&terrain), m_weight(weight), m_budget(budget)
{
    if (const auto* water = terrain.GetGrid(Terrain::kWaterPassable))
        m_mask.Assign(*water);
    if (const auto* forced = terrain.GetGrid(Terrain::kForcedImpassable))
        m_mask.OrWith(*forced);

    KSL::Box cells = rect / kCell;
    int32_t w = terrain.PassCellsAcross(), h = terrain.PassCellsDown();
    // Clipping leaves one cell on each side for the ring: at width 100, cells 0 to 120 become 1 to
    // 98, with the ring at 0 and 99.
    m_x0 = cells.min.x > 1 ? cells.min.x : 1;
    m_x1 = w - 2 < cells.max.x ? w - 2 : cells.max.x;
    m_y0 = cells.min.y > 1 ? cells.min.y : 1;
    m_y1 = h - 2 < cells.max.y ? h - 2 : cells.max.y;
    for (int32_t x = m_x0 - 1; x <= m_x1 + 1; ++x) {
        ClearMaskCell(x, m_y0 - 1);
        ClearMaskCell(x, m_y1 + 1);
    }
    for (int32_t y = m_y0 - 1; y <= m_y1 + 1; ++y) {
        ClearMaskCell(m_x0 - 1, y);
        ClearMaskCell(m_x1 + 1, y);
    }

    m_queue.assign(static_cast<size_t>(w > 0 ? w : 0) * 5, 0);
    m_startCell = start / kCell;
    if (!m_queue.empty()) {
        // Row in the high half, column in the low: cell (3, 2) packs to 0x20003. The 0xffff keeps
        // a negative column from overwriting the row.
        m_queue[0] = static_cast<uint32_t>(m_startCell.y) << 16 | (static_cast<uint32_t>(m_startCell.x) & 0xffff);
        m_count = 1;
    }
    m_directions.reserve(targets.size());
    for (const KSL::Point& target : targets)
        m_directions.push_back(target - start);
    // Scores, results and directions share the target's index.
    m_bestScores.assign(targets.size(), kNoScore);
    m_results.assign(targets.size(), KSL::Point(0, 0, KSL::Point::NoHeight));
}

void BestDirToRectEdges::ClearMaskCell(int32_t x, int32_t y)
{
    // A rectangle beyond the terrain puts its ring outside the mask, where no cell exists to clear.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m_mask.Width() || static_cast<uint32_t>(y) >= m_mask.Height())
        return;
    m_mask.SetBit(static_cast<uint32_t>(y), static_cast<uint32_t>(x), false);
}

} // namespace KGE
