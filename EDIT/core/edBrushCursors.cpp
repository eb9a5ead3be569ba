/*
 * Draws the editor's ground overlays on an editor canvas, in world coordinates multiplied by
 * kRender. The brush cursor functions only pick radii, a step and a style for DrawBrushCursor,
 * which walks a square of grid points, keeps those inside the outer circle and passes each with an
 * intensity to DrawBrushMark. DrawTerrainLine samples the ground along a line, and DrawTerrainRect
 * uses it for its sides. DrawBrushMark, TerrainLineVertex and DrawHeightGridLines only add
 * vertices, so they need a Begin before them and an End after.
 */
#include "EDIT/core/edBrushCursors.h"

#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace EDIT {

namespace {

constexpr float kRender = 0.01f;

int32_t VisibleHeight(const KGE::Terrain& terrain, int32_t x, int32_t y)
{
    return int32_t(terrain.InterpolateGrid(KSL::Point(x, y, KSL::Point::NoHeight), KGE::Terrain::kHeightCell,
                                           terrain.VisibleHeights(), terrain.PointsAcross(), terrain.PointsDown()));
}

// The first multiple of the step at or after the lower edge, 0 when that edge is below 1.
int64_t FirstLine(int64_t low, int64_t step)
{
    // The division rounds down, so low 250 with step 200 starts at 200; DrawBrushCursor's distance
    // test drops points that lie before the circle.
    return low >= 1 ? step * (low / step) : 0;
}

void Line(IEditorCanvas& c, float x0, float y0, float z0, float x1, float y1, float z1)
{
    c.Vertex(x0, y0, z0);
    c.Vertex(x1, y1, z1);
}

} // namespace

void DrawBrushMark(IEditorCanvas& canvas, const BrushCursorStyle& style, int32_t x, int32_t y, int32_t ground,
                   uint32_t intensity)
{
    canvas.SetColor(style.colour);
    const float fx = float(x) * kRender, fy = float(y) * kRender;
    if (style.tick)
        Line(canvas, fx, fy, float(ground) * kRender, fx, fy,
             float(ground + int32_t(style.tickScale * float(intensity))) * kRender);
    if (style.cross) {
        // The half width is already in canvas units and does not shrink with intensity: crossSize
        // 5 gives 1.0, or 100 world units to each side.
        const float c = style.crossSize * 0.2f;
        // crossLift is a fraction of the tick's height: 0 puts the cross on the ground, 1 at the
        // tick's tip.
        const float z = float(ground + int32_t(style.crossLift * style.tickScale * float(intensity))) * kRender;
        Line(canvas, fx - c, fy - c, z, fx + c, fy + c, z);
        Line(canvas, fx + c, fy - c, z, fx - c, fy + c, z);
    }
}

void DrawBrushCursor(const GroundCanvas& g, int32_t inner, const KSL::Point& centre, int32_t outer, int32_t step,
                     const BrushCursorStyle& style)
{
    const int64_t s = std::max<int64_t>({int64_t(step), 1, int64_t(outer) / 64});
    const int64_t cx = centre.x, cy = centre.y, r = outer;
    const uint64_t outer2 = uint64_t(r * r), inner2 = uint64_t(int64_t(inner) * inner);
    g.canvas.ResetState();
    g.canvas.Begin(IEditorCanvas::kLineList);
    for (int64_t y = FirstLine(cy - r, s); y < cy + r; y += s)
        for (int64_t x = FirstLine(cx - r, s); x < cx + r; x += s) {
            const uint64_t d2 = uint64_t((x - cx) * (x - cx) + (y - cy) * (y - cy));
            if (d2 > outer2)
                continue;
            // Full strength up to the inner radius, then a fall with the squared distance to 0 at
            // the outer one. With outer 1000 and inner 500, a point 800 away gets (1000000 -
            // 640000) * 300 / 1000000 = 108. An outer radius of 100 or less does not fade.
            const uint32_t intensity =
                d2 > inner2 && outer > 100 ? uint32_t((outer2 - d2) * 300 / std::max<uint64_t>(outer2, 1)) : 300;
            DrawBrushMark(g.canvas, style, int32_t(x), int32_t(y), VisibleHeight(g.terrain, int32_t(x), int32_t(y)),
                          intensity);
        }
    g.canvas.End();
}

void DrawTerrainTypeCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor)
{
    DrawBrushCursor(g, size, cursor, size, 200, {0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f});
}

void DrawSetHeightCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor, int32_t half)
{
    DrawBrushCursor(g, half, cursor, size, 200, {0xFFFFFFFF, true, true, 1.0f, 1.0f, 5.0f});
}

// A lowering brush shows its crosses at the top of the ticks, a raising one on the ground.
void DrawChangeHeightCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor, int32_t half,
                            int32_t heightChange)
{
    DrawBrushCursor(g, half, cursor, size, 200, {0xFFFFFFFF, true, true, 3.0f, heightChange < 0 ? 1.0f : 0.0f, 3.0f});
}

void DrawSmoothCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor)
{
    // The crosses float 0.3 * 300 = 90 units up, and size 10 makes each arm reach 200 units in x
    // and y, the centre of the next diagonal mark at this step.
    DrawBrushCursor(g, size, cursor, size, 200, {0xFFFFFFFF, false, true, 1.0f, 0.3f, 10.0f});
}

void DrawDeleteCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor)
{
    DrawBrushCursor(g, size, cursor, size, 100, {0xFFFF0000, false, true, 1.0f, 0.3f, 1.0f});
}

void DrawPlaceObjectsCursor(const GroundCanvas& g, int32_t density, int32_t size, const KSL::Point& cursor)
{
    // density is the spacing in world units, so a larger value draws fewer crosses.
    DrawBrushCursor(g, size, cursor, size, density, {0xFFFFFFFF, false, true, 1.0f, 0.1f, 1.0f});
}

void DrawPassabilityCursor(const GroundCanvas& g, int32_t half, const KSL::Point& cursor)
{
    DrawBrushCursor(g, half, cursor, half, 50, {0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f});
}

void DrawVertexPushMarks(const GroundCanvas& g, const KSL::Point& vertex, int32_t half, int32_t size)
{
    DrawBrushCursor(g, half, vertex, size, 200, {0xFFFFFFFF, true, true, 3.0f, 0.0f, 3.0f});
}

void DrawGroundMarker(const GroundCanvas& g, const KSL::Point& cursor)
{
    g.canvas.DrawPointMarker(KSL::Point(cursor.x, cursor.y, VisibleHeight(g.terrain, cursor.x, cursor.y)));
}

void TerrainLineVertex(const GroundCanvas& g, const KSL::Point& point)
{
    g.canvas.Vertex(float(point.x) * kRender, float(point.y) * kRender,
                    float(VisibleHeight(g.terrain, point.x, point.y) + 1) * kRender);
}

void DrawTerrainLine(const GroundCanvas& g, const KSL::Point& from, const KSL::Point& to, uint32_t colour)
{
    // Ordering the ends by x, then y, keeps both loops below stepping upwards whichever way the
    // caller gave them.
    const bool fromFirst = from.x < to.x || (from.x == to.x && from.y <= to.y);
    const KSL::Point a = fromFirst ? from : to, b = fromFirst ? to : from;
    const int64_t n =
        std::max<int64_t>(1, int64_t(std::ceil(std::sqrt(double(KSL::Point::Dist2DSquared(a, b))) / 200.0)));
    g.canvas.ResetState();
    g.canvas.Begin(IEditorCanvas::kLineStrip);
    g.canvas.SetColor(colour);
    // A strip needs two vertices, and the loops would give just one here.
    if (a.x == b.x && a.y == b.y) {
        TerrainLineVertex(g, a);
        TerrainLineVertex(g, b);
    } else if (a.x == b.x) {
        const int64_t step = std::max<int64_t>(1, (int64_t(b.y) - a.y) / n);
        for (int64_t y = a.y;; y += step) {
            const int64_t at = std::min<int64_t>(y, b.y);
            TerrainLineVertex(g, KSL::Point(a.x, int32_t(at), KSL::Point::NoHeight));
            if (at == b.y)
                break;
        }
    } else {
        // The minimum of 1 keeps the loop moving when the division gives 0. Clamping to b ends the
        // strip exactly there: 0, 180, up to 900, then 901.
        const int64_t step = std::max<int64_t>(1, (int64_t(b.x) - a.x) / n);
        // Line equation y = x * slope + offset; a.x and b.x differ in this branch. Ends (100, 50)
        // and (300, 250) give slope 1 and offset -50.
        const double slope = (double(a.y) - b.y) / (double(a.x) - b.x);
        const double offset = (double(a.x) * b.y - double(b.x) * a.y) / (double(a.x) - b.x);
        for (int64_t x = a.x;; x += step) {
            const int64_t at = std::min<int64_t>(x, b.x);
            TerrainLineVertex(g, KSL::Point(int32_t(at), int32_t(double(at) * slope + offset), KSL::Point::NoHeight));
            if (at == b.x)
                break;
        }
    }
    g.canvas.End();
}

