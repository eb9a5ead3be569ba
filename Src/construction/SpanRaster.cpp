/*
 * Turns triangles and segments into one horizontal span of cells per row, which ForEachSpan then
 * hands out. AddTriangle sends its edges through WalkSegment, and the samples end in AddCell,
 * directly or by way of AddVertexCover. No rows exist until Resize has run, and cells outside them
 * are dropped. Spans stay until their rows are emptied, so a figure has to be walked before
 * AddTriangle draws the next one over the same rows.
 */
#include "Src/construction/SpanRaster.h"

#include <algorithm>
#include <cstdlib>

void SpanRaster::Resize(int32_t n)
{
    m_rows.assign(static_cast<size_t>(std::max(n, 0)), Span());
    m_firstRow = 0;
    m_lastRow = n - 1;
}

void SpanRaster::ResetRows(int32_t a, int32_t b)
{
    // Limited to the row count rather than to the last row, so that the last row is emptied too.
    a = std::clamp(a, 0, Rows());
    b = std::clamp(b, 0, Rows());
    for (int32_t row = a; row < b; ++row)
        m_rows[static_cast<size_t>(row)] = Span();
}

void SpanRaster::SetWalkRows(int32_t first, int32_t last)
{
    // A range wholly outside the rows ends with the first row past the last, so the walk visits
    // nothing.
    m_firstRow = std::max(first, 0);
    m_lastRow = std::min(last, Rows() - 1);
}

void SpanRaster::AddCell(int32_t cx, int32_t cy)
{
    if (cy < 0 || cy >= Rows())
        return;
    Span& span = m_rows[static_cast<size_t>(cy)];
    // On an empty row the first cell sets both ends: cells 5, 3 and 8 give 5 to 5, 3 to 5, then 3
    // to 8.
    if (span.xMin >= cx) {
        span.xMin = cx;
        if (span.xMax == -1)
            span.xMax = cx;
    } else if (span.xMax < cx) {
        span.xMax = cx;
    }
}

void SpanRaster::AddVertexCover(const KSL::Point& p)
{
    const int32_t s = m_cellSize;
    const int32_t cx = p.x / s, cy = p.y / s;
    const bool betweenX = p.x % s != 0, betweenY = p.y % s != 0;
    AddCell(cx, cy);
    if (betweenX)
        AddCell(cx + 1, cy);
    if (betweenY)
        AddCell(cx, cy + 1);
    if (betweenX && betweenY)
        AddCell(cx + 1, cy + 1);
}

template <class AddPoint>
void SpanRaster::WalkSegment(const KSL::Point& a, const KSL::Point& b, AddPoint add)
{
    if (a.x == b.x && a.y == b.y)
        return;
    const int32_t step = std::max(m_cellSize / 4, 1);
    const bool alongX = std::abs(int64_t{b.x} - a.x) >= std::abs(int64_t{b.y} - a.y);
    const KSL::Point& from = (alongX ? a.x <= b.x : a.y <= b.y) ? a : b;
    const KSL::Point& to = &from == &a ? b : a;
    const int64_t c0 = alongX ? from.x : from.y, c1 = alongX ? to.x : to.y;
    const int64_t o0 = alongX ? from.y : from.x, o1 = alongX ? to.y : to.x;
    for (int64_t c = c0; c < c1; c += step) {
        // From (0, 0) to (400, 100), c = 150 gives o = 100 * 150 / 400 = 37, rounded towards zero.
        const int32_t o = static_cast<int32_t>(o0 + (o1 - o0) * (c - c0) / (c1 - c0));
        add(alongX ? KSL::Point(static_cast<int32_t>(c), o) : KSL::Point(o, static_cast<int32_t>(c)));
    }
    add(b);
}

void SpanRaster::AddEdgeVertices(const KSL::Point& a, const KSL::Point& b)
{
    WalkSegment(a, b, [this](const KSL::Point& p) { AddVertexCover(p); });
}

void SpanRaster::AddEdgeCells(const KSL::Point& a, const KSL::Point& b)
{
    WalkSegment(a, b, [this](const KSL::Point& p) { AddCell(p.x / m_cellSize, p.y / m_cellSize); });
}

void SpanRaster::AddTriangle(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, bool vertexCover)
{
    const int32_t s = m_cellSize;
    const int32_t low = std::min({a.y, b.y, c.y}), high = std::max({a.y, b.y, c.y});
    // Rounded down here and up for the last row, for negative y as well: with cells of 200, y from
    // -250 to 450 gives first = -2 and last = 3 + 1.
    const int32_t first = low >= 0 ? low / s : -((-low + s - 1) / s);
    const int32_t last = (high >= 0 ? (high + s - 1) / s : -(-high / s)) + 1;
    // The walk reaches one row past the figure; that row is emptied too, so no earlier figure shows.
    ResetRows(first, last + 1);
    if (vertexCover) {
        AddEdgeVertices(a, b);
        AddEdgeVertices(a, c);
        AddEdgeVertices(b, c);
    } else {
        AddEdgeCells(a, b);
        AddEdgeCells(a, c);
        AddEdgeCells(b, c);
    }
    SetWalkRows(first, last);
}
