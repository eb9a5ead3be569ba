// The realm's pathfinders in a save game: the read paths walk on with the read realm's own A*.
#include "KGE/map/realms/geRealm.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfDestlock.h"
#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/grid/pfStraightLinePF.h"
#include "GridFixture.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/PersistBytes.h"
#include "support/RealmFolder.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using KSL::Point;

// Each test gets its own freshly written realm folder, opened through the global file system and
// held for the length of the test.
class RealmPathfindingTest : public ::testing::Test {
protected:
    // The order counts: CreateRealm finds the folder by name through the file system root, so the
    // mount and the written files must be in place before it.
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        folder = testsupport::FreshFolder("RealmPathfinding");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
        testsupport::WriteRealmFolder(folder / "meadow");
        const char* error = nullptr;
        // This path has to name the same folder that FreshFolder and WriteRealmFolder filled
        // above.
        realm.reset(KGE::CreateRealm("scratch/RealmPathfinding/meadow", error));
        ASSERT_TRUE(realm) << error;
        Pathfinding(*realm).Settings() = pftest::OpenSettings();
    }
    // The realm is a member of the fixture, so it is destroyed only after this call, when the file
    // system is already shut down.
    void TearDown() override { KSL::FS::Shutdown(); }

    static KGE::RealmPathfinding& Pathfinding(KGE::Realm& r) { return *KGE::GetRealmPathfinding(&r); }

    std::filesystem::path folder;
    std::unique_ptr<KGE::Realm> realm;
};

TEST_F(RealmPathfindingTest, AReadPathWalksOnWithTheReadRealmsOwnPathfinder)
{
    // One step is taken before saving, so what goes into the save is a path in mid-walk, with its
    // search already done.
    std::unique_ptr<KGE::IPath> path(
        Pathfinding(*realm).GetAStar()->FindPathTo(Point(125, 125), Point(725, 525), 100, 1000, 50, 0, 0, 0));
    ASSERT_TRUE(path);
    Point at;
    int32_t time = 0;
    ASSERT_EQ(path->GetNextPoint(at, time), KGE::pfInProgress);

    // The path first, as a unit's path stands before the realm's record in a save; then the realm.
    for (bool pathFirst : {true, false}) {
        SCOPED_TRACE(pathFirst ? "path first" : "realm first");
        // Both objects go through one stream, so the path's owner and the realm's A* can come back
        // as one object instead of two copies.
        const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
            KSL::IPersistent* objects[2] = {path.get(), realm.get()};
            if (!pathFirst)
                std::swap(objects[0], objects[1]);
            for (KSL::IPersistent*& object : objects)
                EXPECT_EQ(s->PersistPtr(&object), nullptr);
        });
        // The reader gives the objects back in the order they were written; the swap below puts
        // the path at index 0 again in both rounds.
        auto reader = testsupport::PersistReader(bytes);
        KSL::IPersistent* objects[2] = {};
        for (KSL::IPersistent*& object : objects)
            ASSERT_EQ(reader->PersistPtr(&object), nullptr);
        if (!pathFirst)
            std::swap(objects[0], objects[1]);
        std::unique_ptr<KGE::CPath> readPath(dynamic_cast<KGE::CPath*>(objects[0]));
        std::unique_ptr<KGE::Realm> readRealm(dynamic_cast<KGE::Realm*>(objects[1]));
        ASSERT_TRUE(readPath && readRealm);

        KGE::RealmPathfinding& pathfinding = Pathfinding(*readRealm);
        EXPECT_EQ(readPath->Owner(), pathfinding.GetAStar());
        ASSERT_NE(pathfinding.GetDestlock(), nullptr);
        EXPECT_EQ(pathfinding.GetDestlock()->Inner(), pathfinding.GetAStar()) << "the read lock wraps the read A*";
        // The saved realm is still alive here, so a pointer left on it would not crash; comparing
        // addresses is what shows that the read pathfinders belong to the read realm.
        EXPECT_EQ(pathfinding.GetAStar()->GetRealm(), readRealm.get());
        EXPECT_EQ(pathfinding.GetStraightLine()->GetRealm(), readRealm.get());
        // The path reaches the A* both from its own record and from the realm's, and must still be
        // listed just once.
        ASSERT_EQ(pathfinding.GetAStar()->LivePaths().size(), 1u);

        // A search again through the read pathfinder needs its settings and terrain.
        pathfinding.Settings() = pftest::OpenSettings();
        // Without this the path could finish on the points it was saved with; now it has to search
        // again through its read owner.
        readPath->Invalidate();
        Point next;
        int32_t steps = 0;
        int32_t state = KGE::pfInProgress;
        // The walk is about 721 units long with steps of 100, so the limit of 100 calls only stops
        // a path that never finishes.
        while (state == KGE::pfInProgress && steps++ < 100)
            state = readPath->GetNextPoint(next, time);
        EXPECT_EQ(state, KGE::pfFinished);
        EXPECT_EQ(next, Point(725, 525));
        // The path goes before the realm that holds its owner, and its destruction must take it
        // off the owner's list of live paths.
        readPath.reset();
        EXPECT_TRUE(pathfinding.GetAStar()->LivePaths().empty());
    }
}

} // namespace
