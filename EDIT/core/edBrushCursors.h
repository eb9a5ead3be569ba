#pragma once
// The footprints of the brushes on the ground: a field of ticks and crosses at the grid points
// inside the brush circle, each fading between an inner and an outer radius; and the overlays other
// editing tools draw: a line along the ground, a rectangle's outline, and a wireframe of a grid of
// heights. Heights come from the terrain's visible heights.
#include "EDIT/core/edEditorCanvas.h"
#include "KSL/math/crBox.h"

#include <cstdint>

namespace KGE {
class Terrain;
}

namespace EDIT {

struct BrushCursorStyle {
    uint32_t colour = 0xFFFFFFFF;
    bool tick = true;
    bool cross = true;
    float tickScale = 1.0f;
    float crossLift = 0.0f;
    float crossSize = 1.0f;
};

// Where and on what the drawing goes.
struct GroundCanvas {
    IEditorCanvas& canvas;
    const KGE::Terrain& terrain;
};

// Marks at the grid points (multiples of `step`) within `outer` of the centre. The step is raised
// to at least outer / 64, so a tiny step from the scripts cannot ask for millions of marks.
void DrawBrushCursor(const GroundCanvas& g, int32_t inner, const KSL::Point& centre, int32_t outer, int32_t step,
                     const BrushCursorStyle& style);
// One mark: a tick up from the ground and a cross, `intensity` (0..300) scaling both.
void DrawBrushMark(IEditorCanvas& canvas, const BrushCursorStyle& style, int32_t x, int32_t y, int32_t ground,
                   uint32_t intensity);

// The cursors of the brush types, centred on the cursor point.
void DrawTerrainTypeCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor);
void DrawSetHeightCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor, int32_t half);
void DrawChangeHeightCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor, int32_t half,
                            int32_t heightChange);
void DrawSmoothCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor);
void DrawDeleteCursor(const GroundCanvas& g, int32_t size, const KSL::Point& cursor);
void DrawPlaceObjectsCursor(const GroundCanvas& g, int32_t density, int32_t size, const KSL::Point& cursor);
void DrawPassabilityCursor(const GroundCanvas& g, int32_t half, const KSL::Point& cursor);
void DrawVertexPushMarks(const GroundCanvas& g, const KSL::Point& vertex, int32_t half, int32_t size);

// A line strip one unit above the ground, a vertex every 200 units or less.
void DrawTerrainLine(const GroundCanvas& g, const KSL::Point& from, const KSL::Point& to, uint32_t colour);
// The renderer's point marker on the ground at the cursor's x and y.
void DrawGroundMarker(const GroundCanvas& g, const KSL::Point& cursor);
void TerrainLineVertex(const GroundCanvas& g, const KSL::Point& point);
// The four sides of the box, in white.
void DrawTerrainRect(const GroundCanvas& g, const KSL::Box& box);
// A grid of `width` x `height` heights, turned by `angle` degrees and scaled about its centre on
// the ground, lifted by `offset`: through the ground in grey (grids under 200 a side only), then
// depth-tested in white.
void DrawHeightGridPreview(const GroundCanvas& g, int32_t width, const KSL::Point& centre, int32_t height,
                           int32_t angle, float scale, const uint16_t* heights, int32_t offset);
void DrawHeightGridLines(const GroundCanvas& g, int32_t width, const KSL::Point& centre, int32_t height, int32_t angle,
                         float scale, const uint16_t* heights, int32_t offset);

} // namespace EDIT
