// The selection brush's strokes from an object: a click picks it, a drag moves it (with its group,
// or clones of the selection with Ctrl), Alt turns the selection about its centre, Shift scales it
// by the mouse's height; every stroke is undone and redone through the editor's script functions.
#include "EDIT/EditorFixture.h"

#include "EDIT/objects/edSelectObjectsBrush.h"
#include "KGE/obj/objects/objGameObject.h"
#include "platform/sys/sysThread.h"

#include <functional>

namespace {

using namespace edtest;

class SelectionManipulationTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Activate("const.ebtObjects");
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
    }
    KGE::GameObject* Visible(const char* className, const Point& at)
    {
        KGE::GameObject* object = Place(className, at);
        object->SetEnumFlags(KGE::efVisible);
        return object;
    }
    // The mouse over the object: the game frame's pick gives it.
    void Over(KGE::GameObject* object)
    {
        host.pick = {object, object && (object->flags & KGE::gofEditorSelection) ? object : nullptr};
    }
    void HoldKeys(std::initializer_list<int> keys, int32_t event)
    {
        KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
        for (int key : keys)
            KSL::Terminal::QueueKbdEvent(event, key, 0, false);
        KSL::Terminal::DispatchInput();
    }
    std::vector<KGE::GameObject*> Live(const char* className)
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        std::vector<KGE::GameObject*> found;
        for (KGE::GameObject* object : all)
            if (object->classInfo->name == KSL::StrID(className) && !(object->flags & KGE::gofWaitingGC))
                found.push_back(object);
        return found;
    }
    std::vector<Point> PositionsOf(const char* className)
    {
        std::vector<Point> positions;
        for (KGE::GameObject* object : Live(className))
            positions.push_back(object->pos);
        std::sort(positions.begin(), positions.end(),
                  [](const Point& a, const Point& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
        return positions;
    }
};

TEST_F(SelectionManipulationTest, ADragMovesTheObjectWithItsGrabOffsetAndIsUndone)
{
    KGE::GameObject* soldier = Visible("Scripted", Point(1200, 1200));
    KGE::GameObject* high = Visible("Tower", Point(1900, 1900, 300));
    Over(soldier);
    Mouse(MouseEvent::LButtonDown, Point(1250, 1200));
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "1");
    // An object of no group is dragged, not selected, until the button goes up.
    EXPECT_TRUE(editor->GetSelection().empty());
    Mouse(MouseEvent::Pos, Point(1650, 1500));
    EXPECT_EQ(soldier->pos, Point(1600, 1500, Point::NoHeight)); // on the ground it stays on the ground
    Mouse(MouseEvent::LButtonUp, Point(1650, 1500));
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "0");
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{soldier});
    EXPECT_FALSE(soldier->flags & KGE::gofEditorCursorObj);

    // Dragged far, it stops 1000 units inside the map; a stored height is kept.
    Over(high);
    Stroke({Point(1900, 1900), Point(9000, 1900)});
    EXPECT_EQ(high->pos, Point(3200 - 1001, 1900, 300));

    Run("editor.Undo()");
    Frames(2);
    EXPECT_EQ(PositionsOf("Tower"), std::vector<Point>{Point(1900, 1900, 300)});
    Run("editor.Undo()");
    Frames(2);
    EXPECT_EQ(PositionsOf("Scripted"), std::vector<Point>{Point(1200, 1200, Point::NoHeight)});
    Run("editor.Redo()");
    Frames(2);
    EXPECT_EQ(PositionsOf("Scripted"), std::vector<Point>{Point(1600, 1500, Point::NoHeight)});
}

