#include "KGE/map/queries/geBestDirToRectEdges.h"

#include "KGE/map/queries/geWideLength.h"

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
    // Only a start on the grid or just beside it has a neighbour to enter; one farther out would not
    // survive the packing of its cell into 16 bits an axis, and could come back as a cell on the map.
    const bool reaches = m_startCell.x >= -1 && m_startCell.x <= w && m_startCell.y >= -1 && m_startCell.y <= h;
    if (!m_queue.empty() && reaches) {
        m_queue[0] = static_cast<uint32_t>(m_startCell.y) << 16 | (static_cast<uint32_t>(m_startCell.x) & 0xffff);
        m_count = 1;
    }
    m_directions.reserve(targets.size());
    for (const KSL::Point& target : targets) {
        const bool height = target.HasHeight() && start.HasHeight();
        m_directions.push_back({int64_t(target.x) - start.x, int64_t(target.y) - start.y,
                                height ? int64_t(target.z) - start.z : 0, height});
    }
    m_bestScores.assign(targets.size(), kNoScore);
    m_results.assign(targets.size(), KSL::Point(0, 0, KSL::Point::NoHeight));
}

bool BestDirToRectEdges::Process()
{
    const uint32_t capacity = static_cast<uint32_t>(m_queue.size());
    for (int32_t examined = 0; m_count > 0 && examined < m_budget; ++examined) {
        const uint32_t cell = m_queue[m_head];
        // Both halves are signed: a start in the row just off the map's near side is row -1, and
        // read unsigned it came back as row 65535, far from the map, scored and never left.
        const int32_t x = static_cast<int16_t>(cell & 0xffff), y = static_cast<int16_t>(cell >> 16);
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
    const int64_t vx = int64_t(x) - m_startCell.x, vy = int64_t(y) - m_startCell.y;
    const int64_t steps = std::abs(vx) + std::abs(vy);
    // A start on the edge itself has come no way round at all.
    const int64_t detour = steps == 0 ? 0 : (m_depth - steps) * 100 / steps;
    const int64_t edgeLength = LengthOfSquare(KSL::SquareOf(vx) + KSL::SquareOf(vy));
    for (size_t i = 0; i < m_directions.size(); ++i) {
        const Direction& s = m_directions[i];
        // The lengths as the foundation takes them (3D for a target with a height), their product
        // and the dot product in 64 bits: in 32 they wrapped for targets far off.
        const int64_t lengths =
            LengthOfSquare(KSL::SquareOf(s.x) + KSL::SquareOf(s.y) + (s.height ? KSL::SquareOf(s.z) : 0)) * edgeLength;
        if (lengths == 0)
            continue;
        const float cosine = static_cast<float>(s.x * vx + s.y * vy) / static_cast<float>(lengths);
        const float angle = cosine <= -1  ? 3.14159265f
                            : cosine >= 1 ? 0.0f
                                          : 1.57079633f - std::atan(cosine / std::sqrt(1 - cosine * cosine));
        const int64_t score = static_cast<int32_t>(angle * 180 / 3.14159265f) + m_weight * detour / 100;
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
