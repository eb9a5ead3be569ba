// Realms from their folders, the batching of invalidations, the saved realm, and the realm list.
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"
#include "support/PersistBytes.h"
#include "support/RealmFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using KSL::Box;
using KSL::Point;

// Gives each test its own scratch folder and a file system root that reaches it. Tests write files
// through the folder path and have the engine read them through the base path, so both must name
// the same directory. The file system root and the realm list are global, which is why TearDown
// undoes both.
class RealmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the running test's name, so the tests of this fixture don't share
        // files.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = testsupport::FreshFolder(name);
        base = "scratch/" + name + "/";
        KSL::RCPtr<KSL::IFileSystem> native;
        // A fatal failure here makes gtest skip the test body, so no test runs without a root.
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        // Mounted under the empty prefix, so a path such as base + "meadow" reaches the native
        // file system unchanged.
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
    }
    void TearDown() override
    {
        // The list outlives the test that filled it; left in place, it would still be loaded when
        // the next test starts.
        KGE::RealmsBrowser::Clear();
        KSL::FS::Shutdown();
    }

    // Wraps the raw pointer from CreateRealm, so the test owns the realm and frees it on leaving.
    // A realm that can't be created gives an empty pointer, with the reason in error.
    std::unique_ptr<KGE::Realm> Create(const char* sub, const char*& error)
    {
        return std::unique_ptr<KGE::Realm>(KGE::CreateRealm(base + sub, error));
    }

    std::filesystem::path folder;
    std::string base;
};

TEST_F(RealmTest, ARealmLoadsItsFolderAndStartsSuspendedWithEverythingPending)
{
    testsupport::WriteRealmFolder(folder / "meadow");
    const char* error = nullptr;
    auto realm = Create("meadow", error);
    ASSERT_TRUE(realm) << error;
    // The folder was passed without a trailing slash; the realm's name has one.
    EXPECT_EQ(realm->GetName(), base + "meadow/");
    EXPECT_EQ(realm->GetMap()->GetSize(), Point(3200, 3200));
    EXPECT_EQ(realm->GetBox(), Box(Point(0, 0), Point(3200, 3200)));
    // The inner box lies 1000 units inside the map on every side: 0 + 1000 = 1000 and 3200 - 1000
    // = 2200.
    EXPECT_EQ(realm->GetInnerBox(), Box(Point(1000, 1000), Point(2200, 2200)));
    EXPECT_TRUE(realm->IsPassEditSuspended());
    // The whole map with all type bits set (-1) is pending, so the first resume works off
    // everything.
    EXPECT_EQ(realm->PendingBox(), realm->GetBox());
    EXPECT_EQ(realm->PendingTypes(), -1);
    EXPECT_EQ(realm->GetTerrainHeight(Point(10, 10)), 100);
    // The files' common name comes from the files themselves, not from the folder, which is
    // spelled in lower case here.
    EXPECT_EQ(KGE::GetRealmFilesName(base + "meadow/"), "Meadow");
}

TEST_F(RealmTest, MissingOrBrokenFilesCreateNoRealm)
{
    const char* error = nullptr;
    // Only the visible heights: no heightmap.
    testsupport::WriteRealmFolder(folder / "visible");
    // The renamed file still ends in ".terrain", so a lookup by extension alone would take the
    // visible heights for the heightmap.
    std::filesystem::rename(folder / "visible" / "Meadow.terrain", folder / "visible" / "Meadow.visible.terrain");
    EXPECT_FALSE(Create("visible", error));
    EXPECT_STREQ(error, "Realm Error");
    EXPECT_EQ(KGE::GetRealmFilesName(base + "visible/"), "");
    testsupport::WriteRealmFolder(folder / "untyped");
    std::filesystem::remove(folder / "untyped" / "Meadow.type");
    EXPECT_FALSE(Create("untyped", error));
    // Grid files of the wrong size.
    testsupport::WriteRealmFolder(folder / "broken");
    // Opening the stream truncates the file, leaving five bytes where a whole grid is expected.
    std::ofstream(folder / "broken" / "Meadow.type") << "short";
    EXPECT_FALSE(Create("broken", error));
    EXPECT_FALSE(Create("nowhere", error));
    // Without water and forced grids, and with a pass grid missing, it still loads.
    testsupport::WriteRealmFolder(folder / "plain");
    std::filesystem::remove(folder / "plain" / "Meadow.grid.gate");
    EXPECT_TRUE(Create("plain", error));
    EXPECT_EQ(KGE::FindFileByExtension({"a.visible.terrain", "a.terrain"}, ".terrain"), "a.terrain");
    EXPECT_EQ(KGE::FindFileByExtension({"a.visible.terrain"}, ".terrain"), "");
}