TEST_F(SelectionManipulationTest, AClickWithoutMovementOnlySelectsAndAGroupGoesAlong)
{
    KGE::GameObject* a = Visible("Soldier", Point(1200, 1200));
    KGE::GameObject* b = Visible("Soldier", Point(1400, 1200));
    editor->SetObjectGroup(a, 3);
    editor->SetObjectGroup(b, 3);
    Over(a);
    Stroke({Point(1200, 1200)});
    EXPECT_EQ(editor->GetSelection().size(), 2u);
    EXPECT_EQ(a->pos, Point(1200, 1200, Point::NoHeight));
    Run("editor.Undo()");
    EXPECT_TRUE(editor->GetSelection().empty());

    // Dragging one member of the group moves both.
    Over(b);
    Stroke({Point(1400, 1200), Point(1500, 1400)});
    EXPECT_EQ(a->pos, Point(1300, 1400, Point::NoHeight));
    EXPECT_EQ(b->pos, Point(1500, 1400, Point::NoHeight));
}

TEST_F(SelectionManipulationTest, CtrlDragsClonesAndLeavesTheSelectionWhereItWas)
{
    KGE::GameObject* a = Visible("Soldier", Point(1200, 1200));
    KGE::GameObject* b = Visible("Soldier", Point(1400, 1200));
    editor->AddToSelection(a);
    editor->AddToSelection(b);
    Over(a);
    HoldKeys({0xA2}, KSL::Terminal::KbdEvent::KeyDown);
    Stroke({Point(1200, 1200), Point(1200, 1600)});
    HoldKeys({0xA2}, KSL::Terminal::KbdEvent::KeyUp);
    EXPECT_EQ(PositionsOf("Soldier"),
              (std::vector<Point>{Point(1200, 1200, Point::NoHeight), Point(1200, 1600, Point::NoHeight),
                                  Point(1400, 1200, Point::NoHeight), Point(1400, 1600, Point::NoHeight)}));
    const std::vector<KGE::GameObject*> selection = editor->GetSelection();
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_NE(selection[0], a);
    EXPECT_FALSE(a->flags & KGE::gofEditorSelection);

    Run("editor.Undo()");
    Frames(2);
    EXPECT_EQ(PositionsOf("Soldier"),
              (std::vector<Point>{Point(1200, 1200, Point::NoHeight), Point(1400, 1200, Point::NoHeight)}));
}

TEST_F(SelectionManipulationTest, AltTurnsTheSelectionAboutItsCentre)
{
    KGE::GameObject* a = Visible("Soldier", Point(1400, 1600));
    KGE::GameObject* b = Visible("Soldier", Point(1800, 1600));
    editor->AddToSelection(a);
    editor->AddToSelection(b);
    // From east of the centre (1600, 1600) to north of it: a quarter turn.
    HoldKeys({0xA4}, KSL::Terminal::KbdEvent::KeyDown);
    Stroke({Point(2000, 1600), Point(1600, 2000)});
    HoldKeys({0xA4}, KSL::Terminal::KbdEvent::KeyUp);
    EXPECT_EQ(PositionsOf("Soldier"),
              (std::vector<Point>{Point(1600, 1400, Point::NoHeight), Point(1600, 1800, Point::NoHeight)}));
    for (KGE::GameObject* object : Live("Soldier"))
        EXPECT_EQ(object->angle / 60, 90);
    Run("editor.Undo()");
    Frames(2);
    EXPECT_EQ(PositionsOf("Soldier"),
              (std::vector<Point>{Point(1400, 1600, Point::NoHeight), Point(1800, 1600, Point::NoHeight)}));
    for (KGE::GameObject* object : Live("Soldier"))
        EXPECT_EQ(object->angle, 0);
}

// Caps Lock turns the selection in steps of 45 degrees while it is held; released, a click on the
// ground only lets go of the selection.
TEST_F(SelectionManipulationTest, CapsLockTurnsInStepsOnlyWhileHeld)
{
    KGE::GameObject* a = Visible("Soldier", Point(1400, 1600));
    KGE::GameObject* b = Visible("Soldier", Point(1800, 1600));
    editor->AddToSelection(a);
    editor->AddToSelection(b);
    HoldKeys({0x14}, KSL::Terminal::KbdEvent::KeyDown);
    Stroke({Point(2000, 1600), Point(1700, 2000)});
    HoldKeys({0x14}, KSL::Terminal::KbdEvent::KeyUp);
    for (KGE::GameObject* object : Live("Soldier"))
        EXPECT_EQ(object->angle / 60 % 45, 0) << object->angle;
    const std::vector<Point> turned = PositionsOf("Soldier");
    EXPECT_NE(turned, (std::vector<Point>{Point(1400, 1600, Point::NoHeight), Point(1800, 1600, Point::NoHeight)}));

    Over(nullptr);
    Stroke({Point(300, 300), Point(200, 200)});
    EXPECT_EQ(PositionsOf("Soldier"), turned);
    EXPECT_TRUE(editor->GetSelection().empty());
}

