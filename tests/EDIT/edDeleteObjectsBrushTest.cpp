// The delete-objects brush stroked over a small realm: the listed classes on painted cells vanish
// during the stroke, go at its end, and come back visible with an undo.
#include "EDIT/EditorFixture.h"

#include "KGE/obj/objects/objGameObject.h"

namespace {

using namespace edtest;

class DeleteObjectsBrushTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Run("objlist = {new = function() return {userdatatype__ = 'objlist'} end}");
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("Scripted");
    }
    void TearDown() override
    {
        static_cast<KGE::LuaStr*>(KGE::LuaVar::Find("EditorState.ObjClassList"))->Assign("");
        EditorTest::TearDown();
    }
    // The live objects of the class at the point.
    size_t CountAt(const char* className, const Point& at)
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        return size_t(std::count_if(all.begin(), all.end(), [&](KGE::GameObject* o) {
            return o->classInfo->name == KSL::StrID(className) && o->pos == at && !(o->flags & KGE::gofWaitingGC);
        }));
    }
};

TEST_F(DeleteObjectsBrushTest, ListedClassesOnPaintedCellsGoAndComeBackVisibleWithUndo)
{
    const Point near(400, 400), beside(600, 400), far(2000, 2000);
    KGE::GameObject* taken = Place("Scripted", near);
    taken->SetEnumFlags(KGE::efVisible);
    Place("Tower", beside);
    Place("Scripted", far);
    Activate("const.ebtDeleteObjects", 300);

    Mouse(MouseEvent::LButtonDown, Point(400, 400, 0));
    EXPECT_FALSE(taken->enumFlags & KGE::efVisible); // hidden while the stroke goes on
    Mouse(MouseEvent::Pos, Point(800, 400, 0));
    Mouse(MouseEvent::LButtonUp, Point(800, 400, 0));
    Frames(2);
    EXPECT_EQ(CountAt("Scripted", near), 0u);
    EXPECT_EQ(CountAt("Tower", beside), 1u); // not a listed class
    EXPECT_EQ(CountAt("Scripted", far), 1u); // not on a painted cell

    Run("editor.Undo()");
    ASSERT_EQ(CountAt("Scripted", near), 1u);
    KGE::ObjectVector all;
    map->CollectAll(all, 1, 0xFFFFFFFFu);
    for (KGE::GameObject* object : all)
        if (object->pos == near) {
            EXPECT_TRUE(object->enumFlags & KGE::efVisible);
        }
}

TEST_F(DeleteObjectsBrushTest, WhatCannotBeRecordedIsNeverDeleted)
{
    Run("editor.sBrushesIgnoreClasses = 'Scripted'");
    KGE::GameObject* kept = Place("Scripted", Point(400, 400));
    kept->SetEnumFlags(KGE::efVisible);
    Activate("const.ebtDeleteObjects", 300);
    Stroke({Point(400, 400, 0), Point(500, 400, 0)});
    Frames(2);
    EXPECT_EQ(CountAt("Scripted", Point(400, 400)), 1u);
    EXPECT_TRUE(kept->enumFlags & KGE::efVisible);
    Run("editor.sBrushesIgnoreClasses = nil");
}

} // namespace
