// The smoothing, water and passability brushes, driven by strokes of the mouse and undone through
// the editor's script functions, where walkers pass coming back with the ground and the water.
#include "EDIT/EditorFixture.h"

#include "EDIT/terrain/edHeightBrushes.h"
#include "KGE/map/terrain/geTerrain.h"
#include "platform/sys/sysThread.h"

namespace {

using namespace edtest;

class TerrainBrushTest : public EditorTest {
protected:
    // A basin of ground 200 inside points 6..10 of ground 1000.
    void MakeBasin()
    {
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x) {
                const bool inside = x >= 6 && x <= 10 && y >= 6 && y <= 10;
                terrain->Heights()[y * 17 + x] = terrain->VisibleHeights()[y * 17 + x] = inside ? 200 : 1000;
            }
        std::fill_n(terrain->Water(), terrain->WaterCount(), uint16_t(0));
    }
    uint16_t WaterAt(int32_t x, int32_t y) const { return terrain->Water()[y * terrain->WaterPointsAcross() + x]; }
    // Where the ground lets walkers pass, cell by cell.
    std::vector<bool> LandPassable() const
    {
        std::vector<bool> cells;
        for (int32_t y = 0; y < terrain->PassCellsDown(); ++y)
            for (int32_t x = 0; x < terrain->PassCellsAcross(); ++x)
                cells.push_back(terrain->GetGrid(KGE::Terrain::kLandPassable)->Get(uint32_t(y), uint32_t(x)));
        return cells;
    }
    bool Forced(int grid, int32_t x, int32_t y) const
    {
        return terrain->GetGrid(grid)->Get(uint32_t(y / 50), uint32_t(x / 50));
    }
};

TEST_F(TerrainBrushTest, AddWaterFloodsToTheGroundAtTheCursorAndUndoRestoresOnlyTheWater)
{
    MakeBasin();
    Activate("const.ebtAddWater");
    const Snapshot before = Take();
    // Where walkers pass on the basin, worked out over the whole map.
    realm->InvalidateRect(KSL::Box({0, 0, Point::NoHeight}, {terrain->Width(), terrain->Height(), Point::NoHeight}),
                          KGE::asAll);
    const std::vector<bool> passable = LandPassable();
    Stroke({Point(1000, 1600, 0)}); // on the rim, ground 1000
    EXPECT_EQ(WaterAt(2, 2), 1000);
    const Snapshot after = Take();
    const std::vector<bool> flooded = LandPassable();
    EXPECT_EQ(after.heights, before.heights);
    EXPECT_NE(flooded, passable) << "the flood closes the basin to walkers";
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    EXPECT_EQ(LandPassable(), passable) << "undone, the basin is open again";
    Run("editor.Redo()");
    EXPECT_TRUE(Take() == after);
    EXPECT_EQ(LandPassable(), flooded);

    Activate("const.ebtRemoveWater");
    Stroke({Point(1600, 1600, 0)});
    EXPECT_EQ(WaterAt(2, 2), 0);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == after);
}

// A brush size beyond what a map can use is taken as the largest (the whole map from any point of
// it, the setting then reading so) and a negative one as 0: the largest raises every point of the
// map and is undone whole, a negative one only the points the stroke passes over.
TEST_F(TerrainBrushTest, BrushSizesOutsideTheirRangeAreTakenAtTheNearestEnd)
{
    const auto size = [] { return static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("EditorState.BrushSize"))->GetValue(); };
    Activate("const.ebtTerrainChangeHeight", INT32_MAX, 1000, 400);
    EXPECT_EQ(size(), EDIT::EditorState::kMaxBrushSize);
    const Snapshot before = Take();
    Stroke({Point(0, 0, 0), Point(200, 0, 0)});
    const Snapshot raised = Take();
    for (size_t i = 0; i < raised.heights.size(); ++i)
        ASSERT_GT(raised.heights[i], before.heights[i]) << "point " << i;
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);

    Activate("const.ebtTerrainChangeHeight", -600, 1000, 400);
    EXPECT_EQ(size(), 0);
    Stroke({Point(1600, 1600, 0), Point(1800, 1600, 0)});
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 17; ++x)
            if (y != 8 || x < 8 || x > 9)
                ASSERT_EQ(HeightAt(x, y), before.heights[size_t(y) * 17 + size_t(x)]) << x << ", " << y;
}

