// The selection's class filter and the selection changes the scripts make through the table
// `editor`, with undo and redo.
#include "EDIT/EditorFixture.h"

#include "EDIT/objects/edSelectObjectsBrush.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "platform/sys/sysThread.h"

#include <algorithm>

namespace {

using namespace edtest;

// Drives the selection through the script table and reads it back from the editor. The object
// brush is made current first, since the selection lock can be toggled only under it.
class SelectObjectsBrushTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Activate("const.ebtObjects");
        // The stub gives objlist.new a table with the type tag of an object list. Filter joins the
        // class names into one string, as Eval compares text and not tables.
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end} "
            "function Filter() return table.concat(editor.GetSelectionFilter(), ',') end");
    }
    // Leaves the list in a Lua global for the next Run; setting the global also pops it, so the
    // Lua stack stays balanced.
    void SetList(const char* name, const std::vector<KGE::GameObject*>& objects)
    {
        KGE::LuaPushObjList(L, objects);
        lua_setglobal(L, name);
    }
    std::vector<KGE::GameObject*> Selection() { return editor->GetSelection(); }
    // The live object of the class standing at the point, or null.
    KGE::GameObject* At(const char* className, const Point& position)
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        for (KGE::GameObject* object : all)
            if (object->classInfo->name == KSL::StrID(className) && object->pos == position &&
                !(object->flags & KGE::gofWaitingGC))
                return object;
        return nullptr;
    }
};

TEST_F(SelectObjectsBrushTest, TheFilterKeepsKnownClassesAndAnswersWithoutItsInversion)
{
    // Unknown names are dropped, spaces after a comma do not count, and known names keep their
    // order.
    const std::pair<const char*, const char*> cases[] = {
        {"'Soldier, Nowhere'", "Soldier"},
        {"'Nowhere'", "CObject"}, // an empty filter still reads as the base class
        {"'Tower,Soldier'", "Tower,Soldier"},
        {"''", "CObject"},
    };
    // The cases share one editor, so each call has to replace the filter before it: 'Nowhere'
    // after 'Soldier' must not read as Soldier.
    for (const auto& [text, filter] : cases) {
        Run((std::string("editor.SetSelectionFilter(") + text + ")").c_str());
        EXPECT_EQ(Eval("Filter()"), filter) << text;
    }

    Run("editor.SetSelectionFilter('Soldier') editor.SetInvertSelectionFilter(true)");
    EXPECT_EQ(Eval("editor.IsSelectionFilterInverted()"), "true");
    // The answer covers the class list alone. A caller that wants the effective choice has to
    // apply the inversion itself.
    EXPECT_EQ(Eval("editor.AcceptedBySelectionFilter('Soldier')"), "true");
    EXPECT_EQ(Eval("editor.AcceptedBySelectionFilter('Tower')"), "false");

    // Wrong arguments change nothing.
    Run("pcall(editor.SetSelectionFilter) pcall(editor.SetSelectionFilter, 'Tower', 'Tower') "
        "pcall(editor.SetSelectionFilter, {}) pcall(editor.SetInvertSelectionFilter, 'yes')");
    EXPECT_EQ(Eval("Filter()"), "Soldier");
    EXPECT_EQ(Eval("editor.IsSelectionFilterInverted()"), "true");
    // A failing pcall returns false and a message, two values. One value means that the call
    // without arguments raised no error and returned nothing.
    EXPECT_EQ(Eval("select('#', pcall(editor.AcceptedBySelectionFilter))"), "1");
}

TEST_F(SelectObjectsBrushTest, PickingAsksForGrassBakedClassesAsTheFilterAndItsInversionSay)
{
    KGE::ClassInfo* tower = KGE::FindClassInfo(KSL::StrID("Tower"));
    ASSERT_NE(tower, nullptr);
    // The class info outlives this test's objects, so the flag is taken off again at the end. The
    // checks in the loop do not stop the test, so that line is reached after a mismatch too.
    tower->classFlags |= KGE::cfBakeInGrass;
    const struct {
        const char* filter;
        bool inverted, accepts;
    } cases[] = {
        {"Soldier, Tower", false, true},
        {"Soldier", false, false},
        {"Tower", true, false},
        {"Soldier", true, true},
    };
    for (const auto& c : cases) {
        Run((std::string("editor.SetSelectionFilter('") + c.filter + "') editor.SetInvertSelectionFilter(" +
             (c.inverted ? "true" : "false") + ")")
                .c_str());
        // True when a grass-baked class can pass. With Tower as the baked class, listing it
        // accepts and inverting that rejects; a list of Soldier alone does the opposite.
        EXPECT_EQ(EDIT::SelectionAcceptsBakedClasses(), c.accepts) << c.filter << " " << c.inverted;
    }
    tower->classFlags &= ~KGE::cfBakeInGrass;
}

