#pragma once
// A scanline rasteriser: one span of cells per row, filled between its least and greatest cell, so
// that convex figures drawn by their edges come out filled. Cells are cellSize world units wide.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

class SpanRaster {
public:
    struct Span {
        int32_t xMin = kEmptyRow;
        int32_t xMax = -1;
    };
    static constexpr int32_t kEmptyRow = 0x7fffffff;

    explicit SpanRaster(int32_t cellSize) : m_cellSize(cellSize) {}

    int32_t Rows() const { return static_cast<int32_t>(m_rows.size()); }
    // n empty rows; the walk covers them all.
    void Resize(int32_t n);
    // Empties rows a up to but excluding b (both limited to the rows there are).
    void ResetRows(int32_t a, int32_t b);
    // The rows the next walk visits (limited to the rows there are).
    void SetWalkRows(int32_t first, int32_t last);

    void AddCell(int32_t cx, int32_t cy);
    // The height vertices at the corners of the cell holding p (only p's own when it lies on one).
    void AddVertexCover(const KSL::Point& p);
    // Vertices covering the segment, sampled every quarter cell along its longer axis.
    void AddEdgeVertices(const KSL::Point& a, const KSL::Point& b);
    // The cells the segment passes, sampled the same way.
    void AddEdgeCells(const KSL::Point& a, const KSL::Point& b);
    // Empties the triangle's rows, draws its three edges (by vertex cover or by cells) and narrows
    // the walk to its rows.
    void AddTriangle(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, bool vertexCover);

    // Calls visit(row, xMin, xMax) for every non-empty row of the walk range, in order; visit
    // returns false to stop.
    template <class Visit>
    void ForEachSpan(Visit&& visit)
    {
        for (int32_t row = m_firstRow; row <= m_lastRow && row < Rows(); ++row) {
            const Span& span = m_rows[static_cast<size_t>(row)];
            if (span.xMin != kEmptyRow && !visit(row, span.xMin, span.xMax))
                return;
        }
    }

private:
    template <class AddPoint>
    void WalkSegment(const KSL::Point& a, const KSL::Point& b, AddPoint add);

    int32_t m_cellSize;
    std::vector<Span> m_rows;
    int32_t m_firstRow = 0;
    int32_t m_lastRow = -1;
};
