// The editor core, its undo queue, object operations and groups, and the height brushes.
#include "EDIT/EditorFixture.h"

#include "EDIT/undo/edObjectEditOps.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "EDIT/undo/edUndoQueue.h"

#include <algorithm>
#include <vector>

namespace {

using namespace edtest;
using KSL::Point;
using KSL::Terminal::MouseEvent;

TEST_F(EditorTest, ADormantEditorPassesEveryEventAndMakesNoBrush)
{
    Run("editor.Reload()");
    EXPECT_EQ(editor->GetCurrentBrush(), nullptr);
    EXPECT_TRUE(Mouse(MouseEvent::LButtonDown));
    EXPECT_TRUE(Mouse(MouseEvent::LButtonUp));
    EXPECT_EQ(host.holds, 0);
}

TEST_F(EditorTest, TheBrushTypeChoosesTheBrushAndItsStatusTexts)
{
    Activate("const.ebtTerrainChangeHeight", 400, 7, -1);
    EXPECT_NE(editor->GetCurrentBrush(), nullptr);
    EXPECT_EQ(GetStr("EditorState.StatusText2"), "Height change");
    EXPECT_EQ(GetStr("EditorState.StatusIcon2"), "Common/ui/editor/status/change height down.tga");
    EXPECT_EQ(GetStr("EditorState.StatusText3"), "Brush Size 400; Height change -1; Strength 7");

    static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign(std::string(36, 'a'));
    Activate("const.ebtDeleteObjects");
    EXPECT_EQ(GetStr("EditorState.StatusText2"), "Delete [" + std::string(35, 'a') + "...]");
    // The road type has no brush of its own: the selection slot, with an empty title.
    Activate("const.ebtRoadType");
    EXPECT_EQ(GetStr("EditorState.StatusText2"), "");
    static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("");
}

// Each brush type's title, icon and settings on the status line; an empty icon file leaves the icon
// the brush before showed.
TEST_F(EditorTest, EveryBrushTypeShowsItsTitleIconAndSettings)
{
    SetInt("EditorState.BrushObjectsDensity", 30);
    static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("Tower");
    const struct {
        const char* type;
        const char* icon;
        const char* title;
        const char* settings;
    } rows[] = {
        {"const.ebtTerrainSetHeight", "set height.tga", "Height", "Brush Size 400; Strength 7"},
        {"const.ebtTerrainChangeHeight", "change height up.tga", "Height change",
         "Brush Size 400; Height change 0; Strength 7"},
        {"const.ebtTerrainSmoothHeight", "smooth terrain.tga", "Smooth", "Brush Size 400; Strength 7"},
        {"const.ebtAddWater", "add water.tga", "Add water", ""},
        {"const.ebtSelectPrefab", "", "Select prefab", ""},
        {"const.ebtRemoveWater", "remove water.tga", "Remove water", ""},
        {"const.ebtObjects", "select objects.tga", "Select objects", ""},
        {"const.ebtDeleteObjects", "delete objects.tga", "Delete [Tower]", "Brush Size 400"},
        {"const.ebtPlaceObjects", "place objects.tga", "Place [Tower]", "Brush Size 400; Density 30"},
        {"const.ebtEnrichTerrain", "place objects.tga", "Enrich Terrain", "Brush Size 400; Density 30"},
        {"const.ebtGizmoMove", "place single object.tga", "Move Gizmo", ""},
        {"const.ebtGizmoScale", "place single object.tga", "Scale Gizmo", ""},
        {"const.ebtGizmoRotate", "place single object.tga", "Rotate Gizmo", ""},
        {"const.ebtVertexPushHeight", "set height.tga", "Vertex Push", "Brush Size 400; Strength 7"},
        {"const.ebtTerrainMakePath", "set height.tga", "Make Path Tool", "Brush Size 400"},
        {"const.ebtTerrainRamp", "ramp.tga", "Ramp Tool", "Brush Size 400"},
        {"const.ebtPassability", "passability.tga", "Passability", ""},
    };
    for (const auto& row : rows) {
        Activate("const.ebtPassability", 400, 7);
        Activate(row.type, 400, 7);
        EXPECT_EQ(GetStr("EditorState.StatusText2"), row.title) << row.type;
        EXPECT_EQ(GetStr("EditorState.StatusIcon2"),
                  std::string("Common/ui/editor/status/") + (*row.icon ? row.icon : "passability.tga"))
            << row.type;
        EXPECT_EQ(GetStr("EditorState.StatusText3"), row.settings) << row.type;
    }
    static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("");
}

// The terrain type brush names the records its type positions show through the table's
// remapping; a position outside the table shows as an unnamed type.
TEST_F(EditorTest, TheTerrainTypeBrushNamesTheTypesItsPositionsShow)
{
    const KGE::TerrainTypeTable saved = KGE::g_TerrainTypes;
    KGE::g_TerrainTypes.types.assign(2, KGE::TerrainType());
    KGE::g_TerrainTypes.types[0].name = "Grass";
    KGE::g_TerrainTypes.types[0].diffuse = "grass.dds";
    KGE::g_TerrainTypes.types[1].name = "Sand";
    KGE::g_TerrainTypes.types[1].diffuse = "sand.dds";
    KGE::g_TerrainTypes.order = {1, 0};
    SetInt("EditorState.BrushHorizontalTerrainType", 0);
    SetInt("EditorState.BrushVerticalTerrainType", 1);
    Activate("const.ebtTerrainType");
    EXPECT_EQ(GetStr("EditorState.StatusText1"), "Terrain: Sand");
    EXPECT_EQ(GetStr("EditorState.StatusIcon1"), "UI/editor/sand.dds");
    EXPECT_EQ(GetStr("EditorState.StatusText2"), "Terrain: Grass");
    EXPECT_EQ(GetStr("EditorState.StatusIcon2"), "UI/editor/grass.dds");
    EXPECT_EQ(GetStr("EditorState.StatusText3"), "Brush Size 400");
    SetInt("EditorState.BrushHorizontalTerrainType", 5);
    Run("editor.Reload()");
    EXPECT_EQ(GetStr("EditorState.StatusText1"), "Terrain: ");
    EXPECT_EQ(GetStr("EditorState.StatusIcon1"), "");
    KGE::g_TerrainTypes = saved;
    SetInt("EditorState.BrushHorizontalTerrainType", 0);
    SetInt("EditorState.BrushVerticalTerrainType", 0);
}

// Editing stops the game time; leaving starts it again only when editing stopped it.
TEST_F(EditorTest, EnteringTheEditorPausesTheGameAndLeavingRestoresThePause)
{
    Activate("const.ebtObjects");
    uint8_t& paused = KGE::g_pGameSession->Time().gamePaused;
    for (const uint8_t before : {uint8_t(0), uint8_t(1)}) {
        paused = before;
        Run("editor.Enter()");
        EXPECT_EQ(paused, 1) << int(before);
        Run("editor.Leave()");
        EXPECT_EQ(paused, before) << int(before);
    }
    paused = 0;
}

TEST_F(EditorTest, AChangeStrokeIsUndoneAndRedoneExactly)
{
    Activate("const.ebtTerrainChangeHeight", 400, 1000, 500);
    const Snapshot before = Take();
    Stroke({Point(1600, 1600, 0), Point(1800, 1600, 0), Point(2000, 1600, 0)});
    const Snapshot after = Take();
    EXPECT_EQ(HeightAt(8, 8), before.heights[8 * 17 + 8] + 500);
    EXPECT_EQ(HeightAt(0, 0), before.heights[0]);
    EXPECT_EQ(after.heights, after.visible);
    EXPECT_EQ(host.holds, 1);
    EXPECT_EQ(host.releases, 1);

    Run("editor.ClearDirtyFlag(-1) ok = editor.GetDirtyFlag(-1)");
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    Run("editor.Redo()");
    EXPECT_TRUE(Take() == after);
    Run("ok = editor.GetDirtyFlag(-1)");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST_F(EditorTest, TheChangeModesKeepTheirDirectionAndHeightsStayInRange)
{
    // Changes far beyond the heights, up to the ends of the script's number range, stop at them.
    for (const auto& [change, height] : {std::pair{INT32_MIN, 0}, {INT32_MAX, 64999}, {70000, 64999}}) {
        Activate("const.ebtTerrainChangeHeight", 400, 1000, change);
        Stroke({Point(1600, 1600, 0)});
        EXPECT_EQ(HeightAt(8, 8), height) << change;
    }
    // Lowering in raise mode changes nothing.
    Run("editor.SetChangeHeightBrushMode(const.SetChangeHeightBrushModeRaise)");
    SetInt("EditorState.BrushHeightChange", -300);
    Run("editor.Reload()");
    Stroke({Point(1600, 1600, 0)});
    EXPECT_EQ(HeightAt(8, 8), 64999);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return editor.GetChangeHeightBrushMode()"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_settop(L, 0);
}

TEST_F(EditorTest, ASetStrokePullsTowardsThePressHeightAndAPressAloneChangesNothing)
{
    Activate("const.ebtTerrainSetHeight", 400, 1000);
    for (int32_t x = 0; x < 17; ++x)
        terrain->Heights()[8 * 17 + x] = terrain->VisibleHeights()[8 * 17 + x] = uint16_t(100 * x);
    const Snapshot before = Take();
    Stroke({Point(800, 1600, 0)});
    EXPECT_TRUE(Take() == before);
    Stroke({Point(800, 1600, 0), Point(1600, 1600, 0), Point(2400, 1600, 0)});
    EXPECT_EQ(HeightAt(8, 8), 400);
    Run("editor.Undo()");
    EXPECT_EQ(HeightAt(8, 8), 800);
}

TEST_F(EditorTest, SpaceWheelAndOtherButtonsArePassedOn)
{
    Activate("const.ebtTerrainChangeHeight");
    EXPECT_TRUE(Mouse(MouseEvent::LButtonUp)); // no stroke runs
    EXPECT_TRUE(Mouse(MouseEvent::RButtonDown));
    EXPECT_TRUE(Mouse(MouseEvent::Wheel));
    EXPECT_TRUE(Mouse(MouseEvent::Pos));
    SetInt("EditorState.Mode", 1);
    Run("editor.Reload()");
    EXPECT_TRUE(Mouse(MouseEvent::LButtonDown));
    SetInt("EditorState.Mode", 0);
}

TEST_F(EditorTest, ApplyWaterNeedsAHeightAndIsUndoable)
{
    Activate("const.ebtAddWater");
    const Snapshot before = Take();
    Run("editor.ApplyWater(point(1600, 1600))"); // reported, and refused
    EXPECT_TRUE(Take() == before);
    Run("editor.ApplyWater(point(1600, 1600, 300))");
    EXPECT_FALSE(Take() == before);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
}

TEST_F(EditorTest, ApplyWaterHoldsHeightsBeyondTheLevelsAtTheirEnds)
{
    // Heights past either end of the 16-bit levels fill as the end does, never as their low bits.
    const struct {
        int64_t z, sameAs;
    } cases[] = {{65536, 65535}, {70000, 65535}, {2147483646, 65535}, {-1, 0}, {-2147483647, 0}};
    Activate("const.ebtAddWater");
    const Snapshot before = Take();
    auto applied = [&](int64_t z) {
        Run(("editor.ApplyWater(point(1600, 1600, " + std::to_string(z) + "))").c_str());
        const Snapshot after = Take();
        Run("editor.Undo()");
        EXPECT_TRUE(Take() == before) << z;
        return after;
    };
    for (const auto& c : cases)
        EXPECT_TRUE(applied(c.z) == applied(c.sameAs)) << c.z;
    EXPECT_FALSE(applied(65535) == applied(0));
}

// The objects of a class standing at a point, with their states.
std::vector<KGE::GameObject*> ObjectsAt(KGE::IMap* map, const char* className, const Point& at)
{
    KGE::ObjectVector all, out;
    map->CollectAll(all, 1, 0xFFFFFFFFu);
    for (KGE::GameObject* object : all)
        if (object->classInfo->name == KSL::StrID(className) && object->pos == at)
            out.push_back(object);
    return out;
}

TEST_F(EditorTest, ABracketedChangeOfObjectsIsUndoneAndRedoneWithTheScriptsEntries)
{
    Run("entries, applied, freed = 0, '', 0 "
        "editor.CreateUndoEntrty = function(o) entries = entries + 1 return entries end "
        "editor.ApplyUndoEntrty = function(o, e) applied = applied .. e .. ' ' end "
        "editor.CopyUndoEntry = function(e) return e + 100 end "
        "editor.FreeUndoEntry = function(e) freed = freed + 1 end "
        "objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
    const Point was(400, 400, 1000), now(1200, 1200, 1000);
    KGE::GameObject* before = Place("Scripted", was);
    before->SetState(StateOf("walk"));
    KGE::GameObject* other = Place("Scripted", Point(400, 400, 1000)); // same place, other state
    auto setList = [this](const char* name, std::vector<KGE::GameObject*> objects) {
        KGE::LuaPushObjList(L, objects);
        lua_setglobal(L, name);
    };

    // A dormant editor records nothing.
    setList("list", {before});
    Run("editor.BegOperation(list) editor.EndOperation(list)");
    EXPECT_EQ(Eval("entries"), "0");

    Activate("const.ebtObjects");
    Run("editor.BegOperation(list)");
    KGE::GameObject::Destroy(before);
    Frames(2);
    setList("list", {Place("Scripted", now)});
    Run("editor.EndOperation(list)");
    EXPECT_EQ(Eval("entries"), "2");

    Run("editor.Undo()");
    Frames(2);
    EXPECT_TRUE(ObjectsAt(map, "Scripted", now).empty());
    auto back = ObjectsAt(map, "Scripted", was);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NE(std::find(back.begin(), back.end(), other), back.end());
    const KGE::GameObject* recreated = back[0] == other ? back[1] : back[0];
    EXPECT_EQ(recreated->state, StateOf("walk"));
    EXPECT_EQ(Eval("applied"), "101 "); // the entry the operation copied for itself

    // Redo deletes one object of the class at the recorded x and y: the first the map delivers,
    // whatever its state or height.
    Run("editor.Redo()");
    Frames(2);
    EXPECT_EQ(ObjectsAt(map, "Scripted", was).size(), 1u);
    EXPECT_EQ(ObjectsAt(map, "Scripted", now).size(), 1u);
    EXPECT_EQ(Eval("applied"), "101 102 ");

    // Recording freed the first entry of each record once copied; a new realm's fresh history lets
    // go of the placed records; the bracket's first half stays pending until the next
    // editor.BegOperation.
    EXPECT_EQ(Eval("freed"), "2");
    editor->SetRealm(realm);
    EXPECT_EQ(Eval("freed"), "3");
    Run("editor.BegOperation(objlist.new())");
    EXPECT_EQ(Eval("freed"), "4");
}

// A placed object whose state and height changed after the placement (as a placement callback
// changes them) is still the one undo takes away; redo brings back one object, not a twin.
TEST_F(EditorTest, UndoOfAPlacementFindsTheObjectByClassAndPlaceAlone)
{
    Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
    Activate("const.ebtObjects");
    const Point at(800, 800, 1000);
    KGE::GameObject* placed = Place("Scripted", at);
    editor->UndoQueue().Push(EDIT::CreatePlaceObjectsEditOp({placed}));
    placed->SetState(StateOf("walk"));
    placed->SetPos(Point(800, 800, 1500), placed->GetTime(), 0);
    Run("editor.Undo()");
    Frames(2);
    EXPECT_TRUE(ObjectsAt(map, "Scripted", Point(800, 800, 1500)).empty());
    Run("editor.Redo()");
    Frames(2);
    EXPECT_EQ(ObjectsAt(map, "Scripted", at).size(), 1u);
    EXPECT_TRUE(ObjectsAt(map, "Scripted", Point(800, 800, 1500)).empty());
}

// An operation that counts what it was asked to do.
struct CountingOp : EDIT::IEditOp, KSL::CRefCounted {
    int applied = 0, reverted = 0;
    uint32_t mask = 0xFFFFFFFFu;
    void Apply(KGE::IRealm*) override { ++applied; }
    void Revert(KGE::IRealm*) override { ++reverted; }
    uint32_t GetDirtyFlags() override { return mask; }
};

TEST(UndoQueue, PushDropsTheRedoHistoryAndKeepsEveryDoneOperation)
{
    std::unique_ptr<EDIT::IUndoQueue> queue(EDIT::CreateUndoQueue());
    KSL::RCPtr<CountingOp> a(new CountingOp), b(new CountingOp);
    a->mask = 0;
    queue->Undo(); // empty: nothing, not even dirty bits
    EXPECT_EQ(queue->GetDirtyFlags(), 0u);
    queue->Push(EDIT::EditOpPtr(a.Get()));
    EXPECT_EQ(queue->GetDirtyFlags(), 0u); // a selection-like change leaves the realm clean
    queue->Undo();
    queue->Push(EDIT::EditOpPtr(b.Get()));
    queue->Redo(); // a's redo was dropped by the push
    EXPECT_EQ(a->applied, 0);

    // A long session: undo reaches back to its first operation, newest first, and no further.
    std::vector<KSL::RCPtr<CountingOp>> session;
    for (int i = 0; i < 300; ++i) {
        session.emplace_back(new CountingOp);
        queue->Push(EDIT::EditOpPtr(session.back().Get()));
    }
    for (int i = 299; i >= 0; --i) {
        queue->Undo();
        ASSERT_EQ(session[size_t(i)]->reverted, 1) << i;
        if (i > 0) {
            ASSERT_EQ(session[size_t(i) - 1]->reverted, 0) << i;
        }
    }
    queue->Undo();
    EXPECT_EQ(b->reverted, 1);
    queue->Undo(); // nothing left
    EXPECT_EQ(b->reverted, 1);
    EXPECT_EQ(a->reverted, 1);

    KSL::RCPtr<CountingOp> d(new CountingOp);
    EDIT::EditOpPtr tuple = EDIT::CreateTupleEditOp(nullptr, EDIT::EditOpPtr(d.Get()));
    tuple->Apply(nullptr);
    tuple->Revert(nullptr);
    EXPECT_EQ(d->applied, 1);
    EXPECT_EQ(d->reverted, 1);
}

// A destroyed object leaves its group's ring at once, so the ring never leads to a dead object.
TEST_F(EditorTest, ADestroyedObjectLeavesItsGroup)
{
    KGE::GameObject* a = Place("Soldier", Point(400, 400));
    KGE::GameObject* b = Place("Soldier", Point(800, 400));
    KGE::GameObject* c = Place("Soldier", Point(1200, 400));
    for (KGE::GameObject* object : {a, b, c})
        editor->SetObjectGroup(object, 2);
    KGE::GameObject::Destroy(b);
    EXPECT_EQ(editor->GetGroupRings().count(b), 0u);
    EXPECT_EQ(editor->GetObjectGroups().count(b), 0u);
    EXPECT_EQ(editor->GetNextInGroup(a), c);
    EXPECT_EQ(editor->GetNextInGroup(c), a);
    Frames(2);
}

TEST(ObjectGroups, RingsFollowTheHeadAndIdsAreGiven)
{
    EDIT::Editor editor;
    auto* objects = reinterpret_cast<KGE::GameObject*>(std::malloc(64));
    KGE::GameObject *a = objects, *b = objects + 1, *c = objects + 2;
    editor.SetObjectGroup(a, 5);
    editor.SetObjectGroup(b, 5);
    editor.SetObjectGroup(c, 5);
    editor.SetObjectGroup(a, -1); // leaves a where it is
    EXPECT_EQ(editor.GetNextInGroup(a), c);
    EXPECT_EQ(editor.GetNextInGroup(c), b);
    EXPECT_EQ(editor.GetNextInGroup(b), a);
    editor.RemoveObjectFromGroup(a);
    EXPECT_EQ(editor.GetGroupHeads().at(5), c);
    EXPECT_EQ(editor.GetNextInGroup(c), b);
    EXPECT_EQ(editor.GetNextInGroup(b), c);
    editor.RemoveObjectFromGroup(b);
    editor.RemoveObjectFromGroup(c);
    EXPECT_TRUE(editor.GetGroupHeads().empty());

    // Rings without ids are numbered in the order of their lowest member.
    editor.SetNextInGroup(a, b);
    editor.SetNextInGroup(b, a);
    editor.SetNextInGroup(c, c);
    editor.GenerateGroupIDs();
    EXPECT_EQ(editor.GetObjectGroup(a), 1);
    EXPECT_EQ(editor.GetObjectGroup(b), 1);
    EXPECT_EQ(editor.GetObjectGroup(c), -1); // a ring of one gets no id
    std::free(objects);
}

} // namespace
