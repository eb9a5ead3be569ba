// The geometric pathfinder over a real realm made current: the realm's terrain is the ground the
// mesh is generated from, and the paths walk its surface heights.
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/pf/navmesh/pfGeometricPathfinder.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "NavMeshFixture.h"
#include "support/PersistBytes.h"
#include "support/RealmFolder.h"
#include "support/ScratchFolder.h"

#include <memory>

namespace {

using KSL::Point;

// A meadow of 17 x 17 height points rising 20 units per point eastward, current in a game session.
class GeometricPathfinderTest : public NavMeshTest {
protected:
    // The file system root and the realm folder have to exist before CreateRealm, and the session
    // before StartRealm, which makes the terrain the current ground.
    void SetUp() override
    {
        NavMeshTest::SetUp();
        KGE::InstallGeometricPathfinding();
        const auto folder = testsupport::FreshFolder("GeometricPathfinder");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
        testsupport::RealmSpec spec;
        spec.points = Points();
        // Height is virtual and is called from SetUp rather than from a constructor, so a derived
        // fixture's own shape is the one written.
        spec.height = [this](int32_t x, int32_t y) { return Height(x, y); };
        testsupport::WriteRealmFolder(folder / "slope", spec);
        const char* error = nullptr;
        realm = KGE::CreateRealm("scratch/GeometricPathfinder/slope", error);
        ASSERT_NE(realm, nullptr) << error;
        KGE::g_pGameSession = new KGE::GameSession;
        KGE::g_pGameSession->StartRealm(realm);
    }
    void TearDown() override
    {
        // The session is missing when SetUp stopped early at a failed assertion. Some tests have
        // already released the realm themselves, so for them ReleaseRealm is called a second time
        // here.
        if (KGE::g_pGameSession) {
            KGE::g_pGameSession->ReleaseRealm();
            delete KGE::g_pGameSession;
            KGE::g_pGameSession = nullptr;
        }
        KSL::FS::Shutdown();
        NavMeshTest::TearDown();
    }

    // Points lie 200 units apart, so 17 of them span 3200 units; destinations have to stay inside
    // that.
    virtual int32_t Points() const { return 17; }
    virtual uint16_t Height(int32_t x, int32_t /*y*/) const { return uint16_t(100 + 20 * x); }

    // Needs the realm to be current, as the mesh is built from the current ground. Tests that look
    // for a path call this first.
    void GenerateFromTheRealm()
    {
        KGE::INavGround* ground = KGE::GetCurrentNavGround();
        ASSERT_NE(ground, nullptr);
        KGE::g_RealmNavMesh.GenerateMeshes(*ground, false);
    }

    KGE::Realm* realm = nullptr;
};

TEST_F(GeometricPathfinderTest, TheCurrentRealmsTerrainIsTheGroundAndGoesWithTheRealm)
{
    KGE::INavGround* ground = KGE::GetCurrentNavGround();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GetHeightPointsAcross(), 17);
    EXPECT_EQ(ground->GetHeightPointsDown(), 17);
    // Height point 3 is 100 + 20 * 3 = 160. The sample below at x = 300 lies halfway between
    // points 1 and 2, at 120 and 140, and so gives 130.
    EXPECT_EQ(ground->GetBaseHeight(3, 5), 160);
    EXPECT_EQ(ground->GetHeight(300, 900), 130);
    EXPECT_EQ(ground->GetWaterPointsAcross(), realm->GetTerrain()->WaterPointsAcross());
    EXPECT_EQ(ground->GetWaterLevel(1, 1), 0);

    // From here on the fixture's realm pointer must not be used; the ground is expected to go
    // together with the realm.
    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_EQ(KGE::GetCurrentNavGround(), nullptr);
}