// A click that only activates the window picks nothing; a new terrain ends a drag in progress.
TEST_F(SelectionManipulationTest, AnInactiveWindowOrANewTerrainStartsNoDrag)
{
    KGE::GameObject* soldier = Visible("Scripted", Point(1200, 1200));
    Over(soldier);
    KSL::Terminal::SetActive(false);
    Stroke({Point(1200, 1200), Point(1600, 1600)});
    EXPECT_EQ(soldier->pos, Point(1200, 1200, Point::NoHeight));
    EXPECT_TRUE(editor->GetSelection().empty());

    KSL::Terminal::SetActive(true);
    Mouse(MouseEvent::LButtonDown, Point(1200, 1200));
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "1");
    editor->GetBrush(EDIT::kSlotSelectObjects)->Begin(terrain);
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "0");
    Mouse(MouseEvent::Pos, Point(1600, 1600));
    EXPECT_EQ(soldier->pos, Point(1200, 1200, Point::NoHeight));
    Mouse(MouseEvent::LButtonUp, Point(1600, 1600));
}

TEST_F(SelectionManipulationTest, ShiftOnASelectedObjectScalesByTheMouseHeightWithinTheLimits)
{
    KGE::GameObject* a = Visible("Soldier", Point(1400, 1600));
    editor->AddToSelection(a);
    Over(a);
    const struct {
        float y;
        int32_t scale;
    } cases[] = {
        {0.0f, 100},  // the start height keeps the scale
        {0.5f, 65},   // half way down: between 100 and 30 percent
        {1.0f, 50},   // 30 percent, held at 10000 / const.MaxScale
        {-1.0f, 200}, // 300 percent, held at const.MaxScale
    };
    HoldKeys({0xA0}, KSL::Terminal::KbdEvent::KeyDown);
    for (const auto& c : cases) {
        host.mouseY = 0.0f;
        Mouse(MouseEvent::LButtonDown, a->pos);
        host.mouseY = c.y;
        Mouse(MouseEvent::Pos, a->pos);
        Mouse(MouseEvent::LButtonUp, a->pos);
        EXPECT_EQ(a->scale, c.scale) << c.y;
        Run("editor.Undo()");
        EXPECT_EQ(a->scale, 100) << c.y;
    }
    // While another window has the mouse, its height there scales nothing.
    host.mouseY = 0.0f;
    Mouse(MouseEvent::LButtonDown, a->pos);
    KSL::Terminal::SetActive(false);
    host.mouseY = 1.0f;
    Mouse(MouseEvent::Pos, a->pos);
    Mouse(MouseEvent::LButtonUp, a->pos);
    KSL::Terminal::SetActive(true);
    EXPECT_EQ(a->scale, 100);
    HoldKeys({0xA0}, KSL::Terminal::KbdEvent::KeyUp);
}

TEST_F(SelectionManipulationTest, LeavingTheEditorDropsTheSelectionUnlessItIsLocked)
{
    KGE::GameObject* a = Visible("Soldier", Point(1400, 1600));
    editor->AddToSelection(a);
    Run("editor.ToggleSelectionLock() editor.Leave()");
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{a});
    Run("editor.ToggleSelectionLock() editor.Leave()");
    EXPECT_TRUE(editor->GetSelection().empty());
    EXPECT_FALSE(a->flags & KGE::gofEditorSelection);
}

