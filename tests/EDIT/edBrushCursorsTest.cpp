// The brush footprints and overlays as line lists handed to a recording canvas, and the editor's
// frame update choosing them by the brush type.
#include "EDIT/EditorFixture.h"

#include "EDIT/core/edBrushCursors.h"
#include "KGE/map/terrain/geTerrain.h"

#include <cmath>

namespace {

using namespace edtest;

struct Drawn {
    float x, y, z;
    uint32_t colour;
};

// Keeps what is drawn: the vertices of each primitive with the colour they were given in.
struct RecordingCanvas : EDIT::IEditorCanvas {
    std::vector<std::vector<Drawn>> primitives;
    std::vector<Primitive> kinds;
    std::vector<DepthTest> depthTests;
    std::vector<KSL::Point> markers;
    uint32_t colour = 0;
    bool open = false;

    void ResetState() override {}
    void Begin(Primitive primitive) override
    {
        EXPECT_FALSE(open);
        open = true;
        primitives.emplace_back();
        kinds.push_back(primitive);
    }
    void SetColor(uint32_t argb) override { colour = argb; }
    void Vertex(float x, float y, float z) override
    {
        ASSERT_TRUE(open);
        primitives.back().push_back({x, y, z, colour});
    }
    void End() override { open = false; }
    void SetDepthTest(DepthTest test) override { depthTests.push_back(test); }
    void SetDepthWrite(bool) override {}
    void DrawPointMarker(const KSL::Point& point) override { markers.push_back(point); }
};

class BrushCursorsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        std::fill_n(terrain->VisibleHeights(), terrain->HeightCount(), uint16_t(500));
        host.canvas = &canvas;
    }
    EDIT::GroundCanvas Ground() { return {canvas, *terrain}; }
    // The heights of the tick tops above the ground, one per mark.
    std::vector<float> TickHeights() const
    {
        std::vector<float> out;
        const auto& lines = canvas.primitives.back();
        for (size_t i = 0; i + 1 < lines.size(); i += 2)
            if (lines[i].x == lines[i + 1].x && lines[i].y == lines[i + 1].y)
                out.push_back(lines[i + 1].z - lines[i].z);
        return out;
    }

    RecordingCanvas canvas;
};

TEST_F(BrushCursorsTest, MarksFadeBetweenTheRadiiAndTheStepIsBounded)
{
    const EDIT::BrushCursorStyle tickOnly{0xFF00FF00, true, false, 1.0f, 0.0f, 1.0f};
    // Equal radii: every mark at full size. The grid points within 400 of the centre, the far
    // edges excluded: 11.
    EDIT::DrawBrushCursor(Ground(), 400, Point(1600, 1600, 0), 400, 200, tickOnly);
    ASSERT_EQ(TickHeights().size(), 11u);
    for (float h : TickHeights())
        EXPECT_FLOAT_EQ(h, 3.0f);
    EXPECT_EQ(canvas.primitives.back()[0].colour, 0xFF00FF00u);

    // Inner 0: the centre at full size, the rim near nothing.
    EDIT::DrawBrushCursor(Ground(), 0, Point(1600, 1600, 0), 400, 200, tickOnly);
    const std::vector<float> faded = TickHeights();
    EXPECT_FLOAT_EQ(*std::max_element(faded.begin(), faded.end()), 3.0f);
    EXPECT_FLOAT_EQ(*std::min_element(faded.begin(), faded.end()), 0.0f);
    // A radius of 100 or less draws every mark at full size.
    EDIT::DrawBrushCursor(Ground(), 0, Point(1600, 1600, 0), 100, 50, tickOnly);
    for (float h : TickHeights())
        EXPECT_FLOAT_EQ(h, 3.0f);

    // A step of 1 over a wide brush is raised to radius / 64: about pi * 64^2 marks, not 10^8.
    EDIT::DrawBrushCursor(Ground(), 3200, Point(6400, 6400, 0), 3200, 1, tickOnly);
    EXPECT_LT(TickHeights().size(), 20000u);
    EXPECT_GT(TickHeights().size(), 10000u);
}

