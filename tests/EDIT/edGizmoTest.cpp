// The move and scale gizmos driven as the game drives them: a press whose mouse ray meets a handle
// grabs it, moves of the ray drag the selection, and the stroke is undone through the editor's
// script functions; the scripts' own gizmo functions; the meshes and hit tests they are made of.
#include "EDIT/EditorFixture.h"

#include "EDIT/gizmos/edGizmoGeometry.h"
#include "KGE/obj/objects/objGameObject.h"
#include "support/LogCapture.h"

#include <cmath>

namespace {

using namespace edtest;
using EDIT::GizmoVec;

TEST(GizmoGeometry, MeshesAndHitTestsHaveTheirShapes)
{
    EDIT::GizmoVertexList list;
    const struct {
        int slices;
        size_t vertices;
    } tubes[] = {{10, 22}, {3, 10}, {4, 10}};
    for (const auto& t : tubes) {
        EDIT::GizmoBuildTube({0, 0, 0}, 1, 1, {0, 0, 4}, t.slices, list);
        EXPECT_EQ(list.size(), t.vertices) << t.slices;
        for (const GizmoVec& v : list)
            EXPECT_NEAR(std::hypot(v.x, v.y), 1.0f, 1e-5f);
    }
    EDIT::GizmoBuildCone({0, 0, 0}, 0.5f, {1, 0, 0}, 8, list);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_FLOAT_EQ(list[0].x, 1.0f);
    EXPECT_NEAR(list[9].y * list[9].y + list[9].z * list[9].z, 0.25f, 1e-5f);

    EDIT::GizmoBuildPyramid(1.0f, list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_NEAR(list[3].z, 2.64681f, 1e-4f);
    EXPECT_NEAR(list[1].z, 0.0f, 1e-5f);

    // A ray straight down meets a triangle under it, misses one beside it; a fan of two vertices
    // holds only a degenerate triangle.
    const GizmoVec triangle[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    GizmoVec hit;
    EXPECT_TRUE(EDIT::GizmoHitTriangle(triangle, hit, {0.5f, 0.5f, 5}, {0, 0, -1}, 1.0f));
    EXPECT_FLOAT_EQ(hit.z, 0.0f);
    EXPECT_FALSE(EDIT::GizmoHitTriangle(triangle, hit, {1.1f, 1.1f, 5}, {0, 0, -1}, 1.0f));
    EXPECT_TRUE(EDIT::GizmoHitTriangle(triangle, hit, {1.1f, 1.1f, 5}, {0, 0, -1}, 1.4f)); // enlarged
    EXPECT_FALSE(EDIT::GizmoHitFan(hit, {0, 0, 5}, {0, 0, -1}, {}, {{0, 0, 0}, {1, 0, 0}}, true));
    EXPECT_TRUE(EDIT::GizmoHitSphere({{0, 0, 0}, 1}, {5, 0, 0}, {5, 0.5f, 3}, {0, 0, -1}));
    EXPECT_FALSE(EDIT::GizmoHitSphere({{0, 0, 0}, 1}, {5, 0, 0}, {5, 0.5f, 3}, {0, 0, 1})); // behind

    int32_t world[3];
    EDIT::ToWorldUnits({-0.004f, 1.0f, 0.5f}, world);
    EXPECT_EQ(world[0], 0);
    EXPECT_EQ(world[1], 100);
    EXPECT_EQ(world[2], 50);
}

class GizmoTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
    }
    // A soldier selected at the centre of the map; the camera 20 m above it gives gizmo scale 1.
    KGE::GameObject* SelectSoldier(const char* brush)
    {
        Activate(brush);
        KGE::GameObject* soldier = Place("Soldier", Point(1600, 1600));
        editor->AddToSelection(soldier);
        centre = soldier->GetVisualPos();
        host.hasCamera = true;
        host.eye = Point(centre.x, centre.y, centre.z + 2000);
        return soldier;
    }
    // The mouse ray straight down onto (dx, dy) render units from the gizmo's centre.
    void RayDownAt(float dx, float dy)
    {
        host.hasRay = true;
        host.rayOrigin[0] = float(centre.x) * 0.01f + dx;
        host.rayOrigin[1] = float(centre.y) * 0.01f + dy;
        host.rayOrigin[2] = float(centre.z) * 0.01f + 10;
        host.rayDirection[0] = host.rayDirection[1] = 0;
        host.rayDirection[2] = -1;
    }
    Point centre;
};

TEST_F(GizmoTest, TheMoveGizmoDragsAlongAnArrowOrInAPlaneAndIsUndone)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoMove");
    RayDownAt(2, 0); // on the x arrow's shaft
    Mouse(MouseEvent::LButtonDown);
    RayDownAt(3, 0.5f); // along x only
    Mouse(MouseEvent::Pos);
    Mouse(MouseEvent::LButtonUp);
    EXPECT_EQ(soldier->pos.x, 1700);
    EXPECT_EQ(soldier->pos.y, 1600);

