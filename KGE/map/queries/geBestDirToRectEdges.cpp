#include "KGE/map/queries/geBestDirToRectEdges.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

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
        m_queue[0] = static_cast<uint32_t>(m_startCell.y) << 16 | (static_cast<uint32_t>(m_startCell.x) & 0xffff);
        m_count = 1;
    }
    m_directions.reserve(targets.size());
    for (const KSL::Point& target : targets)
        m_directions.push_back(target - start);
    m_bestScores.assign(targets.size(), kNoScore);
    m_results.assign(targets.size(), KSL::Point(0, 0, KSL::Point::NoHeight));
}

bool BestDirToRectEdges::Process()
{
    const uint32_t capacity = static_cast<uint32_t>(m_queue.size());
    for (int32_t examined = 0; m_count > 0 && examined < m_budget; ++examined) {
        const uint32_t cell = m_queue[m_head];
        const int32_t x = static_cast<int16_t>(cell & 0xffff), y = static_cast<int32_t>(cell >> 16);
        if (x == m_x0 || x == m_x1 || y == m_y0 || y == m_y1)
            ScoreEdgeCell(x, y);
        m_head = (m_head + 1) % capacity;
        --m_count;
        Enqueue(x + 1, y);
        Enqueue(x - 1, y);
        Enqueue(x, y + 1);
        Enqueue(x, y - 1);
        if (--m_levelCount < 1) {
            ++m_depth;
            m_levelCount = static_cast<int32_t>(m_count);
        }
    }
    return m_count == 0;
}

void BestDirToRectEdges::ScoreEdgeCell(int32_t x, int32_t y)
{
    const KSL::Point v(x - m_startCell.x, y - m_startCell.y);
    const int32_t steps = std::abs(v.x) + std::abs(v.y);
    // A start on the edge itself has come no way round at all.
    const int32_t detour = steps == 0 ? 0 : (m_depth - steps) * 100 / steps;
    for (size_t i = 0; i < m_directions.size(); ++i) {
        const KSL::Point& s = m_directions[i];
        const int32_t lengths = s.Len() * v.Len();
        if (lengths == 0)
            continue;
        const float cosine = static_cast<float>(s.x * v.x + s.y * v.y) / static_cast<float>(lengths);
        const float angle = cosine <= -1  ? 3.14159265f
                            : cosine >= 1 ? 0.0f
                                          : 1.57079633f - std::atan(cosine / std::sqrt(1 - cosine * cosine));
        const int32_t score = static_cast<int32_t>(angle * 180 / 3.14159265f) + m_weight * detour / 100;
        if (score < m_bestScores[i]) {
            m_bestScores[i] = score;
            m_results[i] = KSL::Point(x * kCell, y * kCell);
        }
    }
}

void BestDirToRectEdges::Enqueue(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m_mask.Width() || static_cast<uint32_t>(y) >= m_mask.Height() ||
        !m_mask.Get(static_cast<uint32_t>(y), static_cast<uint32_t>(x)) || m_count >= m_queue.size())
        return;
    m_queue[(m_head + m_count) % m_queue.size()] = static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xffff);
    ++m_count;
    m_mask.SetBit(static_cast<uint32_t>(y), static_cast<uint32_t>(x), false);
}

void BestDirToRectEdges::ClearMaskCell(int32_t x, int32_t y)
{
    // A rectangle beyond the terrain puts its ring outside the mask, where no cell exists to clear.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m_mask.Width() || static_cast<uint32_t>(y) >= m_mask.Height())
        return;
    m_mask.SetBit(static_cast<uint32_t>(y), static_cast<uint32_t>(x), false);
}

} // namespace KGE