TEST_F(TerrainBrushTest, PassabilityPaintsTheChosenGridAndUndoRestoresBoth)
{
    Activate("const.ebtPassability", 400);
    EXPECT_EQ(Eval("select(1, editor.PassBrushGetProps()) == false and select(2, editor.PassBrushGetProps()) == false"),
              "true");
    Run("editor.PassBrushSetProps(true, false)");
    Stroke({Point(1600, 1600, 0), Point(2000, 1600, 0)});
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedPassable, 1600, 1900)); // beyond the half size
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedImpassable, 1800, 1600));
    Run("editor.Undo()");
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));
    Run("editor.Redo()");
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));

    // Erasing the impassable grid leaves the passable one alone.
    terrain->GetGrid(KGE::Terrain::kForcedImpassable)->SetBit(32, 32, true);
    Run("editor.PassBrushSetProps(false, true)");
    EXPECT_EQ(Eval("select(2, editor.PassBrushGetProps())"), "true");
    Stroke({Point(1600, 1600, 0)});
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedImpassable, 1600, 1600));
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1600, 1600));
    Run("editor.Undo()");
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedImpassable, 1600, 1600));
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1600, 1600));
}

class ShapeBrushTest : public TerrainBrushTest {
protected:
    // Heights from a function of the point, in both height maps.
    template <class F>
    void Shape(F height)
    {
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x)
                terrain->Heights()[y * 17 + x] = terrain->VisibleHeights()[y * 17 + x] = uint16_t(height(x, y));
    }
    uint16_t VisibleAt(int32_t x, int32_t y) const { return terrain->VisibleHeights()[size_t(y) * 17 + size_t(x)]; }
};

TEST_F(ShapeBrushTest, ARampIsPreviewedWhileDraggedLaidOnReleaseAndUndone)
{
    Shape([](int32_t x, int32_t) { return x <= 4 ? 1000 : x >= 12 ? 3000 : 2000; });
    Activate("const.ebtTerrainRamp", 200);
    const Snapshot before = Take();
    Mouse(MouseEvent::LButtonDown, Point(800, 1600, 0));
    Mouse(MouseEvent::Pos, Point(2400, 1600, 0));
    EXPECT_EQ(Take().heights, before.heights); // only the visible heights show the ramp
    EXPECT_EQ(VisibleAt(6, 8), 1500);
    Mouse(MouseEvent::LButtonUp, Point(3000, 1600, 0)); // the release does not move the end
    EXPECT_EQ(HeightAt(6, 8), 1500);
    EXPECT_EQ(HeightAt(10, 8), 2500);
    EXPECT_EQ(HeightAt(6, 5), 2000);  // outside the band
    EXPECT_EQ(HeightAt(14, 8), 3000); // beyond the end
    EXPECT_EQ(Take().heights, Take().visible);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);

    // A click without a drag has no direction and lays nothing.
    Stroke({Point(1600, 1600, 0)});
    EXPECT_TRUE(Take() == before);
}

TEST_F(ShapeBrushTest, APathFollowsTheGroundUnderItsCentreLineInPiecesOfFiveHundredUnits)
{
    Shape([](int32_t, int32_t y) { return 1000 + 200 * y; });
    Activate("const.ebtTerrainMakePath", 400);
    const Snapshot before = Take();
    Stroke({Point(400, 1600, 0), Point(800, 1600, 0)}); // shorter than a piece
    EXPECT_TRUE(Take() == before);

    Stroke({Point(400, 1600, 0), Point(1000, 1600, 0), Point(2800, 1600, 0)});
    EXPECT_EQ(HeightAt(5, 7), 2600); // within the inner radius: the ground under the line
    EXPECT_EQ(HeightAt(12, 9), 2600);
    EXPECT_EQ(HeightAt(5, 6), 2200); // at the outer radius: untouched
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
}