TEST_F(RealmTest, SuspendedInvalidationsCollectAndResumingRunsThemOnce)
{
    testsupport::WriteRealmFolder(folder / "meadow");
    const char* error = nullptr;
    auto realm = Create("meadow", error);
    ASSERT_TRUE(realm);
    KGE::Terrain& terrain = *realm->GetTerrain();
    Box dirty;
    // Taking the dirty box also empties it. Whatever loading left is dropped here so that it can't
    // pass for a result of the calls below.
    terrain.TakePassDirty(dirty);
    realm->InvalidateRect(Box(Point(5, 5), Point(5, 5)), -1); // empty: nothing, even suspended
    // Types of 0 name nothing to rebuild.
    realm->InvalidateRect(Box(Point(0, 0), Point(10, 10)), 0);
    // Ends the suspension the realm was created with. This works off the pending whole map, and
    // the take on the next line drops that too, so the checks below see only this test's
    // rectangles.
    realm->SetSuspendPassEdits(false);
    terrain.TakePassDirty(dirty);
    realm->SuspendPassEdits();
    realm->InvalidateRect(Box(Point(100, 100), Point(200, 200)), KGE::asWalk);
    realm->InvalidateRect(Box(Point(1000, 1000), Point(1100, 1300)), 0x20);
    // Pending rectangles merge into one enclosing box, gap included: the smallest corner is (100,
    // 100) and the largest (1100, 1300). Their types are joined bit by bit.
    EXPECT_EQ(realm->PendingBox(), Box(Point(100, 100), Point(1100, 1300)));
    EXPECT_EQ(realm->PendingTypes(), KGE::asWalk | 0x20);
    EXPECT_FALSE(terrain.TakePassDirty(dirty));
    realm->SetSuspendPassEdits(false);
    EXPECT_TRUE(realm->PendingBox().IsEmpty());
    EXPECT_EQ(realm->PendingTypes(), 0);
    ASSERT_TRUE(terrain.TakePassDirty(dirty));
    // The merged box arrives as one piece. The 0x20 bit came with the second rectangle only, yet
    // the area of the first is dirty as well.
    EXPECT_EQ(dirty, Box(Point(100, 100), Point(1100, 1300)));
    // Walkable surfaces alone leave passability alone.
    realm->InvalidateRect(Box(Point(0, 0), Point(50, 50)), KGE::asWalk);
    EXPECT_FALSE(terrain.TakePassDirty(dirty));
    // A nested batch works off nothing; the outermost end does.
    const bool outer = realm->SuspendPassEdits();
    // Each suspend returns a value that its own resume must get back; it tells the resume whether
    // it ends the outermost batch. The two must not be swapped.
    const bool inner = realm->SuspendPassEdits();
    realm->InvalidateRect(Box(Point(0, 0), Point(50, 50)), 0x2000);
    realm->ResumePassEdits(inner);
    EXPECT_FALSE(terrain.TakePassDirty(dirty));
    realm->ResumePassEdits(outer);
    EXPECT_TRUE(terrain.TakePassDirty(dirty));
}

TEST_F(RealmTest, ASavedRealmReadsBackWithItsTerrainAndMap)
{
    // 33 points make 32 steps of 200 units, hence the map size of 6400 checked below. Heights of x
    // * y differ across the map, so swapped or shifted points would show in the hash.
    testsupport::WriteRealmFolder(folder / "meadow",
                                  {"Meadow", 33, [](int32_t x, int32_t y) { return uint16_t(x * y); }});
    const char* error = nullptr;
    auto realm = Create("meadow", error);
    ASSERT_TRUE(realm);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        // PersistPtr takes the address of an interface pointer, so the realm is first held as one.
        // The same call writes here and creates the object when reading.
        KSL::IPersistent* object = realm.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&object), nullptr);
    // The reader hands back a new object that the test must own; the cast gives null if it is not
    // a realm.
    std::unique_ptr<KGE::Realm> read(dynamic_cast<KGE::Realm*>(object));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetName(), realm->GetName());
    EXPECT_EQ(read->GetTerrain()->HashHeights(), realm->GetTerrain()->HashHeights());
    EXPECT_EQ(read->GetTerrainHeight(Point(1000, 1400)), realm->GetTerrainHeight(Point(1000, 1400)));
    EXPECT_EQ(read->GetMap()->GetSize(), Point(6400, 6400));
    EXPECT_TRUE(read->IsPassEditSuspended());
}

