// Debug renderables: the delayed shapes' frame hand-over and runs, the script-fed lists, and the
// value graphs.
#include "EngineFixture.h"
#include "SceneRealm.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/SampleShaders.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/overlays/krValueGraphs.h"
#include "KR/world/picking/krCursorState.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/gfx/gfxNullBackend.h"

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the debug shapes against the null backend's trace, so a test compares lines of text instead
// of pixels. The script-fed lists outlive a single test, which is why they are emptied at both
// ends.
class DebugDrawing : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        CopySampleShaders();
        // The cast is unchecked: the fixture relies on EngineTest having started the engine on the
        // null backend.
        backend = static_cast<plat::GfxNullBackend*>(&KR::s_pDevice->Backend());
        KR::DbgClearVectors();
    }
    void TearDown() override
    {
        // Undone in the reverse order of the set-up: lists and realm go while the engine still
        // runs, and the file system goes after the engine that may still read from it.
        KR::DbgClearVectors();
        realm.reset();
        EngineTest::TearDown();
        KSL::FS::Shutdown();
    }
    std::vector<std::string> Draws()
    {
        // Keeps the trace lines that begin with "Draw" and cuts them before " start", so the
        // expectations do not depend on buffer positions. Clearing the trace makes each call
        // return only what was drawn since the last one; a call whose result is dropped serves as
        // a reset.
        std::vector<std::string> draws;
        for (const std::string& line : backend->trace)
            if (line.rfind("Draw", 0) == 0)
                draws.push_back(line.substr(0, line.find(" start")));
        backend->trace.clear();
        return draws;
    }

    plat::GfxNullBackend* backend = nullptr;
    // Filled only by the test that needs a terrain; while it is empty the ground counts as height
    // 0.
    std::optional<krtest::CurrentRealm> realm;
};

class ValueGraphs : public ::testing::Test {
protected:
    // Graphs are found by name and outlive the test, and creating a name that is in use is
    // refused, so leftovers would break the next test.
    void TearDown() override { KR::DeleteAllValueGraphs(); }
};

// Two opposite corners, x, y, z each. A box has 12 edges and so draws 12 lines.
const float kBox[6] = {0, 0, 0, 1, 1, 1};

} // namespace

TEST_F(DebugDrawing, RenderThreadShapesLastTheirFrameAndOtherThreadsShapesTheNext)
{
    KR::DelayedRenderer& delayed = KR::DelayedRenderer::Get();
    // A shape from another thread can wait one frame and then show for one, so two frame ends are
    // needed to flush whatever was queued earlier.
    delayed.EndFrame();
    delayed.EndFrame();
    delayed.AddBox(kBox, 0xFFFFFFFFu);
    // Joined at once, so the box is certainly queued before the checks; only the thread it came
    // from makes it wait for the next frame.
    std::thread([&] { delayed.AddBox(kBox, 0xFF00FF00u); }).join();
    ASSERT_EQ(delayed.GetCurrentShapes().size(), 1u);
    EXPECT_EQ(delayed.GetCurrentShapes()[0].colour, 0xFFFFFFFFu);
    delayed.EndFrame();
    ASSERT_EQ(delayed.GetCurrentShapes().size(), 1u);
    EXPECT_EQ(delayed.GetCurrentShapes()[0].colour, 0xFF00FF00u);
    delayed.EndFrame();
    EXPECT_TRUE(delayed.GetCurrentShapes().empty());
}

TEST_F(DebugDrawing, EqualShapesInARowShareALineList)
{
    KR::DelayedRenderer& delayed = KR::DelayedRenderer::Get();
    const float sphere[4] = {0, 0, 0, 1};
    struct Case {
        std::vector<int> kinds;
        std::vector<std::string> draws;
    } cases[] = {
        {{0, 0, 0}, {"Draw memory lines prims=36"}},
        {{0, 0, 1, 0}, {"Draw memory lines prims=24", "Draw memory lines prims=360", "Draw memory lines prims=12"}},
    };
    for (const Case& c : cases) {
        delayed.EndFrame();
        delayed.EndFrame();
        for (int kind : c.kinds)
            kind == 0 ? delayed.AddBox(kBox, 0xFFFFFFFFu) : delayed.AddSphere(sphere);
        Draws();
        delayed.Render();
        EXPECT_EQ(Draws(), c.draws);
    }
}

