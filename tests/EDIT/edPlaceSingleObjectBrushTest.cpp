// The single-object placement brush on a small realm: a cursor object of the current class waits
// under the mouse, the wheel steps through the classes, a click places it selected as one undoable
// step and a new cursor object follows.
#include "EDIT/EditorFixture.h"

#include "EDIT/objects/edMapBounds.h"
#include "EDIT/objects/edPlaceSingleObjectBrush.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"

#include <filesystem>
#include <fstream>
#include "KGE/obj/objects/objGameObject.h"

namespace {

using namespace edtest;

class PlaceSingleObjectBrushTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("Scripted, Tower");
        Activate("const.ebtPlaceSingleObject");
    }
    void TearDown() override
    {
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("");
        Run("editor.sbStopAfterFirstPlaced = nil");
        EditorTest::TearDown();
    }
    // The live objects carrying all of the game flags.
    std::vector<KGE::GameObject*> Flagged(uint32_t flags)
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        std::vector<KGE::GameObject*> found;
        for (KGE::GameObject* object : all)
            if ((object->flags & flags) == flags && !(object->flags & KGE::gofWaitingGC))
                found.push_back(object);
        return found;
    }
    // The mouse rests there for a frame, so the cursor object stands under it.
    void Hover(const Point& at)
    {
        Mouse(MouseEvent::Pos, at);
        editor->Update();
    }
    static bool IsClass(const KGE::GameObject* object, const char* name)
    {
        return object->classInfo->name == KSL::StrID(name);
    }
};

TEST(DirectionDeg, GivesTheBearingInWholeDegrees)
{
    const struct {
        KSL::Point to;
        int32_t degrees;
    } cases[] = {{{100, 0}, 0}, {{0, 100}, 90}, {{-100, 0}, 180}, {{0, -100}, -90}, {{-100, -100}, 225}, {{0, 0}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EDIT::DirectionDeg(c.to, KSL::Point(0, 0)), c.degrees) << c.to.x << "," << c.to.y;
}

TEST_F(PlaceSingleObjectBrushTest, MovedObjectsKeepTheirAttachmentsInsideTheMap)
{
    const Point size = map->GetSize();
    KGE::GameObject* tower = Place("Tower", Point(1600, 1600));
    const Point outside(-50, size.y + 50, 7);
    EXPECT_EQ(EDIT::ClampToMapBounds(tower, outside), Point(1000, size.y - 1001, 7));
    EXPECT_EQ(EDIT::ClampToMapBounds(tower, Point(1500, 1600)), Point(1500, 1600));

    // A soldier on the tower's top spot, 500 up, reaches twice that from a tower twice as large.
    int32_t top = 0, end = 0;
    tower->GetEntity()->GetSpotRange(tower->state, KGE::Entity::SpotTypeId(KSL::StrID("Top")), top, end);
    KGE::GameObject::Attach(tower, Place("Soldier", Point(1600, 1600)), top);
    tower->scale = 200;
    EXPECT_EQ(EDIT::GetAttachReach(tower), 1000);
    EXPECT_EQ(EDIT::ClampToMapBounds(tower, outside), Point(2000, size.y - 2001, 7));
}

TEST_F(PlaceSingleObjectBrushTest, TheCursorObjectStopsAtTheMapMargin)
{
    const Point size = map->GetSize();
    Hover(Point(50, size.y - 50, 0));
    const std::vector<KGE::GameObject*> cursor = Flagged(KGE::gofEditorCursorObj);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor.front()->pos.x, 1000);
    EXPECT_EQ(cursor.front()->pos.y, size.y - 1001);
}

TEST_F(PlaceSingleObjectBrushTest, AGroupFileGivesItsObjectsAsCursorObjectsAndAMissingOneNothing)
{
    const std::vector<KGE::GameObject*> pair = {Place("Scripted", Point(1200, 1200)),
                                                Place("Scripted", Point(1400, 1200))};
    KGE::LuaPushObjList(L, pair);
    lua_setglobal(L, "pair");
    // Group files are looked up under the root of the file system, the test's working folder.
    const std::filesystem::path groups = "data/groups";
    std::filesystem::create_directories(groups);
    std::ofstream(groups / "editortestpair.lua") << "around = __pt return pair";
    auto use = [&](const char* list) {
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign(list);
        Run("editor.Reload()");
    };

    use(":missing");
    EXPECT_TRUE(Flagged(KGE::gofEditorCursorObj).empty());

    SetInt("EditorState.BrushType", 0); // the brush becomes current again with the new list
    Run("editor.Reload()");
    SetInt("EditorState.BrushType", 11);
    use(":EditorTestPair");
    EXPECT_EQ(Flagged(KGE::gofEditorCursorObj), pair);
    EXPECT_EQ(Eval("type(around)"), "userdata");
    std::filesystem::remove(groups / "editortestpair.lua");
}

