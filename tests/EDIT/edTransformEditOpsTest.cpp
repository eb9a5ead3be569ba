// Undoable changes of the selection and of the placement of objects, through the editor's undo
// queue and its script functions.
#include "EDIT/EditorFixture.h"

#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/lua/luaBase.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"

namespace {

using namespace edtest;

// Each test changes the objects directly and then pushes an operation that carries the earlier
// values, so the queue receives changes that have already happened. Undo and redo then run through
// the Lua functions, and the results are read from the C++ objects.
class TransformEditOpsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Activate("const.ebtObjects");
        // The stub callback appends the action to reports, followed by the length of its third
        // argument when there is one. A move of one object gives "move1 ", and an action without
        // that argument gives just its name and a space.
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end} "
            "reports = '' editor.ObjectsCallback = function(action, objects, a, b) "
            "reports = reports .. action .. (a and #a or '') .. ' ' end");
    }
    void Push(const EDIT::EditOpPtr& op) { editor->UndoQueue().Push(op); }
    void SetList(const char* name, const std::vector<KGE::GameObject*>& objects)
    {
        KGE::LuaPushObjList(L, objects);
        lua_setglobal(L, name);
    }
    // The one live object of the class, wherever it stands.
    KGE::GameObject* OnlyObject(const char* className)
    {
        // Objects waiting for collection can still turn up in the map's list, so they are skipped
        // by flag. A second live object of the class fails the test, and no match gives null.
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        KGE::GameObject* found = nullptr;
        for (KGE::GameObject* object : all)
            if (object->classInfo->name == KSL::StrID(className) && !(object->flags & KGE::gofWaitingGC)) {
                EXPECT_EQ(found, nullptr);
                found = object;
            }
        return found;
    }
};

TEST_F(TransformEditOpsTest, EachTransformIsUndoneAndRedoneOnTheObjectsItWasMadeFor)
{
    KGE::GameObject* a = Place("Soldier", Point(400, 400));
    KGE::GameObject* b = Place("Soldier", Point(800, 800));
    // The object moves before the operation is created. The call passes only the old position, so
    // the new one, needed by redo, has to come from the object itself. The scale and rotation
    // below follow the same order.
    a->SetPosImmediate(Point(600, 600));
    Push(EDIT::CreateGizmoMoveObjectsEditOp({a}, {Point(400, 400)}));
    b->SetScale(150);
    Push(EDIT::CreateScaleObjectsEditOp({b}, {100}));
    b->SetAngleDeg(90, b->GetTime(), 0);
    Push(EDIT::CreateRotateObjectsEditOp({b}, {0}));
    a->SetAxis(4096, 0, 0, a->GetTime(), 0);
    a->SetAngleDeg(45, a->GetTime(), 0);
    // The axis is read back rather than assumed, so the redo is compared with what the object
    // really stored.
    const int16_t turnedAxis = a->axis[0];
    a->SetPosImmediate(Point(1000, 1000));
    // One operation covers position, axis and angle, so the first undo below must restore all
    // three at once.
    Push(EDIT::CreateGizmoRotateObjectsEditOp({a}, {Point(600, 600)}, {Point(0, 0, 4096)}, {0}));
    // The selection changes without undo in between: the operations still meet their own objects.
    editor->AddToSelection(b);

    // Four operations were pushed, and they come back last first: the turn of a, the rotation of
    // b, the scale of b, then the move of a.
    Run("editor.Undo()");
    EXPECT_EQ(a->pos, Point(600, 600));
    EXPECT_EQ(a->angle, 0);
    EXPECT_EQ(a->axis[2], 4096);
    Run("editor.Undo()");
    EXPECT_EQ(b->angle, 0);
    Run("editor.Undo()");
    EXPECT_EQ(b->scale, 100);
    Run("editor.Undo()");
    EXPECT_EQ(a->pos, Point(400, 400));
    for (int i = 0; i < 4; ++i)
        Run("editor.Redo()");
    EXPECT_EQ(a->pos, Point(1000, 1000));
    // SetAngleDeg takes degrees while the field holds sixtieths of a degree: 45 becomes 2700, and
    // 90 becomes 5400.
    EXPECT_EQ(a->angle, 45 * 60);
    EXPECT_EQ(a->axis[0], turnedAxis);
    EXPECT_EQ(b->scale, 150);
    EXPECT_EQ(b->angle, 90 * 60);
    EXPECT_EQ(Eval("reports"), ""); // no class asks for the reports
}