    // The xy square (world y runs along -y) drags in both directions; render units become world
    // units by adding 0.1 and truncating, so -0.5 becomes -49.
    RayDownAt(1.5f, -0.5f);
    Mouse(MouseEvent::LButtonDown);
    RayDownAt(2.5f, -1.0f);
    Mouse(MouseEvent::Pos);
    Mouse(MouseEvent::LButtonUp);
    EXPECT_EQ(soldier->pos.x, 1800);
    EXPECT_EQ(soldier->pos.y, 1551);

    Run("editor.Undo() editor.Undo()");
    EXPECT_EQ(soldier->GetVisualPos(), centre);
    Run("editor.Redo()");
    EXPECT_EQ(soldier->pos.x, 1700);
    Run("editor.Undo()");

    // A press that grabs nothing tells the scripts where it was.
    Run("function editor.GizmoMissed(p) missedAt = p:x() end");
    RayDownAt(20, 20);
    Mouse(MouseEvent::LButtonDown, Point(3000, 3000));
    Mouse(MouseEvent::LButtonUp, Point(3000, 3000));
    EXPECT_EQ(Eval("missedAt"), "3000");
    EXPECT_EQ(soldier->GetVisualPos(), centre);
}

TEST_F(GizmoTest, ScriptsReadTheAxesMoveTheSelectionAndSwitchLocalAxes)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoMove");
    // World y runs along -y; -1 render unit becomes -99.9, truncated.
    EXPECT_EQ(Eval("editor.GizmoGetMoveAxisY():y()"), "-99");
    Run("editor.GizmoMoveObjects(point(200, -100, 0))");
    EXPECT_EQ(soldier->pos.x, 1800);
    EXPECT_EQ(soldier->pos.y, 1500);
    Run("editor.Undo()");
    EXPECT_EQ(soldier->GetVisualPos(), centre);

    // Local axes follow the one selected object's turn, and need exactly one.
    soldier->SetAngle(90 * 60, soldier->GetTime(), 0);
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoMoveInLocalCoordinateSystem()"), "true");
    EXPECT_EQ(Eval("editor.GizmoGetMoveAxisX():y()"), "100");
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    editor->AddToSelection(Place("Soldier", Point(1200, 1200)));
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoMoveInLocalCoordinateSystem()"), "false");

    // Another brush current: the gizmo's functions do nothing.
    Activate("const.ebtObjects");
    EXPECT_EQ(Eval("editor.GizmoGetMoveAxisX()"), "nil");
    Run("editor.GizmoMoveObjects(point(100, 0, 0))");
    EXPECT_EQ(soldier->pos.x, 1600);
}

TEST_F(GizmoTest, TheScaleGizmoFollowsTheMouseHeightWithinItsLimits)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoScale");
    RayDownAt(0, 0.5f);
    host.mouseY = 0.5f;
    Mouse(MouseEvent::LButtonDown);
    const struct {
        float y;
        int32_t scale;
    } steps[] = {{-1.0f, 200}, {0.0f, 166}, {0.5f, 100}, {1.0f, 88}};
    for (const auto& step : steps) {
        host.mouseY = step.y;
        Mouse(MouseEvent::Pos);
        EXPECT_EQ(soldier->scale, step.scale) << step.y;
    }
    Mouse(MouseEvent::LButtonUp);
    Run("editor.Undo()");
    EXPECT_EQ(soldier->scale, 100);

    // The script's scaling steps an unchanged percent one down and never reaches 0.
    Run("editor.GizmoScaleObjects(100)");
    EXPECT_EQ(soldier->scale, 99);
    soldier->SetScale(1);
    Run("editor.GizmoScaleObjects(50)");
    EXPECT_EQ(soldier->scale, 1);
    Run("editor.GizmoScaleObjects(1000)");
    EXPECT_EQ(soldier->scale, 10);
    Run("editor.Undo()");
    EXPECT_EQ(soldier->scale, 1);
    // Percents at the ends of the script's number range reach the ends of the scale.
    soldier->SetScale(100);
    Run("editor.GizmoScaleObjects(2147483647)");
    EXPECT_EQ(soldier->scale, 255);
    soldier->SetScale(100);
    Run("editor.GizmoScaleObjects(-2147483647 - 1)");
    EXPECT_EQ(soldier->scale, 1);
}