TEST_F(BrushCursorsTest, TerrainLinesStepAlongTheGroundAndGridPreviewsCoarsen)
{
    EDIT::DrawTerrainLine(Ground(), Point(1000, 400, 0), Point(0, 400, 0), 0xFFFFFFFF);
    ASSERT_EQ(canvas.primitives.back().size(), 6u);
    EXPECT_FLOAT_EQ(canvas.primitives.back()[0].x, 0.0f); // from the end with the smaller x
    EXPECT_FLOAT_EQ(canvas.primitives.back()[5].x, 10.0f);
    EXPECT_FLOAT_EQ(canvas.primitives.back()[5].z, 5.01f);
    EXPECT_EQ(canvas.kinds.back(), EDIT::IEditorCanvas::kLineStrip);
    EDIT::DrawTerrainLine(Ground(), Point(700, 700, 0), Point(700, 700, 0), 0xFFFFFFFF);
    EXPECT_EQ(canvas.primitives.back().size(), 2u);
    EDIT::DrawTerrainRect(Ground(), KSL::Box(Point(0, 0, 0), Point(400, 400, 0)));
    EXPECT_EQ(canvas.primitives.size(), 6u);

    // 300 x 100: one pass only, with step 2.
    std::vector<uint16_t> heights(300 * 100, 0);
    canvas.primitives.clear();
    EDIT::DrawHeightGridPreview(Ground(), 300, Point(1600, 1600, 0), 100, 0, 0.01f, heights.data(), 0);
    ASSERT_EQ(canvas.primitives.size(), 1u);
    EXPECT_EQ(canvas.depthTests, std::vector{EDIT::IEditorCanvas::kDepthLessEqual});
    // 149 x 49 cells of 2 x 2 with two sides each, then the last column and row.
    EXPECT_EQ(canvas.primitives[0].size(), size_t(2 * (149 * 49 * 2 + 49 + 149)));
    EDIT::DrawHeightGridPreview(Ground(), 10, Point(1600, 1600, 0), 10, 30, 1.0f, heights.data(), 0);
    EXPECT_EQ(canvas.primitives.size(), 3u); // a small grid shows through the ground first
    EXPECT_EQ(canvas.primitives[1][0].colour, 0x909090u);
}

TEST_F(BrushCursorsTest, TheFrameUpdateDrawsTheCurrentBrushsCursorInsideTheMap)
{
    Activate("const.ebtTerrainChangeHeight", 400, 1000, -5);
    Mouse(MouseEvent::Pos, Point(1600, 1600, 0));
    editor->Update();
    ASSERT_EQ(canvas.primitives.size(), 1u);
    // A lowering brush lifts its crosses to the tops of the ticks.
    const auto& lines = canvas.primitives[0];
    float tickTop = 0, crossZ = 0;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        if (lines[i].x == 16.0f && lines[i].y == 16.0f && lines[i + 1].x == 16.0f)
            tickTop = lines[i + 1].z;
        else if (std::abs(lines[i].x + lines[i + 1].x - 32.0f) < 1e-3f && lines[i].y != lines[i + 1].y &&
                 std::abs(lines[i].y + lines[i + 1].y - 32.0f) < 1e-3f)
            crossZ = lines[i].z;
    EXPECT_FLOAT_EQ(tickTop, 5.0f + 9.0f);
    EXPECT_FLOAT_EQ(crossZ, tickTop);

    Activate("const.ebtAddWater");
    editor->Update();
    ASSERT_EQ(canvas.markers.size(), 1u);
    EXPECT_EQ(canvas.markers[0].z, 500); // on the ground, not at the cursor's missing height
    // Off the map: nothing.
    Mouse(MouseEvent::Pos, Point(-100, 1600, 0));
    editor->Update();
    EXPECT_EQ(canvas.markers.size(), 1u);

    // The vertex push cursor is drawn anywhere, centred on the picked point.
    Activate("const.ebtVertexPushHeight", 400);
    Mouse(MouseEvent::Pos, Point(1650, 1790, 0));
    editor->Update();
    ASSERT_EQ(canvas.primitives.size(), 2u);
    EXPECT_EQ(TickHeights().size(), 11u);
    const uint16_t was = HeightAt(8, 9);
    Run("editor.VertexPushHeight(100)"); // the point the cursor picked
    EXPECT_EQ(HeightAt(8, 9), was + 100);
    // Without a canvas the hover still picks.
    host.canvas = nullptr;
    Mouse(MouseEvent::Pos, Point(2390, 1610, 0));
    editor->Update();
    const uint16_t other = HeightAt(12, 8);
    Run("editor.VertexPushHeight(100)");
    EXPECT_EQ(HeightAt(12, 8), other + 100);
}

// The selection brush's frame step: its marker sits on the ground under the cursor, and during a
// rubber band the band's four sides follow the ground.
TEST_F(BrushCursorsTest, TheSelectionBrushMarksTheGroundAndOutlinesItsBand)
{
    Activate("const.ebtObjects");
    Mouse(MouseEvent::LButtonDown, Point(1000, 1000));
    Mouse(MouseEvent::Pos, Point(1400, 1800));
    editor->Update();
    ASSERT_EQ(canvas.markers.size(), 1u);
    EXPECT_EQ(canvas.markers[0], Point(1400, 1800, 500));
    ASSERT_EQ(canvas.primitives.size(), 4u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& side : canvas.primitives)
        for (const Drawn& v : side) {
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
            EXPECT_GT(v.z, 5.0f);
        }
    EXPECT_FLOAT_EQ(minX, 10.0f);
    EXPECT_FLOAT_EQ(maxX, 14.0f);
    EXPECT_FLOAT_EQ(minY, 10.0f);
    EXPECT_FLOAT_EQ(maxY, 18.0f);
    Mouse(MouseEvent::LButtonUp, Point(1400, 1800));
    canvas.primitives.clear();
    editor->Update();
    EXPECT_TRUE(canvas.primitives.empty());
    EXPECT_EQ(canvas.markers.size(), 2u);
}

} // namespace
