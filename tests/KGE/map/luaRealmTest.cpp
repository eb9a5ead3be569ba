// The realm functions through the scripts: folder, box, selection, realms-file default, and the
// suspension of pass edits with the pending work it collects.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "KGE/map/realms/luaRealm.h"

namespace {

// The two fields are handed out as they stand, nothing is copied. Tests change them between calls,
// and while both are null the scripts get nil for world and realm and an empty description.
class FakeSelection final : public KGE::IRealmSelection {
public:
    const char* GetWorld() override { return world; }
    const KGE::RealmRecord* GetSelectedRealm() override { return selected; }
    const char* world = nullptr;
    const KGE::RealmRecord* selected = nullptr;
};

class RealmLuaTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the script state L that the two registrations
        // below fill.
        ObjectScriptTest::SetUp();
        KGE::LuaRegisterBox(L);
        KGE::RegisterRealmLua(L);
        KGE::SetRealmSelection(&selection);
    }
    void TearDown() override
    {
        // The registered selection is a member of this fixture, so the global pointer is cleared
        // before the fixture object is destroyed.
        KGE::SetRealmSelection(nullptr);
        ObjectScriptTest::TearDown();
    }
    FakeSelection selection;
};

TEST_F(RealmLuaTest, FolderBoxAndSelection)
{
    EXPECT_EQ(Call("GetRealmFolder()"), base + "realm/");
    ExpectCalls({
        {"GetRealmBox()", "(0, 0)-(3200, 3200)"},
        {"GetWorld(), GetRealm(), GetRealmDescription()", "nil, nil, "},
        {"SetRealmFolder('elsewhere')", ""},
        {"GetRealmFolder()", "elsewhere"},
        {"SetRealmFolder('a', 'b')", ""},
    });
    // The selection keeps only the address of this record, so the record has to live through the
    // calls below.
    const KGE::RealmRecord record{KSL::StrID("Meadow"), "Realms/meadow/", "A meadow"};
    selection.world = "Worlds/Green";
    selection.selected = &record;
    ExpectCalls({{"GetWorld(), GetRealm(), GetRealmDescription()", "Worlds/Green, Meadow, A meadow"}});

    KGE::g_pGameSession->ReleaseRealm();
    ExpectCalls({
        {"GetRealmFolder()", "--invalid_folder"},
        {"GetRealmBox()", ""},
        {"IsPassEditSuspended()", ""},
    });
}

TEST_F(RealmLuaTest, TheDefaultOfARealmsFile)
{
    // The files are written through the native path in folder, while the scripts name the same
    // place through base.
    testsupport::WriteWorld(folder / "world");
    ExpectCalls({{"GetDefaultRealm('missing.xml')", ""}});
    const std::string text = Call("GetDefaultRealm('" + base + "world/realms.xml')");
    EXPECT_EQ(text, "Meadow, " + base + "world/meadow/, A meadow");
}

TEST_F(RealmLuaTest, ResumingWorksOffThePendingBoxOnce)
{
    Run("SuspendPassEdits()");
    ExpectCalls({{"IsPassEditSuspended()", "true"}});
    Run("ResumePassEdits(box(0, 0, 400, 400))");
    ExpectCalls({{"IsPassEditSuspended()", "false"}});
    EXPECT_TRUE(realm->PendingBox().IsEmpty());
    EXPECT_EQ(realm->PendingTypes(), 0);

    // The first resume leaves nothing pending, so the box found after the second suspension can
    // only come from InvalidateRect. Resuming without an argument then has to work off that
    // collected box.
    Run("SuspendPassEdits() ResumePassEdits(box(0, 0, 400, 400)) SuspendPassEdits()");
    realm->InvalidateRect(KSL::Box(KSL::Point(800, 800, 0), KSL::Point(1200, 1200, 0)), KGE::asWalk);
    EXPECT_FALSE(realm->PendingBox().IsEmpty());
    Run("ResumePassEdits()");
    EXPECT_TRUE(realm->PendingBox().IsEmpty());
    EXPECT_FALSE(realm->IsPassEditSuspended());
}

} // namespace