// The terrain cursor's marker, drawn by the game render hook's debug view of picking: a wire sphere
// (360 lines) on the ground under the cursor, none while the cursor is off the window.
TEST_F(DebugDrawing, TheCursorMarkerIsAWireSphereOnTheGroundUnderTheCursor)
{
    KR::CursorState cursor;
    for (const KSL::Point& at : {KSL::Point(1000, 2000, 300), KSL::Point(KR::CursorState::kOffScreen,
                                                                          KR::CursorState::kOffScreen,
                                                                          KR::CursorState::kOffScreen)}) {
        // The expectation hangs on the height alone: 300 gives one sphere, NoHeight gives no draw.
        cursor.cursorPoint = at;
        Draws();
        KR::DrawCursorMarker(cursor);
        const std::vector<std::string> expected =
            at.z == KSL::Point::NoHeight ? std::vector<std::string>{}
                                         : std::vector<std::string>{"Draw memory lines prims=360"};
        EXPECT_EQ(Draws(), expected) << at.z;
    }
}

TEST_F(DebugDrawing, SplineStepFollowsItsLength)
{
    // A strip of n vertices holds n - 1 lines, so 2047 means 2048 vertices and 4095 means 4096:
    // the longer spline is cut twice as finely. The 5 lines of the arrow come in every case.
    struct Case {
        int32_t length;
        std::vector<std::string> draws;
    } cases[] = {
        {200, {"Draw memory lines prims=5"}}, // one vertex at the start, then the arrow to the end
        {300000, {"Draw memory linestrip prims=2047", "Draw memory lines prims=5"}},
        {1000000, {"Draw memory linestrip prims=4095", "Draw memory lines prims=5"}},
    };
    for (const Case& c : cases) {
        // The control points lie evenly on the x axis, so the curve is straight and its length is
        // the case's number. The thirds are rounded down: 200 gives 66 and 133.
        const KSL::Point points[4] = {{0, 0, 0}, {c.length / 3, 0, 0}, {2 * c.length / 3, 0, 0}, {c.length, 0, 0}};
        KR::DbgClearVectors();
        KR::DbgAddSplineVector(points, 0xFFFFFFFFu);
        Draws();
        KR::DbgSplineVectorsRenderable::Get().Render();
        EXPECT_EQ(Draws(), c.draws) << c.length;
    }
}

TEST_F(DebugDrawing, PointsWithoutHeightTakeTheTerrainAndRectanglesItsHighestCorner)
{
    KR::DbgAddVector({100, 100}, {0, 0, 100}, 0xFFFFFFFFu);
    EXPECT_EQ(KR::DbgVectorsRenderable::Get().GetCount(), 1u) << "without a terrain the ground is at 0";

    // Ground from 120 at (0, 0), 80 at (100, 0), 300 at (0, 100) and 0 at (100, 100), bilinear.
    realm.emplace();
    (*realm)->height = [](const KSL::Point& p) {
        // The corner at (100, 100) has height 0 and so needs no term. At (50, 0) the sum is (120 *
        // 50 * 100 + 80 * 50 * 100) / 10000 = 100.
        const int32_t u = p.x, v = p.y;
        return (120 * (100 - u) * (100 - v) + 80 * u * (100 - v) + 300 * (100 - u) * v) / 10000;
    };
    KR::DbgAddTerrainRect(KSL::Box({0, 0}, {100, 100}), 0xFFFFFFFFu);
    const auto rects = KR::DbgTerrainRectRenderable::Get().GetRects();
    ASSERT_EQ(rects.size(), 1u);
    // Both corners of the stored box take the highest of 120, 80, 300 and 0, so the rectangle lies
    // flat and above the ground at its corners.
    EXPECT_EQ(rects[0].min.z, 300);
    EXPECT_EQ(rects[0].max.z, 300);

    // Only the third point brings a height. The ground there would be 80 * 100 * 50 / 10000 = 40,
    // so finding 7 later shows that a given height is left alone.
    const KSL::Point points[4] = {{0, 0}, {50, 0}, {100, 50, 7}, {100, 100}};
    KR::DbgAddSplineVector(points, 0xFFFFFFFFu);
    const auto splines = KR::DbgSplineVectorsRenderable::Get().GetSplines();
    ASSERT_EQ(splines.size(), 1u);
    EXPECT_EQ(splines[0].points[0].z, 120);
    EXPECT_EQ(splines[0].points[1].z, 100) << "half way between 120 and 80";
    EXPECT_EQ(splines[0].points[2].z, 7);
    EXPECT_EQ(splines[0].points[3].z, 0);

    KR::DbgClearVectors();
    EXPECT_EQ(KR::DbgVectorsRenderable::Get().GetCount(), 0u);
    EXPECT_TRUE(KR::DbgTerrainRectRenderable::Get().GetRects().empty());
    EXPECT_TRUE(KR::DbgSplineVectorsRenderable::Get().GetSplines().empty());
}