// A largest single scale beyond what the scale's integer holds still ends at const.MaxScale.
TEST_F(GizmoTest, AHugeSingleScaleStopsAtTheLargestScale)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoScale");
    auto* maxSingle = static_cast<KGE::LuaFloat*>(KGE::LuaVar::Find("const.MaxSingleScale"));
    const float before = maxSingle->GetValue();
    maxSingle->SetValue(1e9f);
    RayDownAt(0, 0.5f);
    host.mouseY = 0.5f;
    Mouse(MouseEvent::LButtonDown);
    host.mouseY = -1.0f;
    Mouse(MouseEvent::Pos);
    Mouse(MouseEvent::LButtonUp);
    maxSingle->SetValue(before);
    EXPECT_EQ(soldier->scale, 200);
}

// Offsets of any size move the selection to the map's margin in x and y, and an object's own
// height stays within the ground's range of heights widened by that range above and below.
TEST_F(GizmoTest, AHugeMoveOffsetEndsAtTheMapsMarginAndWithinTheHeights)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoMove");
    soldier->SetPos(Point(1600, 1600, 1000), soldier->GetTime(), 0);
    const KSL::Point size = map->GetSize();
    const struct {
        const char* offset;
        Point expected;
    } cases[] = {
        {"point(2147483647, 0, 2000000000)", Point(size.x - 1001, 1600, 131070)},
        {"point(0, -2147483647 - 1, -2147483647 - 1)", Point(1600, 1000, -65535)},
        {"point(0, 0, 2147483646)", Point(1600, 1600, 131070)},
    };
    for (const auto& c : cases) {
        Run((std::string("editor.GizmoMoveObjects(") + c.offset + ")").c_str());
        EXPECT_EQ(soldier->pos, c.expected) << c.offset;
        Run("editor.Undo()");
        EXPECT_EQ(soldier->pos, Point(1600, 1600, 1000)) << c.offset;
    }
}

// A script's axis needs a direction: one of no length is refused with an error and turns nothing,
// and an axis of any length turns about its direction.
TEST_F(GizmoTest, TheScriptsAxisNeedsADirectionOfAnyLength)
{
    testsupport::LogCapture log("GizmoScriptAxis");
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoRotate");
    Run("editor.GizmoRotateObjects(point(0, 0, 0), 45)");
    EXPECT_EQ(soldier->angle, 0);
    EXPECT_NE(log.Text().find("the axis has no length"), std::string::npos);
    Run("editor.GizmoRotateObjects(point(0, 0, 2000000000), 30)");
    EXPECT_EQ(soldier->angle / 60, 30);
    EXPECT_EQ(soldier->axis[0], 0);
    EXPECT_EQ(soldier->axis[1], 0);
}

TEST_F(GizmoTest, DraggingTheVerticalRingAlongItsTangentTurnsTheSelection)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoRotate");
    // Half way between x and y on the ring about z (radius 5), away from the other two rings.
    const float r = 5.0f * std::sqrt(0.5f);
    RayDownAt(r, r);
    Mouse(MouseEvent::LButtonDown);
    // One unit along the tangent, seen from 20 units away: a twentieth of a turn.
    RayDownAt(r - std::sqrt(0.5f), r + std::sqrt(0.5f));
    Mouse(MouseEvent::Pos);
    Mouse(MouseEvent::LButtonUp);
    EXPECT_NEAR(soldier->angle / 60, 18, 1);
    EXPECT_EQ(soldier->pos, Point(1600, 1600, Point::NoHeight)); // turned in place
    Run("editor.Undo()");
    EXPECT_EQ(soldier->angle, 0);

    // Outside the gizmo a press grabs nothing.
    Run("function editor.GizmoMissed(p) missed = true end");
    RayDownAt(9, 0);
    Mouse(MouseEvent::LButtonDown, Point(2500, 1600));
    Mouse(MouseEvent::LButtonUp, Point(2500, 1600));
    EXPECT_EQ(Eval("missed"), "true");
}