TEST_F(TransformEditOpsTest, AMoveFollowsItsObjectThroughADeletionAndItsUndo)
{
    KGE::GameObject* a = Place("Scripted", Point(400, 400));
    // The flag sits in the class info shared by all objects of the class, so the end of the test
    // clears it again.
    a->classInfo->classFlags |= KGE::cfEditorCallback;
    a->SetPosImmediate(Point(600, 600));
    Push(EDIT::CreateGizmoMoveObjectsEditOp({a}, {Point(400, 400)}));
    SetList("list", {a});
    // The two script calls bracket the deletion: the first names the object before it dies, the
    // second gets an empty list because nothing is left. The pointer a must not be used after
    // this, so later checks look the object up again.
    Run("editor.BegOperation(list)");
    KGE::GameObject::Destroy(a);
    Frames(2);
    Run("editor.EndOperation(objlist.new())");

    Run("editor.Undo()"); // the object comes back under a new handle
    Frames(2);
    // This undoes the move, which was recorded for the object before it was deleted. It must find
    // the re-created one.
    Run("editor.Undo()");
    ASSERT_NE(OnlyObject("Scripted"), nullptr);
    EXPECT_EQ(OnlyObject("Scripted")->pos, Point(400, 400));
    EXPECT_EQ(Eval("reports"), "place move1 ");
    OnlyObject("Scripted")->classInfo->classFlags &= ~KGE::cfEditorCallback;
}

TEST_F(TransformEditOpsTest, UndoingADeletionRegroupsOnlyWhatWasDeletedTogether)
{
    // Re-created objects get their script tables, which only this class can make.
    const auto place = [this](int32_t x) { return Place("Scripted", Point(x, 400)); };
    // Deletes the objects as one operation and undoes it at once. The pointers passed in are stale
    // afterwards, so callers find the re-created objects by position.
    const auto deleteWithUndo = [this](std::vector<KGE::GameObject*> objects) {
        SetList("list", objects);
        Run("editor.BegOperation(list)");
        for (KGE::GameObject* object : objects)
            KGE::GameObject::Destroy(object);
        Frames(2);
        Run("editor.EndOperation(objlist.new()) editor.Undo()");
    };
    // Finds a live object by its x alone, which works because the test places its objects at 400,
    // 800 and 1200.
    const auto at = [this](int32_t x) {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        for (KGE::GameObject* object : all)
            if (object->pos.x == x && !(object->flags & KGE::gofWaitingGC))
                return object;
        // The cast is needed because both returns of a lambda must deduce the same type, and a
        // bare nullptr would not match.
        return static_cast<KGE::GameObject*>(nullptr);
    };
    KGE::GameObject *a = place(400), *b = place(800);
    // A group is a ring of next links, so a pair needs one link each way.
    editor->SetNextInGroup(a, b);
    editor->SetNextInGroup(b, a);
    deleteWithUndo({a, b});
    ASSERT_NE(at(400), nullptr);
    ASSERT_NE(at(800), nullptr);
    EXPECT_EQ(editor->GetNextInGroup(at(400)), at(800));
    EXPECT_EQ(editor->GetNextInGroup(at(800)), at(400));

    // Only one member deleted: its link led outside what was recorded, so it comes back alone.
    deleteWithUndo({at(400)});
    ASSERT_NE(at(400), nullptr);
    EXPECT_EQ(editor->GetNextInGroup(at(400)), nullptr);
    KGE::GameObject* single = place(1200);
    deleteWithUndo({single});
    EXPECT_EQ(editor->GetNextInGroup(at(1200)), nullptr);
}

TEST_F(TransformEditOpsTest, ASelectionChangeIsUndoneAndLeavesTheRealmClean)
{
    // Scripted objects have the script tables an objlist carries.
    KGE::GameObject* a = Place("Scripted", Point(400, 400));
    KGE::GameObject* b = Place("Scripted", Point(800, 800));
    // Brings the selection from a to b by hand, so that it matches the operation pushed below: new
    // selection first, old one second.
    editor->AddToSelection(a);
    editor->RemoveFromSelection(a);
    editor->AddToSelection(b);
    // The flag is cleared after the setup, so the check after the push shows that the push itself
    // leaves the realm unmarked.
    Run("editor.ClearDirtyFlag(-1)");
    Push(EDIT::CreateChangeSelectionEditOp({b}, {a}));
    EXPECT_EQ(Eval("editor.GetDirtyFlag(-1)"), "false");

    Run("editor.Undo()");
    // The editor's list and the flag on each object are separate records of the selection, and
    // both must follow an undo.
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{a});
    EXPECT_TRUE(a->flags & KGE::gofEditorSelection);
    EXPECT_FALSE(b->flags & KGE::gofEditorSelection);
    Run("editor.Redo()");
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{b});
    EXPECT_FALSE(a->flags & KGE::gofEditorSelection);

    // Scripts add to the selection and read it; the hook hears of it.
    SetList("list", {a, b});
    Run("hooked = 0 editor.EditorSelChangedHook = function() hooked = hooked + 1 end "
        "editor.AddToSel(list) n = #editor.GetSel()");
    // After the redo b is still selected, so adding a and b gives two entries and not three, with
    // one hook call for the whole list.
    EXPECT_EQ(Eval("n .. ' ' .. hooked"), "2 1");
    EXPECT_TRUE(a->flags & KGE::gofEditorSelection);

    // A selected object that dies drops out of the list.
    KGE::GameObject::Destroy(b);
    Frames(2);
    EXPECT_EQ(editor->GetSelection(), std::vector<KGE::GameObject*>{a});
}

} // namespace
