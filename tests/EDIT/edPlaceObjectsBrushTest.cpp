// The scatter brush stroked over a small realm: a jittered grid of objects inside the map's
// interior, existing objects kept or removed, and the whole stroke undone and redone.
#include "EDIT/EditorFixture.h"

#include "EDIT/objects/edPlaceObjectsBrush.h"
#include "KGE/obj/objects/objGameObject.h"

namespace {

using namespace edtest;

TEST(ScatterHash, TheTableIsTheTwistersSeedingWithASignedShiftAndValuesStayInRange)
{
    int32_t table[100];
    EDIT::SeedHashTable(5489, table);
    EXPECT_EQ(uint32_t(table[1]), 1301868182u);
    EXPECT_EQ(uint32_t(table[99]), 2505111409u); // negative entries shift in their sign
    EDIT::SeedHashTable(-7, table);
    EXPECT_EQ(EDIT::HashRandom(table, -7, 5, 5, 3, 4), 5);
    for (int32_t d = -50; d < 50; ++d) {
        const int32_t v = EDIT::HashRandom(table, -7, 100, -100, d, 2 * d);
        EXPECT_GE(v, -100);
        EXPECT_LT(v, 100);
    }
}

class PlaceObjectsBrushTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("Scripted");
        SetInt("EditorState.BrushObjectsDensity", 200);
    }
    void TearDown() override
    {
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("");
        SetInt("EditorState.BrushObjectsDensity", 0);
        EditorTest::TearDown();
    }
    std::vector<KGE::GameObject*> Scripted()
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        std::vector<KGE::GameObject*> out;
        for (KGE::GameObject* o : all)
            if (o->classInfo->name == KSL::StrID("Scripted") && !(o->flags & KGE::gofWaitingGC))
                out.push_back(o);
        return out;
    }
};

TEST_F(PlaceObjectsBrushTest, AStrokeScattersInsideTheInteriorAndIsUndoneAndRedone)
{
    KGE::GameObject* old = Place("Scripted", Point(1650, 1650));
    old->SetEnumFlags(KGE::efVisible);
    // Without an editor there is no scatter brush: both flags read true.
    editor->Leave();
    EXPECT_EQ(Eval("editor.GetRandomizeRotation()"), "true");
    EXPECT_EQ(Eval("editor.GetRandomizeSize()"), "true");
    editor->Enter();
    Activate("const.ebtPlaceObjects", 600);
    Run("editor.SetRandomizeRotation(false) editor.SetRandomizeSize()");
    EXPECT_EQ(Eval("editor.GetRandomizeRotation()"), "false");
    EXPECT_EQ(Eval("editor.GetRandomizeSize()"), "true");
    Stroke({Point(1600, 1600, 0), Point(1700, 1600, 0)});
    Frames(2);
    const std::vector<KGE::GameObject*> placed = Scripted();
    ASSERT_GT(placed.size(), 3u);
    for (KGE::GameObject* o : placed) {
        EXPECT_GE(o->pos.x, 1000);
        EXPECT_LT(o->pos.x, 2200);
        EXPECT_GE(o->pos.y, 1000);
        EXPECT_LT(o->pos.y, 2200);
        EXPECT_EQ(o->angle, 0);
        EXPECT_TRUE(o->flags & KGE::gofPermanent);
    }

    Run("editor.Undo()");
    Frames(2);
    ASSERT_EQ(Scripted().size(), 1u); // only the object that stood there before
    EXPECT_EQ(Scripted()[0]->pos, Point(1650, 1650, Point::NoHeight));
    EXPECT_TRUE(Scripted()[0]->enumFlags & KGE::efVisible);
    Run("editor.Redo()");
    Frames(2);
    EXPECT_EQ(Scripted().size(), placed.size());
}

// A density below a metre is kept as asked, in the variable, the status line and the grid: at 30
// the stroke's interior holds far more objects than grid points a metre apart would give.
TEST_F(PlaceObjectsBrushTest, ADensityBelowAMetreIsKept)
{
    SetInt("EditorState.BrushObjectsDensity", 30);
    Activate("const.ebtPlaceObjects", 600);
    EXPECT_EQ(static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("EditorState.BrushObjectsDensity"))->GetValue(), 30);
    EXPECT_NE(GetStr("EditorState.StatusText3").find("Density 30"), std::string::npos)
        << GetStr("EditorState.StatusText3");
    Stroke({Point(1600, 1600, 0), Point(1700, 1600, 0)});
    // The interior's 1200 x 1200 units hold at most 13 x 13 points a metre apart, 41 x 41 at 30.
    EXPECT_GT(Scripted().size(), 169u);
    EXPECT_LE(Scripted().size(), 41u * 41u);
}