TEST_F(GizmoTest, ScriptsTurnTheSelectionAndGroupsTurnAboutTheirCentre)
{
    KGE::GameObject* a = SelectSoldier("const.ebtGizmoRotate");
    a->SetPos(Point(1400, 1600, Point::NoHeight), a->GetTime(), 0);
    KGE::GameObject* b = Place("Soldier", Point(1800, 1600));
    editor->AddToSelection(b);
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 30)");
    EXPECT_EQ(a->angle / 60, 30);
    EXPECT_EQ(a->pos, Point(1400, 1600, Point::NoHeight)); // each about its own centre
    Run("editor.Undo()");
    EXPECT_EQ(a->angle, 0);
    Run("editor.Redo()");
    EXPECT_EQ(a->angle / 60, 30);
    EXPECT_EQ(b->angle / 60, 30);
    Run("editor.Undo()");

    editor->SetObjectGroup(a, 4);
    editor->SetObjectGroup(b, 4);
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 90)");
    EXPECT_EQ(b->angle / 60, 90);
    EXPECT_NEAR(a->pos.x, 1600, 1);
    EXPECT_NEAR(a->pos.y, 1400, 1);
    EXPECT_NEAR(b->pos.y, 1800, 1);
    Run("editor.Undo()");
    EXPECT_EQ(b->pos.x, 1800);
    EXPECT_EQ(b->pos.y, 1600);
}

TEST_F(GizmoTest, WorldDirectionsStandObjectsUprightAndTurnInSteps)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoRotate");
    soldier->SetAxis(4096, 0, 0, soldier->GetTime(), 0);
    soldier->SetAngle(30 * 60, soldier->GetTime(), 0);
    Run("editor.GizmoRotateToggleWorldDirections()");
    EXPECT_EQ(Eval("editor.IsGizmoRotateInWorldDirections()"), "true");
    EXPECT_EQ(soldier->axis[0], 0);
    EXPECT_EQ(soldier->axis[2], 4096);
    EXPECT_EQ(soldier->angle, 0);
    // Any positive angle is one step of the eight directions, 0 one step back.
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 10)");
    EXPECT_EQ(soldier->angle / 60, 45);
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 0)");
    EXPECT_EQ(soldier->angle, 0);
    // A 50-degree angle lands on the nearest direction when switched on again.
    Run("editor.GizmoRotateToggleWorldDirections()");
    soldier->SetAngle(50 * 60, soldier->GetTime(), 0);
    Run("editor.GizmoRotateToggleWorldDirections()");
    EXPECT_EQ(soldier->angle / 60, 45);
}

// Counts the primitives drawn, by kind.
struct CountingCanvas : EDIT::IEditorCanvas {
    int counts[5] = {};
    void ResetState() override {}
    void Begin(Primitive primitive) override { ++counts[primitive]; }
    void SetColor(uint32_t) override {}
    void Vertex(float, float, float) override {}
    void End() override {}
    void SetDepthTest(DepthTest) override {}
    void SetDepthWrite(bool) override {}
    void DrawPointMarker(const Point&) override {}
};

TEST_F(GizmoTest, AHeldPrefabIsMovedInsteadOfTheSelectionAndDrawnUnderTheGizmo)
{
    KGE::GameObject* soldier = SelectSoldier("const.ebtGizmoMove");
    CountingCanvas canvas;
    host.canvas = &canvas;
    editor->Update();
    EXPECT_EQ(canvas.counts[EDIT::IEditorCanvas::kLineList], 0);
    EXPECT_GT(canvas.counts[EDIT::IEditorCanvas::kTriangleStrip], 0); // the arrows' shafts

    Run("editor.SetPrefabSelection(point(400, 400), point(1200, 1200)) "
        "local h, size, v, t, tsize = editor.GetPrefabGrids() editor.SetPrefabGrids(h, size, v, t, tsize)");
    ASSERT_EQ(Eval("editor.IsPrefabActive()"), "true");
    const Point before = editor->GetPrefab().GetPos();
    Run("editor.GizmoMoveObjects(point(200, 0, 0))");
    EXPECT_EQ(editor->GetPrefab().GetPos().x, before.x + 200);
    EXPECT_EQ(soldier->pos.x, 1600);
    canvas = {};
    editor->Update();
    EXPECT_GT(canvas.counts[EDIT::IEditorCanvas::kLineList], 0); // the prefab's heights
    host.canvas = nullptr;
}

} // namespace