TEST_F(GeometricPathfinderTest, AGroundRouteWalksToTheFirstDestinationOnTheTerrainSurface)
{
    GenerateFromTheRealm();
    KGE::GeometricPathfinder pathfinder(realm);
    // The path keeps all three destinations but walks to the first, although both others are
    // nearer to the start.
    const Point destinations[3] = {Point(2500, 1300), Point(400, 400), Point(900, 900)};
    std::unique_ptr<KGE::IPath> path(
        pathfinder.FindPath(Point(300, 400), destinations, destinations + 3, 100, 1000, 50, 0, 700, 300));
    ASSERT_TRUE(path);
    const Point* first = nullptr;
    const Point* last = nullptr;
    path->GetDestinations(first, last);
    ASSERT_EQ(last - first, 3);
    EXPECT_EQ(first[2], destinations[2]);
    // The request passed 700 and 300 as its last two arguments, yet the path reports 0 for both
    // distances.
    EXPECT_EQ(path->GetMaxDistance(), 0);
    EXPECT_EQ(path->GetMinDistance(), 0);

    Point at, previous(300, 400);
    int32_t time = 0, state = KGE::pfInProgress, steps = 0;
    // The limit is tested first, so a path that never finishes ends the loop after 200 calls. The
    // call that finishes still fills in the last point, which is checked after the loop and not in
    // it.
    while (steps++ < 200 && (state = path->GetNextPoint(at, time)) == KGE::pfInProgress) {
        SCOPED_TRACE(steps);
        ASSERT_TRUE(at.HasHeight());
        // Heights run straight between the surface's heights at the step's ends; the slope is a plane.
        EXPECT_NEAR(at.z, realm->GetTerrain()->GetSurfaceHeight(at), 1);
        // A step may come out longer than the 100 asked for, but not beyond 151 in x and y.
        EXPECT_LE((at - previous).Len2D(), 151);
        // The start was given without a height and has to stay so, even though the points walked
        // do carry one.
        EXPECT_FALSE(path->GetStart().HasHeight());
        previous = at;
    }
    EXPECT_EQ(state, KGE::pfFinished);
    // The last point has a height and the destination has none, so only x and y are compared.
    EXPECT_EQ(Point(at.x, at.y), destinations[0]);
    EXPECT_EQ(path->GetState(), KGE::pfFinished);
}

// The same meadow flat at height 0, where raised surfaces meet the ground.
class GeometricPathfinderFlatTest : public GeometricPathfinderTest {
protected:
    // 33 points span 6400 units, which leaves open ground all round the ramp and platform.
    int32_t Points() const override { return 33; }
    uint16_t Height(int32_t, int32_t) const override { return 0; }
};

// The route begins on flat ground west of the ramp, climbs 200 units over 400 and ends on the
// platform, so it has to cross from the ground mesh onto the surfaces and keep their heights.
TEST_F(GeometricPathfinderFlatTest, ARouteOverARaisedSurfaceKeepsTheSurfacesHeights)
{
    GenerateFromTheRealm();
    // A ramp from the ground at x = 1000 up to 200 at x = 1400, then a platform at 200.
    KGE::g_RealmNavMesh.InsertSurfaces(
        {Poly({{1000, 1000, 0}, {1400, 1000, 200}, {1400, 1200, 200}, {1000, 1200, 0}}, -2),
         Square(1400, 1000, 1800, 1200, 200, -2)},
        {}, false, false);
    KGE::GeometricPathfinder pathfinder(realm);
    std::unique_ptr<KGE::IPath> path(
        pathfinder.FindPathTo(Point(500, 1100), Point(1600, 1100, 200), 100, 1000, 50, 0, 0, 0));
    ASSERT_TRUE(path);
    // The route's end is compared without a height, while the last point walked must carry the
    // platform's 200.
    EXPECT_EQ(path->GetRouteEnd(), Point(1600, 1100));
    Point at;
    int32_t time = 0, state = KGE::pfInProgress, steps = 0;
    bool onPlatform = false;
    while (steps++ < 200 && (state = path->GetNextPoint(at, time)) == KGE::pfInProgress) {
        SCOPED_TRACE(steps);
        // Points on the ramp and within 10 units of its two ends are not checked here. The flag
        // makes sure that at least one step was really tested on the platform.
        if (at.x > 1410) {
            EXPECT_NEAR(at.z, 200, 3);
            onPlatform = true;
        }
        if (at.x < 990)
            EXPECT_EQ(at.z, 0);
    }
    EXPECT_EQ(state, KGE::pfFinished);
    EXPECT_TRUE(onPlatform);
    EXPECT_EQ(at, Point(1600, 1100, 200));
}