TEST_F(RealmTest, TheRealmListKeepsCompleteRealmsWithExistingFolders)
{
    // No folder named "missing" is made, so the realm that points there has to be dropped.
    for (const char* sub : {"a", "b", "c"})
        std::filesystem::create_directories(folder / sub);
    // Of five realms, the one without a folder and the one without a description fall out, leaving
    // A, C and the second A. The realm inside the group counts like the others, and the unknown
    // default gives way to the one for C.
    std::ofstream(folder / "realms.xml")
        << "<list><group><realm name=\"A\" dir=\"a\" desc=\"First\"/></group>"
           "<realm name=\"Gone\" dir=\"missing\" desc=\"x\"/>"
           "<realm name=\"NoDesc\" dir=\"b\" desc=\"\"/>"
           "<realm name=\"C\" dir=\"c\" desc=\"Third\"/><realm name=\"A\" dir=\"b\" desc=\"Again\"/>"
           "<default realm=\"Unknown\"/><default realm=\"C\"/></list>";
    std::vector<KGE::RealmRecord> records;
    // A value no valid result can have here, so an index that Load fails to set would show.
    uint32_t defaultIndex = 99;
    ASSERT_TRUE(KGE::RealmsBrowser::Load((base + "realms.xml").c_str(), records, defaultIndex));
    // Load fills only the caller's records; Replace is what makes them the global list.
    KGE::RealmsBrowser::Replace(records, defaultIndex);
    const auto& list = KGE::RealmsBrowser::Get();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(KGE::RealmsBrowser::IsLoaded());
    // The list says only "a": directories are taken relative to the list file's folder and get a
    // trailing slash.
    EXPECT_EQ(list[0].dir, base + "a/");
    EXPECT_EQ(KGE::RealmsBrowser::GetDefault()->name, KSL::StrID("C"));
    EXPECT_EQ(KGE::RealmsBrowser::FindRealm(KSL::StrID("A"))->desc, "First"); // the first of equal names
    // Loading twice without clearing doubles the list.
    ASSERT_TRUE(KGE::RealmsBrowser::Load((base + "realms.xml").c_str(), records, defaultIndex));
    EXPECT_EQ(records.size(), 6u);
    KGE::RealmRecord defaultRecord;
    // Reads the file on its own and returns just the default's record, here that of C.
    ASSERT_TRUE(KGE::RealmsBrowser::LoadDefault((base + "realms.xml").c_str(), defaultRecord));
    EXPECT_EQ(defaultRecord.desc, "Third");

    KGE::RealmsBrowser::Clear();
    EXPECT_FALSE(KGE::RealmsBrowser::IsLoaded());
    EXPECT_EQ(KGE::RealmsBrowser::GetDefault(), nullptr);
    // Load appends, so the six records must go before the count of one below can mean anything.
    records.clear();
    EXPECT_FALSE(KGE::RealmsBrowser::Load((base + "none.xml").c_str(), records, defaultIndex));
    std::ofstream(folder / "bad.xml") << "<list><realm name=\"A\" dir=\"a\" desc=\"First\"/><unclosed></list>";
    // A failed load must leave the caller's index alone, and 7 would show a change.
    defaultIndex = 7;
    EXPECT_FALSE(KGE::RealmsBrowser::Load((base + "bad.xml").c_str(), records, defaultIndex));
    EXPECT_EQ(records.size(), 1u); // read before the error
    EXPECT_EQ(defaultIndex, 7u);
}

