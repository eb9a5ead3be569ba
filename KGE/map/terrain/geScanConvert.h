#pragma once
// Scan conversion of triangles on square grid cells: for every cell row a triangle touches, the
// leftmost and rightmost cell columns it reaches with the heights there. Passability marks and
// flattened building footprints both walk triangles this way. Each converter owns its rows, so two
// callers never share a table; rows outside 0..kMaxRows-1 are dropped rather than written.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {

class ScanConverter {
public:
    // Exactly the rows of a 2049-point map at 50-unit cells.
    static constexpr int32_t kMaxRows = 8192;

    struct Row {
        int32_t minColumn = kMaxRows;
        int32_t minZ = 0;
        int32_t maxColumn = -1;
        int32_t maxZ = 0;
        bool IsEmpty() const { return maxColumn < 0; }
    };

    ScanConverter() : m_rows(kMaxRows) {}

    // Converts the triangle on cells of `cell` units; afterwards rows FirstRow()..LastRow() hold it.
    void Convert(const KSL::Point& p0, const KSL::Point& p1, const KSL::Point& p2, int32_t cell);

    int32_t FirstRow() const { return m_first; }
    int32_t LastRow() const { return m_last; }
    const Row& At(int32_t row) const { return m_rows[static_cast<size_t>(row)]; }

private:
    void Record(int32_t row, int32_t column, int32_t z);
    void Edge(const KSL::Point& a, const KSL::Point& b);

    std::vector<Row> m_rows;
    int32_t m_cell = 1;
    int32_t m_first = 0;
    int32_t m_last = -1;
};

} // namespace KGE