TEST_F(SelectObjectsBrushTest, SelectionChangesAreUndoneAndRedone)
{
    // Scripted objects have the script tables an objlist carries.
    KGE::GameObject* a = Place("Scripted", Point(400, 400));
    KGE::GameObject* b = Place("Scripted", Point(800, 400));
    KGE::GameObject* c = Place("Scripted", Point(1200, 400));
    // The group is a ring: each member points to the next and the last back to the first. Object c
    // stays outside it.
    editor->SetNextInGroup(a, b);
    editor->SetNextInGroup(b, a);

    // Selecting one member of a group selects the whole group.
    SetList("list", {c, a});
    Run("editor.ChangeSelWithUndoRedo(list)");
    // The list's order is kept, and b comes in behind the a that brought it.
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{c, a, b}));

    Run("editor.ClearSelWithUndoRedo()");
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(a->flags & KGE::gofEditorSelection);
    // If this pushed an empty step, the Undo below would take back that step and the selection
    // would stay empty.
    Run("editor.DelSelWithUndoRedo()"); // nothing selected: nothing is pushed
    Run("editor.Undo()");
    // Undo finds the objects by their records, in the order the map gives them.
    std::vector<KGE::GameObject*> back = Selection();
    // Both sides are sorted by address, which compares the members and leaves their order out.
    std::sort(back.begin(), back.end());
    std::vector<KGE::GameObject*> all{a, b, c};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(back, all);
    EXPECT_TRUE(a->flags & KGE::gofEditorSelection);
    Run("editor.Redo()");
    EXPECT_TRUE(Selection().empty());

    // A locked selection grows instead of being replaced, and cannot be cleared.
    SetList("list", {c});
    Run("editor.ChangeSelWithUndoRedo(list)");
    EXPECT_EQ(Eval("editor.ToggleSelectionLock()"), "true");
    SetList("list", {a});
    // Adding a brings b along. The two clears are refused and must push nothing, or the Undo below
    // would not reach the growth.
    Run("editor.ChangeSelWithUndoRedo(list) editor.ClearSel() editor.ClearSelWithUndoRedo()");
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{c, a, b}));
    Run("editor.Undo()");
    EXPECT_EQ(Selection(), std::vector<KGE::GameObject*>{c});
    // The toggle returns the new state, so false means unlocked and the clear that follows works.
    EXPECT_EQ(Eval("editor.ToggleSelectionLock()"), "false");
    Run("editor.ClearSel()");
    EXPECT_TRUE(Selection().empty());
}

TEST_F(SelectObjectsBrushTest, TheLockOnlyTogglesWhileTheSelectionBrushIsCurrent)
{
    Activate("const.ebtTerrainSetHeight");
    EXPECT_EQ(Eval("editor.ToggleSelectionLock()"), "false");
    Activate("const.ebtObjects");
    // True on the first toggle shows that the refused one above did not flip the state unseen;
    // otherwise this would answer false.
    EXPECT_EQ(Eval("editor.ToggleSelectionLock()"), "true");
    EXPECT_EQ(Eval("editor.ToggleSelectionLock()"), "false");
}

TEST_F(SelectObjectsBrushTest, DeletedSelectionComesBackSelectedWhereItStoodAndIgnoredClassesStay)
{
    // The tower is put in the selection directly, beside the two objects chosen by the script, so
    // that the deletion meets an ignored class among those it removes.
    KGE::GameObject* tower = Place("Tower", Point(1200, 400));
    SetList("list", {Place("Scripted", Point(400, 400)), Place("Scripted", Point(800, 400))});
    Run("editor.sBrushesIgnoreClasses = 'Tower' editor.ChangeSelWithUndoRedo(list)");
    editor->AddToSelection(tower);
    Run("editor.DelSelWithUndoRedo()");
    // Deleted objects are freed over the following frames. From here on the old pointers to the
    // two scripted objects must not be used.
    Frames(2);
    EXPECT_EQ(At("Scripted", Point(400, 400)), nullptr);
    EXPECT_EQ(At("Scripted", Point(800, 400)), nullptr);
    // The same pointer shows that the tower was never removed and rebuilt. It still loses its
    // selection mark with the rest.
    EXPECT_EQ(At("Tower", Point(1200, 400)), tower);
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(tower->flags & KGE::gofEditorSelection);

    Run("editor.Undo()");
    // Undo puts objects back from their records, so they are looked up by class and place and not
    // by the addresses from before the deletion.
    KGE::GameObject* a = At("Scripted", Point(400, 400));
    KGE::GameObject* b = At("Scripted", Point(800, 400));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The ignored tower is recorded by no operation: it stays, unselected.
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{a, b}));
    EXPECT_TRUE(a->flags & KGE::gofEditorSelection);

    // Redo has to find the restored objects, not the first ones, and delete them again.
    Run("editor.Redo()");
    Frames(2);
    EXPECT_EQ(At("Scripted", Point(400, 400)), nullptr);
    EXPECT_EQ(At("Tower", Point(1200, 400)), tower);
}