void DrawTerrainRect(const GroundCanvas& g, const KSL::Box& box)
{
    const KSL::Point a(box.min.x, box.min.y, 0), b(box.max.x, box.min.y, 0), c(box.min.x, box.max.y, 0),
        d(box.max.x, box.max.y, 0);
    DrawTerrainLine(g, a, b, 0xFFFFFFFF);
    DrawTerrainLine(g, a, c, 0xFFFFFFFF);
    DrawTerrainLine(g, b, d, 0xFFFFFFFF);
    DrawTerrainLine(g, c, d, 0xFFFFFFFF);
}

void DrawHeightGridLines(const GroundCanvas& g, int32_t width, const KSL::Point& centre, int32_t height, int32_t angle,
                         float scale, const uint16_t* heights, int32_t offset)
{
    if (width < 2 || height < 2 || !heights)
        return;
    // Thins large grids: a longer side of 199 draws each cell, 200 to 399 every second one, 400
    // every third.
    const int32_t f = std::max(height, width) / 200 + 1;
    const int32_t rows = height - height % f, columns = width - width % f;
    const double a = double(angle) * std::numbers::pi / 180.0, cosA = std::cos(a), sinA = std::sin(a);
    const auto vertex = [&](int32_t t, int32_t m) {
        const double lx = (double(t) - double(columns - 1) / 2) * scale * 200;
        const double ly = (double(m) - double(rows - 1) / 2) * scale * 200;
        const int32_t x = int32_t(lx * cosA - ly * sinA + centre.x), y = int32_t(lx * sinA + ly * cosA + centre.y);
        // Heights stack on the visible ground and are cut off at 0. Rows in heights are width
        // apart, not columns, because the array is not thinned.
        const double z = std::max(0.0, double(offset) + VisibleHeight(g.terrain, x, y) +
                                           double(heights[size_t(t) + size_t(m) * size_t(width)]) * scale);
        g.canvas.Vertex(float(x) * kRender, float(y) * kRender, float(z) * kRender);
    };
    const auto segment = [&](int32_t t0, int32_t m0, int32_t t1, int32_t m1) {
        vertex(t0, m0);
        vertex(t1, m1);
    };
    // Each cell draws two of its edges; the two loops after it close the far sides. A 3 x 3 grid
    // gives 8 + 2 + 2 = 12 segments.
    for (int32_t m = 0; m < rows - f; m += f)
        for (int32_t t = 0; t < columns - f; t += f) {
            segment(t, m, t + f, m);
            segment(t, m, t, m + f);
        }
    for (int32_t m = 0; m < rows - f; m += f)
        segment(columns - f, m, columns - f, m + f);
    for (int32_t t = 0; t < columns - f; t += f)
        segment(t, rows - f, t + f, rows - f);
}

void DrawHeightGridPreview(const GroundCanvas& g, int32_t width, const KSL::Point& centre, int32_t height,
                           int32_t angle, float scale, const uint16_t* heights, int32_t offset)
{
    const auto pass = [&](uint32_t colour, IEditorCanvas::DepthTest test) {
        g.canvas.Begin(IEditorCanvas::kLineList);
        g.canvas.ResetState();
        g.canvas.SetColor(colour);
        g.canvas.SetDepthTest(test);
        DrawHeightGridLines(g, width, centre, height, angle, scale, heights, offset);
        g.canvas.End();
    };
    if (width < 200 && height < 200)
        pass(0x909090, IEditorCanvas::kDepthAlways);
    // White goes last so that it covers the grey where the wireframe is in front of the ground.
    pass(0xFFFFFF, IEditorCanvas::kDepthLessEqual);
}

} // namespace EDIT