TEST_F(PlaceSingleObjectBrushTest, TheWheelStepsThroughTheClassesAndWraps)
{
    auto cursorClass = [&] {
        const std::vector<KGE::GameObject*> cursor = Flagged(KGE::gofEditorCursorObj);
        return cursor.size() == 1 ? std::string(cursor.front()->classInfo->name.c_str()) : std::string("none");
    };
    EXPECT_EQ(cursorClass(), "Scripted");
    editor->OnMouse({MouseEvent::Wheel, 0, 0, 1});
    EXPECT_EQ(cursorClass(), "Tower");
    editor->OnMouse({MouseEvent::Wheel, 0, 0, 1});
    EXPECT_EQ(cursorClass(), "Scripted");
    editor->OnMouse({MouseEvent::Wheel, 0, 0, -1});
    EXPECT_EQ(cursorClass(), "Tower");
    Run("editor.SetNextObject()");
    EXPECT_EQ(cursorClass(), "Scripted");
    Run("editor.SetPrevObject()");
    EXPECT_EQ(cursorClass(), "Tower");
}

TEST_F(PlaceSingleObjectBrushTest, AClickPlacesTheCursorObjectSelectedAndUndoTakesItAway)
{
    editor->OnMouse({MouseEvent::Wheel, 0, 0, 1}); // a class with surfaces
    ASSERT_EQ(Flagged(KGE::gofEditorCursorObj).size(), 1u);
    Hover(Point(1000, 1000, 0));
    Stroke({Point(1000, 1000, 0), Point(1000, 1200, 0)});
    const std::vector<KGE::GameObject*> placed = Flagged(KGE::gofEditorSelection | KGE::gofPermanent);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_TRUE(IsClass(placed.front(), "Tower"));
    EXPECT_FALSE(placed.front()->flags & KGE::gofEditorCursorObj);
    EXPECT_TRUE(placed.front()->enumFlags & KGE::efSurfaces); // its class has surfaces again
    EXPECT_EQ(placed.front()->GetVisualAngleDeg(), 90);       // dragged a quarter turn
    EXPECT_EQ(editor->GetSelection(), placed);
    EXPECT_EQ(Flagged(KGE::gofEditorCursorObj).size(), 1u); // the next one waits

    Run("editor.Undo()");
    EXPECT_TRUE(Flagged(KGE::gofEditorSelection | KGE::gofPermanent).empty());
}

TEST_F(PlaceSingleObjectBrushTest, StoppingAfterTheFirstLeavesNoNewCursorObject)
{
    Run("editor.sbStopAfterFirstPlaced = true");
    Stroke({Point(1000, 1000, 0), Point(1000, 1000, 0)});
    EXPECT_TRUE(Flagged(KGE::gofEditorCursorObj).empty());
    EXPECT_EQ(Flagged(KGE::gofEditorSelection).size(), 1u);
    EXPECT_EQ(Eval("#editor.GetLastPlacedObjects()"), "1");
}

} // namespace

namespace {

// The object waiting under the mouse stays where it was while the mouse is off the map, goes when
// another brush is chosen or the editor is left, and comes back when the brush is chosen again.
TEST_F(PlaceSingleObjectBrushTest, TheCursorObjectStaysOnTheMapAndGoesWithTheBrush)
{
    Hover(Point(1600, 1600));
    ASSERT_EQ(Flagged(KGE::gofEditorCursorObj).size(), 1u);
    KGE::GameObject* waiting = Flagged(KGE::gofEditorCursorObj)[0];
    const Point at = waiting->pos;
    host.onTerrain = false;
    Hover(Point(1600, 1600));
    EXPECT_EQ(waiting->pos, at);
    host.onTerrain = true;

    // The object waits in the editor's work list, which the selection brush shares: beginning the
    // brushes on a realm again leaves it there, and the next brush still takes it away.
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "1");
    editor->SetRealm(realm);
    EXPECT_EQ(Eval("#editor.GetDraggingObjects()"), "1");
    Activate("const.ebtObjects");
    EXPECT_TRUE(Flagged(0).empty());
    Activate("const.ebtPlaceSingleObject");
    Hover(Point(1600, 1600));
    EXPECT_EQ(Flagged(KGE::gofEditorCursorObj).size(), 1u);

    SetInt("EditorState.Active", 0);
    Run("editor.Reload()");
    EXPECT_TRUE(Flagged(KGE::gofEditorCursorObj).empty());
}

} // namespace