// Objects the rubber band may take: visible ones.
class RubberBandTest : public SelectObjectsBrushTest {
protected:
    // Placing alone does not make an object visible to the band, so the flag is set by hand.
    KGE::GameObject* Visible(const char* className, const Point& at)
    {
        KGE::GameObject* object = Place(className, at);
        object->SetEnumFlags(KGE::efVisible);
        return object;
    }
    // The events are queued from this thread, so it is named as the key thread first, and
    // dispatched before the next stroke reads the keys. A key stays down until its KeyUp is sent,
    // so calls come in pairs.
    void HoldKeys(std::initializer_list<int> keys, int32_t event)
    {
        KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
        for (int key : keys)
            KSL::Terminal::QueueKbdEvent(event, key, 0, false);
        KSL::Terminal::DispatchInput();
    }
};

TEST_F(RubberBandTest, TheBandSelectsWhatItCoversShrinksBackAndIsUndone)
{
    KGE::GameObject* a = Visible("Soldier", Point(400, 400));
    KGE::GameObject* b = Visible("Soldier", Point(800, 800));
    // Stands outside the first bands, and is later the object a locked band must not take.
    Visible("Soldier", Point(2000, 2000));
    Stroke({Point(300, 300), Point(900, 900)});
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{a, b}));
    EXPECT_TRUE(b->flags & KGE::gofEditorSelection);

    // Drawn out and back: the band lets go of what it no longer covers.
    Stroke({Point(300, 300), Point(900, 900), Point(500, 500)});
    EXPECT_EQ(Selection(), std::vector<KGE::GameObject*>{a});
    EXPECT_FALSE(b->flags & KGE::gofEditorSelection);
    // One step takes back the whole stroke: the selection returns to both objects from before it,
    // not to a stage of the drawing.
    Run("editor.Undo()");
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{a, b}));
    Run("editor.Redo()");
    EXPECT_EQ(Selection(), std::vector<KGE::GameObject*>{a});

    // A click on empty ground empties the selection; with left Shift and Ctrl the band adds.
    Stroke({Point(2900, 2900)});
    EXPECT_TRUE(Selection().empty());
    Stroke({Point(300, 300), Point(500, 500)});
    HoldKeys({0xA0, 0xA2}, KSL::Terminal::KbdEvent::KeyDown);
    // This band covers b alone, so finding a in the result shows that it was added to and not
    // replaced.
    Stroke({Point(700, 700), Point(900, 900)});
    HoldKeys({0xA0, 0xA2}, KSL::Terminal::KbdEvent::KeyUp);
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{a, b}));

    // Locked, the band changes nothing.
    Run("editor.ToggleSelectionLock()");
    Stroke({Point(1900, 1900), Point(2100, 2100)});
    EXPECT_EQ(Selection(), (std::vector<KGE::GameObject*>{a, b}));
}

TEST_F(RubberBandTest, TheBandTakesOnlyVisibleObjectsTheFilterAccepts)
{
    KGE::GameObject* soldier = Visible("Soldier", Point(400, 400));
    KGE::GameObject* tower = Visible("Tower", Point(800, 800));
    Place("Soldier", Point(600, 600)); // not visible
    const struct {
        const char* filter;
        bool inverted;
        std::vector<KGE::GameObject*> taken;
    } cases[] = {
        {"CObject", false, {soldier, tower}},
        {"Soldier", false, {soldier}},
        {"Soldier", true, {tower}},
    };
    // The same band covers all three objects each time, so only the filter and its inversion
    // change the result. Each stroke replaces the selection of the last.
    for (const auto& c : cases) {
        Run((std::string("editor.SetSelectionFilter('") + c.filter + "') editor.SetInvertSelectionFilter(" +
             (c.inverted ? "true" : "false") + ")")
                .c_str());
        Stroke({Point(300, 300), Point(900, 900)});
        EXPECT_EQ(Selection(), c.taken) << c.filter << " " << c.inverted;
    }
}

TEST_F(RubberBandTest, TheBandTurnsWithTheCamera)
{
    // Spanned from (400, 800) to (1600, 1200): the first object lies in the plain box, the second
    // in the box turned with a camera heading of 45 degrees.
    KGE::GameObject* inPlainBox = Visible("Soldier", Point(500, 1100));
    KGE::GameObject* inTurnedBox = Visible("Soldier", Point(1100, 1400));
    Stroke({Point(400, 800), Point(1600, 1200)});
    EXPECT_EQ(Selection(), std::vector<KGE::GameObject*>{inPlainBox});
    // The corners stay where the mouse put them, but the sides turn by 45 degrees round the centre
    // (1000, 1000), with half sides of about 566 and 283. The first object lies about 424 off
    // along the short side and falls out; the second, at about 354 and 212, falls in.
    host.heading = 45;
    Stroke({Point(400, 800), Point(1600, 1200)});
    EXPECT_EQ(Selection(), std::vector<KGE::GameObject*>{inTurnedBox});
}

} // namespace