TEST_F(SelectionManipulationTest, RightAltCyclesThroughTheObjectsUnderTheMouseFarthestFirst)
{
    KGE::GameObject* near = Visible("Soldier", Point(1200, 1200));
    KGE::GameObject* middle = Visible("Soldier", Point(1300, 1200));
    KGE::GameObject* far = Visible("Tower", Point(1400, 1200));
    host.hasCamera = true;
    host.eye = Point(1000, 1200, 500);
    host.underMouse = {near, far, middle};
    host.hitPoints = {near->pos, far->pos, middle->pos};
    Over(near);
    HoldKeys({0xA5}, KSL::Terminal::KbdEvent::KeyDown);
    // Each click takes the next one, starting from the second farthest.
    for (KGE::GameObject* expected : {middle, near, far, middle}) {
        Stroke({Point(1200, 1200)});
        EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{expected});
    }
    // A filter that rejects the tower passes it by.
    Run("editor.SetSelectionFilter('Soldier')");
    for (KGE::GameObject* expected : {near, middle, near}) {
        Stroke({Point(1200, 1200)});
        EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{expected});
    }
    HoldKeys({0xA5}, KSL::Terminal::KbdEvent::KeyUp);
}

} // namespace

namespace {

// The rest of the stroke modes: right Shift takes a selected object (and its group) out of the
// selection; left Shift with left Alt turns each selected object towards the cursor; with the
// interface's groups dialog open a selected object is dragged into it; a plain click on an object
// tells the scripts that a drag starts.
TEST_F(SelectionManipulationTest, DeselectTurnEachGroupsDialogAndTheDraggingHook)
{
    KGE::GameObject* a = Visible("Soldier", Point(1200, 1200));
    KGE::GameObject* b = Visible("Soldier", Point(1600, 1200));
    editor->AddToSelection(a);
    editor->AddToSelection(b);
    Over(a);
    HoldKeys({0xA1}, KSL::Terminal::KbdEvent::KeyDown);
    Stroke({Point(1200, 1200)});
    HoldKeys({0xA1}, KSL::Terminal::KbdEvent::KeyUp);
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{b});
    EXPECT_FALSE(a->flags & KGE::gofEditorSelection);

    // Each turns by the change of its own bearing to the cursor, which passes between them: the
    // two by as much, one each way, where they stand.
    editor->AddToSelection(a);
    Over(nullptr);
    HoldKeys({0xA0, 0xA4}, KSL::Terminal::KbdEvent::KeyDown);
    Stroke({Point(1400, 1000), Point(1400, 3000)});
    HoldKeys({0xA0, 0xA4}, KSL::Terminal::KbdEvent::KeyUp);
    std::vector<int32_t> turns;
    for (KGE::GameObject* object : Live("Soldier"))
        turns.push_back((object->angle / 60 + 360) % 360);
    std::sort(turns.begin(), turns.end());
    EXPECT_EQ(turns, (std::vector<int32_t>{128, 232}));
    EXPECT_EQ(PositionsOf("Soldier"),
              (std::vector<Point>{Point(1200, 1200, Point::NoHeight), Point(1600, 1200, Point::NoHeight)}));

    Run("drags = '' UI = UI or {} UI.IsGroupsDlgOpen = function() return true end "
        "UI.GroupsDlgSetDrag = function(on, shift, ctrl) drags = drags .. tostring(on) .. ' ' return true end");
    KGE::GameObject* selected = editor->GetSelection().front();
    const Point at = selected->pos;
    Over(selected);
    Stroke({at, Point(2000, 2000)});
    EXPECT_EQ(Eval("drags"), "true false ");
    EXPECT_EQ(selected->pos, at); // dragged into the dialog, not over the ground
    Run("UI.IsGroupsDlgOpen = nil");

    Run("started = 0 EditorStartDraggingHook = function() started = started + 1 end");
    KGE::GameObject* lone = Visible("Scripted", Point(2400, 2400));
    Over(lone);
    Stroke({Point(2400, 2400), Point(2500, 2400)});
    EXPECT_EQ(Eval("started"), "1");
    Run("EditorStartDraggingHook = nil");
}

} // namespace