TEST_F(GeometricPathfinderTest, AFactoryMadePathfinderServesTheCurrentRealmOrRefuses)
{
    GenerateFromTheRealm();
    // A pathfinder made by its class tag is given no realm; it takes the current one when it is
    // first asked for a path, which is why GetRealm is checked after the search.
    KSL::IPersistent* made = KSL::GetPersistFactory()->Create(KGE::GeometricPathfinder::kClassTag);
    std::unique_ptr<KGE::GeometricPathfinder> pathfinder(dynamic_cast<KGE::GeometricPathfinder*>(made));
    ASSERT_TRUE(pathfinder);
    const Point to(2500, 1300);
    std::unique_ptr<KGE::IPath> path(pathfinder->FindPathTo(Point(300, 400), to, 100, 1000, 50, 0, 0, 0));
    EXPECT_TRUE(path);
    EXPECT_EQ(pathfinder->GetRealm(), realm);
    // No destinations, or no step, give no path.
    EXPECT_EQ(pathfinder->FindPath(Point(300, 400), &to, &to, 100, 1000, 50, 0, 0, 0), nullptr);
    // The third argument is the step length, and 0 of it is refused.
    EXPECT_EQ(pathfinder->FindPathTo(Point(300, 400), to, 0, 1000, 50, 0, 0, 0), nullptr);

    KGE::g_pGameSession->ReleaseRealm();
    // With the realm released there is none to take, so the request gives no path and the
    // pathfinder stays without a realm.
    std::unique_ptr<KGE::GeometricPathfinder> orphan(new KGE::GeometricPathfinder());
    EXPECT_EQ(orphan->FindPathTo(Point(300, 400), to, 100, 1000, 50, 0, 0, 0), nullptr);
    EXPECT_EQ(orphan->GetRealm(), nullptr);
}

TEST_F(GeometricPathfinderTest, AReadPathKeepsItsOwnersKindAndFlagsAndWalksOn)
{
    GenerateFromTheRealm();
    auto pathfinder = std::make_unique<KGE::GeometricPathfinder>(realm);
    std::unique_ptr<KGE::IPath> path(
        pathfinder->FindPathTo(Point(300, 400), Point(2500, 1300), 100, 1000, 50, 0, 0, 0));
    ASSERT_TRUE(path);
    Point at;
    int32_t time = 0;
    ASSERT_EQ(path->GetNextPoint(at, time), KGE::pfInProgress);
    // Invalidated just before saving, so that the pending new search is part of what the save must
    // keep.
    path->Invalidate();

    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = path.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    auto reader = testsupport::PersistReader(bytes);
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(reader->PersistPtr(&object), nullptr);
    std::unique_ptr<KGE::GeometricPath> read(dynamic_cast<KGE::GeometricPath*>(object));
    ASSERT_TRUE(read);
    // Only the path was written, yet its owner comes back with it as a separate object. The path
    // does not delete its owner, so the test holds it here.
    std::unique_ptr<KSL::IPersistent> readOwner(read->Owner());
    ASSERT_NE(read->Owner(), nullptr);
    EXPECT_EQ(read->GetState(), KGE::pfInProgress);
    EXPECT_TRUE(read->NeedsRecompute());
    EXPECT_EQ(read->GetStart(), path->GetStart());

    // The read owner stored no realm: it takes the current one and the path searches again from there.
    int32_t state = KGE::pfInProgress, steps = 0;
    // The body is empty because only the end matters: the search starts again from the saved
    // start, and the last call leaves the final point in at.
    while (steps++ < 200 && (state = read->GetNextPoint(at, time)) == KGE::pfInProgress) {}
    EXPECT_EQ(state, KGE::pfFinished);
    EXPECT_EQ(Point(at.x, at.y), Point(2500, 1300));
    // Checked after the walk, since the owner takes the current realm only when the path searches
    // through it.
    EXPECT_EQ(read->Owner()->GetRealm(), realm);
}

} // namespace