// A realm list that is not one, an element it does not know, a realm without a name or a name used
// twice: each is named with the file and its line, and the realms it does hold are read as before.
TEST_F(RealmTest, AMistakeInTheRealmListIsNamedWithItsLine)
{
    std::filesystem::create_directories(folder / "a");
    const std::string file = base + "realms.xml";
    // Each case holds a list's text, the number of realms still read from it and the log lines
    // expected. In the last case the nameless realm is dropped but both realms named A stay, which
    // makes two.
    const struct {
        const char* text;
        size_t realms;
        std::vector<std::string> lines;
    } cases[] = {
        {"<worlds>\n<realm name=\"A\" dir=\"a\" desc=\"x\"/>\n</worlds>",
         1,
         {file + ": line 1: the list's element is <worlds>, where a realm list has <realms>\n"}},
        {"<realms>\n<world name=\"A\" dir=\"a\" desc=\"x\"/>\n</realms>",
         0,
         {file + ": line 2: <world> means nothing in a realm list (only <realm> and <default> do)\n"}},
        {"<realms>\n<realm dir=\"a\" desc=\"x\"/>\n<realm name=\"A\" dir=\"a\" desc=\"x\"/>\n"
         "<realm name=\"A\" dir=\"a\" desc=\"y\"/>\n</realms>",
         2,
         {file + ": line 2: Realm name not set\n",
          file + ": line 4: a second realm named A; the first is the one played\n"}},
    };
    for (const auto& k : cases) {
        std::ofstream(folder / "realms.xml") << k.text;
        // Capturing starts before the load and ends with the iteration, so one case's messages
        // don't count for the next.
        testsupport::LogCapture log("realms-list-mistakes");
        std::vector<KGE::RealmRecord> records;
        uint32_t defaultIndex = 0;
        // Mistakes of this kind are only logged; the load itself still succeeds.
        EXPECT_TRUE(KGE::RealmsBrowser::Load(file.c_str(), records, defaultIndex)) << k.text;
        EXPECT_EQ(records.size(), k.realms) << k.text;
        const std::string text = log.Text();
        for (const std::string& line : k.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
            // First and last occurrence being the same means the line is logged once. Text that is
            // absent would pass this too, so the check above is needed with it.
            EXPECT_EQ(text.find(line), text.rfind(line)) << line;
        }
    }
    std::ofstream(folder / "realms.xml") << "<realms>\n<realm name=\"A\" dir=\"a\" desc=\"x\"/>\n<default realm=\"A\"/>\n</realms>";
    testsupport::LogCapture log("realms-list-whole");
    std::vector<KGE::RealmRecord> records;
    uint32_t defaultIndex = 0;
    EXPECT_TRUE(KGE::RealmsBrowser::Load(file.c_str(), records, defaultIndex));
    // The complaints start with the file's path, so its absence from the log shows there were
    // none.
    EXPECT_EQ(log.Text().find(file), std::string::npos) << "a whole list says nothing: " << log.Text();
}

// A default whose realm was left out is no default: the first realm is not played in its place, and
// the caller learns why each named realm was left out.
TEST_F(RealmTest, ADefaultRealmLeftOutLeavesNoDefaultAndSaysWhy)
{
    std::filesystem::create_directories(folder / "a");
    std::ofstream(folder / "realms.xml") << "<list><realm name=\"A\" dir=\"a\" desc=\"First\"/>"
                                            "<realm name=\"Gone\" dir=\"missing\" desc=\"x\"/>"
                                            "<realm name=\"Bare\" dir=\"a\" desc=\"\"/><default realm=\"Gone\"/></list>";
    std::vector<KGE::RealmRecord> records;
    uint32_t defaultIndex = 0;
    KGE::SkippedRealms skipped;
    ASSERT_TRUE(KGE::RealmsBrowser::Load((base + "realms.xml").c_str(), records, defaultIndex, &skipped));
    ASSERT_EQ(records.size(), 1u);
    // With one record the only valid index is 0, so an index equal to the count stands for no
    // default. Callers must compare it with the size before using it.
    EXPECT_EQ(defaultIndex, 1u) << "past the records";
    EXPECT_EQ(skipped.missingDefault, KSL::StrID("Gone"));
    ASSERT_EQ(skipped.realms.size(), 2u);
    // Skipped realms come in the order of the file, each name paired with its reason.
    EXPECT_EQ(skipped.realms[0].first, KSL::StrID("Gone"));
    EXPECT_EQ(skipped.realms[0].second, "its folder " + base + "missing/ does not exist");
    EXPECT_EQ(skipped.realms[1].second, "it has no description (desc)");
    KGE::RealmRecord defaultRecord;
    EXPECT_FALSE(KGE::RealmsBrowser::LoadDefault((base + "realms.xml").c_str(), defaultRecord));
    // Without a default element the first realm is the default, as before.
    std::ofstream(folder / "plain.xml") << "<list><realm name=\"A\" dir=\"a\" desc=\"First\"/></list>";
    records.clear();
    KGE::SkippedRealms none;
    ASSERT_TRUE(KGE::RealmsBrowser::Load((base + "plain.xml").c_str(), records, defaultIndex, &none));
    // The index was 1 after the load above, so 0 shows that Load sets it even when the list names
    // no default.
    EXPECT_EQ(defaultIndex, 0u);
    EXPECT_EQ(none.missingDefault, KSL::g_EmptyStrID);
}

} // namespace