// A new realm starts the brush afresh: both randomize flags are on again.
TEST_F(PlaceObjectsBrushTest, BeginningOnARealmRandomizesAgain)
{
    Activate("const.ebtPlaceObjects", 600);
    Run("editor.SetRandomizeRotation(false) editor.SetRandomizeSize(false)");
    editor->SetRealm(realm);
    EXPECT_EQ(Eval("editor.GetRandomizeRotation()"), "true");
    EXPECT_EQ(Eval("editor.GetRandomizeSize()"), "true");
}

// A dense stroke makes a bounded share of its objects a step and goes on with the frames while the
// button is held.
TEST_F(PlaceObjectsBrushTest, ADenseStrokeFinishesOverTheFrames)
{
    SetInt("EditorState.BrushObjectsDensity", 40);
    Activate("const.ebtPlaceObjects", 600);
    // In the last rows of the brush's reach: a first step stops well before them.
    KGE::GameObject* late = Place("Scripted", Point(1650, 2150));
    late->SetEnumFlags(KGE::efVisible);

    // About 700 points 40 apart lie within the brush's reach inside the map's interior.
    Mouse(MouseEvent::LButtonDown, Point(1600, 1600, 0));
    const size_t first = Scripted().size();
    EXPECT_LE(first, 513u) << "one step makes at most 512 objects";
    editor->Update();
    const size_t held = Scripted().size();
    EXPECT_GT(held, first) << "the held stroke goes on with the frames";
    editor->Update();
    EXPECT_EQ(Scripted().size(), held) << "walked whole, a stroke makes nothing twice";
    Mouse(MouseEvent::LButtonUp, Point(1600, 1600, 0));
    EXPECT_EQ(Scripted().size(), held);
    Run("editor.Undo()");
    Frames(2);
    ASSERT_EQ(Scripted().size(), 1u);
    late = Scripted()[0]; // the undo brings back the object the stroke kept
    EXPECT_EQ(late->pos, Point(1650, 2150, Point::NoHeight));
}

// A click, let go in the frame it began, still puts an object at each of the stroke's points: about
// 700 points 40 apart lie in the marked cells of the brush's disc (pi 600^2 / 40^2 is 707), far
// more than the click's first step makes.
TEST_F(PlaceObjectsBrushTest, AClickPutsAnObjectAtEachPointOfTheStroke)
{
    SetInt("EditorState.BrushObjectsDensity", 40);
    Activate("const.ebtPlaceObjects", 600);
    Mouse(MouseEvent::LButtonDown, Point(1600, 1600, 0));
    EXPECT_LE(Scripted().size(), 512u) << "the first step";
    Mouse(MouseEvent::LButtonUp, Point(1600, 1600, 0));
    const size_t made = Scripted().size();
    EXPECT_GT(made, 650u) << "about one per 40 x 40 units of the disc";
    EXPECT_LT(made, 800u);
    for (KGE::GameObject* o : Scripted())
        EXPECT_LE((o->pos - Point(1600, 1600, Point::NoHeight)).Len2D(), 600 + 142)
            << "in a marked cell: within the brush's reach and a cell's diagonal";
    editor->Update();
    EXPECT_EQ(Scripted().size(), made) << "the stroke ended makes nothing more";
    Run("editor.Undo()");
    Frames(2);
    EXPECT_TRUE(Scripted().empty());
}

// A click whose brush holds more points than a release makes (about 70,000 four units apart; the
// realm's pool holds 1,024 objects, and a creation that fails counts as one made) ends after the
// first step and 64 steps more, and keeps the object standing where it had not reached.
TEST_F(PlaceObjectsBrushTest, AClickPastWhatOneReleaseMakesKeepsWhatItHadNotReached)
{
    SetInt("EditorState.BrushObjectsDensity", 4);
    Activate("const.ebtPlaceObjects", 600);
    KGE::GameObject* late = Place("Scripted", Point(1650, 2150));
    late->SetEnumFlags(KGE::efVisible);
    Mouse(MouseEvent::LButtonDown, Point(1600, 1600, 0));
    Mouse(MouseEvent::LButtonUp, Point(1600, 1600, 0));
    EXPECT_FALSE(late->flags & KGE::gofWaitingGC) << "a stroke let go early destroys nothing it had not reached";
    EXPECT_TRUE(late->enumFlags & KGE::efVisible);
    Run("editor.Undo()");
    Frames(2);
    EXPECT_EQ(Scripted().size(), 1u) << "its undo brings back no second one";
}

TEST_F(PlaceObjectsBrushTest, NoSpacingPaintsNothing)
{
    SetInt("EditorState.BrushObjectsDensity", 0);
    Activate("const.ebtPlaceObjects", 600);
    Stroke({Point(1600, 1600, 0), Point(1700, 1600, 0)});
    EXPECT_TRUE(Scripted().empty());
}

} // namespace