TEST_F(ShapeBrushTest, AVertexPushFollowsTheMouseRowsAndScriptsPushTheLastPickedPoint)
{
    Shape([](int32_t, int32_t) { return 1000; });
    Activate("const.ebtVertexPushHeight", 400, 1000);
    const Snapshot before = Take();
    Mouse(MouseEvent::LButtonDown, Point(1700, 1600, 0), 300); // halfway: the earlier corner
    Mouse(MouseEvent::Pos, Point(1700, 1600, 0), 200);
    EXPECT_EQ(HeightAt(8, 8), 1100);
    EXPECT_EQ(HeightAt(9, 8), 1100);                   // within the inner radius
    EXPECT_EQ(HeightAt(10, 8), 1000);                  // at the outer radius
    Mouse(MouseEvent::Pos, Point(1700, 1600, 0), 300); // back to the start row
    EXPECT_TRUE(Take() == before);
    Mouse(MouseEvent::Pos, Point(1700, 1600, 0), 250);
    Mouse(MouseEvent::LButtonUp, Point(1700, 1600, 0), 250);
    EXPECT_EQ(HeightAt(8, 8), 1050);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);

    Run("editor.VertexPushHeight(-100)");
    EXPECT_EQ(HeightAt(8, 8), 900);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    // Pushes to the ends of the script's number range stop at the heights' ends.
    Run("editor.VertexPushHeight(2147483647)");
    EXPECT_EQ(HeightAt(8, 8), 64999);
    Run("editor.Undo() editor.VertexPushHeight(-2147483647 - 1)");
    EXPECT_EQ(HeightAt(8, 8), 0);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    // The frame's cursor off the terrain keeps the picked point: the script pushes it still.
    host.onTerrain = false;
    Mouse(MouseEvent::Pos);
    editor->Update();
    Run("editor.VertexPushHeight(-100)");
    EXPECT_EQ(HeightAt(8, 8), 900);
    Run("editor.Undo()");
    host.onTerrain = true;

    Activate("const.ebtTerrainSetHeight");
    Run("editor.VertexPushHeight(-100)"); // another brush: nothing
    EXPECT_TRUE(Take() == before);
}

class SmoothBrushTest : public TerrainBrushTest {
protected:
    void SetUp() override
    {
        TerrainBrushTest::SetUp();
        host.hasCamera = true;
        host.eye = Point(1600, 1600, 5000);
        host.ahead = Point(1600, 2600, Point::NoHeight);
        Activate("const.ebtTerrainSmoothHeight", 600, 1000);
    }
    void SetHeight(int32_t x, int32_t y, uint16_t h)
    {
        terrain->Heights()[y * 17 + x] = terrain->VisibleHeights()[y * 17 + x] = h;
    }
    void Flat(uint16_t h)
    {
        std::fill_n(terrain->Heights(), terrain->HeightCount(), h);
        std::fill_n(terrain->VisibleHeights(), terrain->HeightCount(), h);
        std::fill_n(terrain->Water(), terrain->WaterCount(), uint16_t(0));
    }
};

TEST_F(SmoothBrushTest, APeakIsPulledTowardsItsSurroundingsAndUndoneExactly)
{
    Flat(1000);
    SetHeight(8, 8, 5000);
    const Snapshot before = Take();
    Stroke({Point(1600, 1600, 0), Point(1700, 1600, 0)});
    EXPECT_LT(HeightAt(8, 8), 5000);
    EXPECT_GT(HeightAt(8, 8), 1000);
    EXPECT_GT(HeightAt(9, 8), 1000);
    EXPECT_EQ(HeightAt(0, 0), 1000);
    const Snapshot after = Take();
    EXPECT_EQ(after.heights, after.visible);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    Run("editor.Redo()");
    EXPECT_TRUE(Take() == after);
}

