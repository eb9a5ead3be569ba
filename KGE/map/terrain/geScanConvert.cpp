/*
 * Turns a triangle into the span of columns it reaches in each cell row, with the height at both
 * ends. Convert sets the row range and empties those rows, then walks the three edges, which widen
 * the spans through Record. Record drops rows outside that range, so it must be set before the
 * first edge.
 */
#include "KGE/map/terrain/geScanConvert.h"

#include <algorithm>

namespace KGE {

void ScanConverter::Convert(const KSL::Point& p0, const KSL::Point& p1, const KSL::Point& p2, int32_t cell)
{
    m_cell = cell;
    const int64_t top = std::min({p0.y, p1.y, p2.y}) / cell;
    // Rounded up, so the last row can stay empty: y 130 in 50-unit cells gives row 3, though 130
    // lies in row 2.
    const int64_t bottom = (int64_t(std::max({p0.y, p1.y, p2.y})) + cell - 1) / cell;
    m_first = static_cast<int32_t>(std::clamp<int64_t>(top, 0, kMaxRows - 1));
    m_last = static_cast<int32_t>(std::clamp<int64_t>(bottom, 0, kMaxRows - 1));
    for (int32_t row = m_first; row <= m_last; ++row)
        m_rows[static_cast<size_t>(row)] = Row();
    Edge(p0, p1);
    Edge(p0, p2);
    Edge(p1, p2);
}

void ScanConverter::Record(int32_t row, int32_t column, int32_t z)
{
    if (row < m_first || row > m_last)
        return;
    Row& r = m_rows[static_cast<size_t>(row)];
    if (column <= r.minColumn) {
        const bool empty = r.IsEmpty();
        r.minColumn = column;
        r.minZ = z;
        if (empty) {
            r.maxColumn = column;
            r.maxZ = z;
        }
    } else if (column > r.maxColumn) {
        r.maxColumn = column;
        r.maxZ = z;
    }
}

void ScanConverter::Edge(const KSL::Point& a, const KSL::Point& b)
{
    const int32_t rowA = a.y / m_cell, rowB = b.y / m_cell;
    Record(rowA, a.x / m_cell, a.z);
    if (rowA != rowB) {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = int64_t(b.z) - a.z;
        const int32_t step = rowB > rowA ? 1 : -1;
        for (int32_t row = rowA; row != rowB; row += step) {
            // The boundary between this row and the next one towards b.
            const int64_t yb = int64_t(step > 0 ? row + 1 : row) * m_cell;
            const auto x = static_cast<int32_t>(a.x + (yb - a.y) * dx / dy);
            const auto z = static_cast<int32_t>(a.z + (yb - a.y) * dz / dy);
            // The crossing belongs to both rows: with 50-unit cells an edge from (0, 0) to (100,
            // 100) crosses y 50 at x 50, so column 1 goes into rows 0 and 1.
            Record(row, x / m_cell, z);
            Record(row + step, x / m_cell, z);
        }
    }
    Record(rowB, b.x / m_cell, b.z);
}

} // namespace KGE