namespace {

// Every way the editor moves, turns or scales an object first gives the ground under its surfaces
// back the types painted on it, so that whatever the object's own surfaces showed there does not
// stay behind. The tower's surfaces cover 400 x 400 units round it; what they showed is stood in for
// by type 3 in the shown types over the terrain's own 0.
TEST_F(SelectionManipulationTest, MovedTurnedAndScaledObjectsLeaveNoPaintedGroundBehind)
{
    const size_t underTower = size_t(1600 / 200) * size_t(terrain->TypeCellsAcross()) + size_t(1600 / 200);
    const auto select = [&](KGE::GameObject* tower, const char* brush) {
        Activate(brush);
        editor->AddToSelection(tower);
    };
    const struct {
        const char* name;
        std::function<void(KGE::GameObject*)> change;
    } cases[] = {
        {"a drag",
         [&](KGE::GameObject* tower) {
             Over(tower);
             Stroke({Point(1600, 1600), Point(1600, 2200)});
         }},
        {"a turn about the selection's centre",
         [&](KGE::GameObject* tower) {
             editor->AddToSelection(tower);
             HoldKeys({0xA4}, KSL::Terminal::KbdEvent::KeyDown);
             Stroke({Point(2000, 1600), Point(1600, 2000)});
             HoldKeys({0xA4}, KSL::Terminal::KbdEvent::KeyUp);
         }},
        {"a turn towards the cursor",
         [&](KGE::GameObject* tower) {
             editor->AddToSelection(tower);
             HoldKeys({0xA0, 0xA4}, KSL::Terminal::KbdEvent::KeyDown);
             Stroke({Point(2000, 1600), Point(1600, 2000)});
             HoldKeys({0xA0, 0xA4}, KSL::Terminal::KbdEvent::KeyUp);
         }},
        {"a scale by the mouse",
         [&](KGE::GameObject* tower) {
             editor->AddToSelection(tower);
             Over(tower);
             HoldKeys({0xA0}, KSL::Terminal::KbdEvent::KeyDown);
             host.mouseY = 0.0f;
             Mouse(MouseEvent::LButtonDown, tower->pos);
             host.mouseY = 1.0f;
             Mouse(MouseEvent::Pos, tower->pos);
             Mouse(MouseEvent::LButtonUp, tower->pos);
             HoldKeys({0xA0}, KSL::Terminal::KbdEvent::KeyUp);
         }},
        {"the move gizmo",
         [&](KGE::GameObject* tower) {
             select(tower, "const.ebtGizmoMove");
             Run("editor.GizmoMoveObjects(point(0, 600, 0))");
         }},
        {"the rotate gizmo",
         [&](KGE::GameObject* tower) {
             select(tower, "const.ebtGizmoRotate");
             Run("editor.GizmoRotateObjects(point(0, 0, 100), 90)");
         }},
        {"the scale gizmo",
         [&](KGE::GameObject* tower) {
             select(tower, "const.ebtGizmoScale");
             Run("editor.GizmoScaleObjects(50)");
         }},
        {"an undo",
         [&](KGE::GameObject* tower) {
             select(tower, "const.ebtGizmoMove");
             Run("editor.GizmoMoveObjects(point(0, 600, 0))");
             const size_t moved = underTower + size_t(3 * terrain->TypeCellsAcross());
             terrain->VisibleTypes()[moved] = 3;
             Run("editor.Undo()");
             EXPECT_EQ(terrain->VisibleTypes()[moved], 0) << "where the undo took it from";
         }},
    };
    for (const auto& c : cases) {
        KGE::GameObject* tower = Visible("Tower", Point(1600, 1600));
        terrain->VisibleTypes()[underTower] = 3;
        c.change(tower);
        EXPECT_EQ(terrain->VisibleTypes()[underTower], 0) << c.name;
        Run("editor.ClearSel()");
        KGE::GameObject::Destroy(tower);
        Frames(2);
        Activate("const.ebtObjects");
    }
}

} // namespace