TEST_F(SmoothBrushTest, TheKernelNeverReachesAcrossTheMapEdgeAndNoCameraChangesNothing)
{
    // With rows wrapping, the high last column would leak into the first one.
    Flat(1000);
    for (int32_t y = 0; y < 17; ++y)
        SetHeight(16, y, 30000);
    Stroke({Point(0, 1600, 0), Point(0, 2000, 0)});
    for (int32_t y = 0; y < 17; ++y)
        EXPECT_NEAR(HeightAt(0, y), 1000, 1) << y; // the weights' sum is rounded

    host.hasCamera = false;
    SetHeight(8, 8, 5000);
    const Snapshot before = Take();
    Stroke({Point(1600, 1600, 0)});
    EXPECT_TRUE(Take() == before);
}

TEST_F(SmoothBrushTest, ShiftSparesThePointsNearWater)
{
    Flat(1000);
    SetHeight(8, 8, 5000);
    SetHeight(2, 2, 500);
    terrain->Water()[0] = 1200; // the water point at the origin floods the pit
    KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
    KSL::Terminal::QueueKbdEvent(KSL::Terminal::KbdEvent::KeyDown, 160, 0, false);
    KSL::Terminal::DispatchInput();
    Stroke({Point(400, 400, 0), Point(1600, 1600, 0)});
    KSL::Terminal::QueueKbdEvent(KSL::Terminal::KbdEvent::KeyUp, 160, 0, false);
    KSL::Terminal::DispatchInput();
    EXPECT_EQ(HeightAt(2, 2), 500);
    EXPECT_LT(HeightAt(8, 8), 5000);
}

TEST(SmoothingViewRect, BoundsFollowTheCameraWithoutOverflow)
{
    struct Case {
        Point eye, ahead;
        EDIT::ViewRect expected;
    };
    const Case cases[] = {
        {Point(0, 0, 5000), Point(0, 1000, 0), {-209, -157, 105, 157}},
        // A high camera: r * r no longer fits 32 bits.
        {Point(100000, 100000, 70000), Point(100000, 101000, 0), {-969, -602, 1235, 1602}},
    };
    for (const Case& c : cases) {
        const EDIT::ViewRect r = EDIT::SmoothingViewRect(c.eye, c.ahead);
        EXPECT_EQ(r.x0, c.expected.x0);
        EXPECT_EQ(r.y0, c.expected.y0);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.y1, c.expected.y1);
    }
    EXPECT_FLOAT_EQ(EDIT::SmoothKernel(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(EDIT::SmoothKernel(1, 1), 0.60653f);
    EXPECT_FLOAT_EQ(EDIT::SmoothKernel(-3, 3), 0.01111f);
}

} // namespace

namespace {

// Every brush that reshapes the ground, and the undo of its stroke, makes the objects standing on
// that ground take its new height (their cached ground height is dropped); an object that keeps a
// height of its own is left alone.
TEST_F(ShapeBrushTest, ReshapedGroundRefreshesTheObjectsStandingOnIt)
{
    const struct {
        const char* brush;
        int32_t change;
    } brushes[] = {{"const.ebtTerrainChangeHeight", 300}, {"const.ebtTerrainSetHeight", 0},
                   {"const.ebtTerrainSmoothHeight", 0},   {"const.ebtTerrainMakePath", 0},
                   {"const.ebtTerrainRamp", 0}};
    Shape([](int32_t x, int32_t y) { return 1000 + 100 * x + 50 * y; });
    KGE::GameObject* standing = Place("Scripted", Point(1600, 1600));
    KGE::GameObject* hovering = Place("Scripted", Point(1700, 1600, 5000));
    for (const auto& b : brushes) {
        Activate(b.brush, 400, 1000, b.change);
        standing->flags &= ~KGE::kGofPositionChanged;
        hovering->flags &= ~KGE::kGofPositionChanged;
        Stroke({Point(800, 1600, 0), Point(1600, 1600, 0), Point(2400, 1700, 0)});
        EXPECT_TRUE(standing->flags & KGE::kGofPositionChanged) << b.brush;
        EXPECT_FALSE(hovering->flags & KGE::kGofPositionChanged) << b.brush;
        standing->flags &= ~KGE::kGofPositionChanged;
        Run("editor.Undo()");
        EXPECT_TRUE(standing->flags & KGE::kGofPositionChanged) << b.brush << " undone";
    }
}

} // namespace