TEST_F(ValueGraphs, NewGraphsStackBelowTheLowestAndDeletionsCloseTheGap)
{
    EXPECT_TRUE(KR::CreateValueGraph(KSL::StrID("a")));
    EXPECT_FALSE(KR::CreateValueGraph(KSL::StrID("a")));
    EXPECT_TRUE(KR::CreateValueGraph(KSL::StrID("b")));
    EXPECT_TRUE(KR::CreateValueGraph(KSL::StrID("c")));
    const KR::ValueGraph* b = KR::FindValueGraph(KSL::StrID("b"));
    ASSERT_NE(b, nullptr);
    // Graphs stack in steps of 160, a height of 150 and a gap of 10: "a" stands at 150, "b" at 310
    // and "c" at 470.
    EXPECT_EQ(b->x, 50);
    EXPECT_EQ(b->y, 310);
    EXPECT_EQ(b->count, 600);
    EXPECT_EQ(b->height, 150);
    // The pointer `b` must not be used from here on. "c" moves up from 470 into the freed place at
    // 310.
    KR::DeleteValueGraph(KSL::StrID("b"));
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("c"))->y, 310);
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("a"))->y, 150);

    // Two graphs placed over each other settle: one stays on top, the other goes below it.
    KR::SetGraphWindow(KSL::StrID("c"), 50, 150, 600, 150);
    // None of these calls names "a" or "c", yet by their end the two must stand apart again, at
    // 150 and 150 + 150 + 10 = 310.
    KR::DeleteValueGraph(KSL::StrID("missing"));
    KR::CreateValueGraph(KSL::StrID("d"));
    KR::DeleteValueGraph(KSL::StrID("d"));
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("a"))->y, 150);
    EXPECT_EQ(KR::FindValueGraph(KSL::StrID("c"))->y, 310);
}

TEST_F(ValueGraphs, ValuesRingAndAWindowOfAnotherWidthEmptiesThem)
{
    const KSL::StrID name("ring");
    KR::CreateValueGraph(name);
    KR::SetGraphWindow(name, 0, 0, 4, 10);
    for (int i = 1; i <= 6; ++i)
        KR::PushGraphValue(name, float(i));
    const KR::ValueGraph* graph = KR::FindValueGraph(name);
    // Six values in four slots: 5 and 6 overwrite 1 and 2 in slots 0 and 1, and the next write
    // goes to 6 - 4 = 2. The array is in slot order, not in order of age.
    EXPECT_EQ(graph->writeIndex, 2);
    const float expected[4] = {5, 6, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(graph->values[size_t(i)], expected[i]);
    KR::SetGraphWindow(name, 10, 10, 4, 20);
    EXPECT_EQ(graph->values[0], 5.0f) << "the same width keeps the values";
    KR::SetGraphWindow(name, 10, 10, 5, 20);
    // An empty slot holds NaN, which equals nothing, itself included, so it has to be tested with
    // isnan.
    EXPECT_TRUE(std::isnan(graph->values[0]));
    KR::SetGraphWindow(name, 10, 10, 0, 20);
    KR::PushGraphValue(name, 1.0f);
    EXPECT_EQ(graph->writeIndex, 0) << "a graph without values keeps nothing";
}
