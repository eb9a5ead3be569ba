// Destination lock on a 64 x 64-cell realm: movers sent to one spot claim it with a marker, and a
// later mover stops short at the first free spot back along its route.
#include "GridFixture.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfDestinationFree.h"
#include "KGE/pf/grid/pfDestlock.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "support/LogCapture.h"

#include <memory>

namespace {

using KSL::Point;

// Starts paths through the destination lock and checks where their markers and route ends land.
// Path class 1 goes through the lock and class 0 straight to the A* search. FindPathTo only makes
// a path; the first GetNextPoint starts it, and by then its marker is down and its route end
// settled. Tests therefore start one path before asking for the next, and call FindPathTo directly
// when they need a path that has not started.
class DestlockTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        // ClassDescendants is replaced as a whole, so its list repeats the classes of the base
        // fixture beside the two new ones, the marker class Destlock and Rock, an obstacle.
        Run(R"(
          g_Classes.Destlock = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x801,
                                entity = "Tower", __gameflags = 0, __classflags = 0}
          g_Classes.Rock = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x81,
                            entity = "Tower", __gameflags = 0, __classflags = 0}
          function ClassDescendants(name)
            if name == "CObject" then
              return {Soldier = true, Tower = true, Scripted = true, Destlock = true, Rock = true}
            end
            return {}
          end
        )");
        // The reload has to follow the script above, since it is what picks up the classes just
        // defined there.
        KGE::ReloadStaticClasses();
        KGE::RealmPathfinding& pathfinding = *KGE::GetRealmPathfinding(realm);
        pathfinding.Settings() = pftest::OpenSettings();
        // With the lock off for class 0 only, the two classes differ in which pathfinder serves
        // them.
        pathfinding.Settings().classes[0].destlock = 0;
        destlock = pathfinding.GetDestlock();
    }

    // A started path of radius `radius` from `start` to `destination`.
    std::unique_ptr<KGE::IPath> Started(const Point& start, const Point& destination, int32_t radius, int32_t& state)
    {
        std::unique_ptr<KGE::IPath> path(destlock->FindPathTo(start, destination, 100, 1000, radius, 1, 0, 0));
        EXPECT_TRUE(path);
        Point at;
        int32_t time = 0;
        // The first step decides between pfInProgress and pfDestLocked, so its result is handed
        // back to the test.
        state = path ? path->GetNextPoint(at, time) : KGE::pfFailed;
        return path;
    }

    KGE::DestlockPF* destlock = nullptr;
};

TEST_F(DestlockTest, TheGridPathfinderOfADestlockClassIsTheLockWrappingTheAStarOne)
{
    KGE::RealmPathfinding& pathfinding = *KGE::GetRealmPathfinding(realm);
    EXPECT_EQ(pathfinding.GridPathfinderFor(1), destlock);
    EXPECT_EQ(pathfinding.GridPathfinderFor(0), pathfinding.GetAStar());
    EXPECT_EQ(destlock->Inner(), pathfinding.GetAStar());
    EXPECT_EQ(destlock->GetRealm(), realm);
}

TEST_F(DestlockTest, ASecondMoverStopsAtTheFirstFreeSpotBackAlongItsRoute)
{
    const Point goal(1525, 525);
    int32_t state = 0;
    auto first = Started(Point(525, 525), goal, 50, state);
    ASSERT_EQ(state, KGE::pfInProgress);
    KGE::GameObject* marker = first->GetDestlockObject();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(Point::Dist2D(marker->pos, goal), 0);
    EXPECT_EQ(KGE::MarkerRadius(*marker), 50);
    EXPECT_FALSE(first->IsPartial());
    EXPECT_FALSE(KGE::IsDestinationFree(goal, 1, 50, map));

    auto second = Started(Point(2525, 525), goal, 60, state);
    ASSERT_EQ(state, KGE::pfInProgress);
    const Point end = second->GetRouteEnd();
    // The radii add up to 110, so a spot must lie farther than that from the goal. Stepping back
    // by 50 units, 50 and 100 are too near and 150 is free, which lies within the upper bound of
    // 160.
    EXPECT_GT(Point::Dist2D(end, goal), 50 + 60);
    EXPECT_LE(Point::Dist2D(end, goal), 50 + 60 + 50) << "the first free 50-unit step";
    // A route cut short by the lock counts as partial, although the goal itself could be reached.
    EXPECT_TRUE(second->IsPartial());
    EXPECT_EQ(Point::Dist2D(second->GetDestlockObject()->pos, end), 0);
    EXPECT_EQ(second->GetState(), KGE::pfInProgress);
}

TEST_F(DestlockTest, ADestinationLockedAlongTheWholeRouteLeavesTheMoverWhereItIs)
{
    const Point goal(1525, 525);
    int32_t state = 0;
    // The start is 200 units from the goal, while the radii add up to 1050, so no point of the
    // route is far enough away.
    auto first = Started(Point(525, 525), goal, 50, state);
    // A mover so wide that the claimed spot reaches every point of its route.
    auto second = Started(Point(1725, 525), goal, 1000, state);
    EXPECT_EQ(state, KGE::pfDestLocked);
    EXPECT_EQ(second->GetState(), KGE::pfDestLocked);
    // Even a locked mover gets a marker, placed at its own start.
    EXPECT_EQ(Point::Dist2D(second->GetDestlockObject()->pos, Point(1725, 525)), 0);

    // A route of one point is never locked.
    auto standing = Started(goal, goal, 50, state);
    EXPECT_NE(state, KGE::pfDestLocked);
    // The marker goes down on the goal even though the first path's marker already stands there.
    EXPECT_EQ(Point::Dist2D(standing->GetDestlockObject()->pos, goal), 0);
}

// A script may destroy a marker it found on the map; the collector frees it while its path goes on,
// which then neither names it, moves it back onto the map nor destroys it again.
TEST_F(DestlockTest, AMarkerDestroyedWhileItsPathGoesOnIsLeftToTheCollector)
{
    const Point goal(1525, 525);
    int32_t state = 0;
    auto path = Started(Point(525, 525), goal, 50, state);
    ASSERT_NE(path->GetDestlockObject(), nullptr);
    KGE::GameObject::Destroy(path->GetDestlockObject());
    EXPECT_EQ(path->GetDestlockObject(), nullptr);
    for (int i = 0; i < 4; ++i)
        map->ProcessQueue();
    // Invalidating makes the next step search again, the moment at which a path could touch its
    // old marker or claim anew.
    path->Invalidate();
    Point at;
    int32_t time = 0;
    path->GetNextPoint(at, time);
    EXPECT_EQ(path->GetDestlockObject(), nullptr);
    EXPECT_TRUE(KGE::IsDestinationFree(goal, 1, 50, map));
    // Ending the path here covers its destruction after the marker is already gone.
    path.reset();
}

TEST_F(DestlockTest, RestingObjectsTakeASpotAndAMoverIgnoresItselfAndItsOwnMarker)
{
    Place("Rock", Point(1525, 1525));
    EXPECT_FALSE(KGE::IsDestinationFree(Point(1525, 1525), 0, 10, map));
    EXPECT_TRUE(KGE::IsDestinationFree(Point(2525, 1525), 0, 10, map));
    // The largest radius reaches the rock from anywhere instead of wrapping below zero.
    EXPECT_FALSE(KGE::IsDestinationFree(Point(2525, 1525), 0, INT32_MAX, map));
    // The same spot was free at radius 10 above; without a mover the answer is false.
    EXPECT_FALSE(KGE::IsDestinationFreeFor(Point(2525, 1525), nullptr));

    KGE::GameObject* mover = Place("Soldier", Point(525, 525));
    KGE::GameObject* other = Place("Soldier", Point(525, 2525));
    ASSERT_TRUE(mover && other && mover->GetEx());
    int32_t state = 0;
    auto path = Started(Point(525, 525), Point(1025, 525), 50, state);
    // The mover only borrows the path, which the local pointer owns, so the field is cleared below
    // before the path ends.
    mover->ex->path = path.get();
    EXPECT_TRUE(KGE::IsDestinationFreeFor(Point(1025, 525), mover));
    EXPECT_FALSE(KGE::IsDestinationFreeFor(Point(1025, 525), other));
    mover->ex->path = nullptr;

    // The nearest lockable cell to a taken one lies beside it.
    const KGE::PFCell cell = KGE::FindLockableDestination(realm, KGE::PFCell{20, 10}, 10, true);
    EXPECT_NE(cell, (KGE::PFCell{20, 10}));
    EXPECT_LE(std::max(std::abs(cell.x - 20), std::abs(cell.y - 10)), 3);
    EXPECT_EQ(KGE::FindLockableDestinationFor(mover, KGE::PFCell{40, 40}, 0, true), (KGE::PFCell{40, 40}));
}

TEST_F(DestlockTest, TruncateCutsAnUnstartedRouteOnly)
{
    std::unique_ptr<KGE::IPath> path(destlock->FindPathTo(Point(525, 525), Point(525, 2525), 100, 1000, 50, 1, 0, 0));
    ASSERT_TRUE(path);
    // The route runs 2000 units straight along y, so the cut leaves its end at 525, 1225. Unlike a
    // cut by the lock, this one does not make the path partial.
    path->Truncate(700);
    EXPECT_EQ(Point::Dist2D(path->GetRouteEnd(), Point(525, 525)), 700);
    EXPECT_FALSE(path->IsPartial());
    Point at;
    int32_t time = 0;
    path->GetNextPoint(at, time);
    const Point end = path->GetRouteEnd();
    // A cut to 100 would shorten the 700-unit route, so an unchanged end shows that the started
    // path ignored it.
    path->Truncate(100);
    EXPECT_EQ(path->GetRouteEnd(), end);
}

TEST_F(DestlockTest, APathInvalidatedBeforeItsFirstStepSearchesAgainFromTheMover)
{
    std::unique_ptr<KGE::IPath> path(destlock->FindPathTo(Point(525, 525), Point(1525, 525), 100, 1000, 50, 1, 0, 0));
    ASSERT_TRUE(path);
    path->Invalidate();
    Point at;
    int32_t time = 0;
    ASSERT_EQ(path->GetNextPoint(at, time), KGE::pfInProgress);
    // The first point stays within 100 units of the start, so the new search has not skipped any
    // of the way.
    EXPECT_LE(Point::Dist2D(at, Point(525, 525)), 100);
    EXPECT_EQ(Point::Dist2D(path->GetRouteEnd(), Point(1525, 525)), 0);
    EXPECT_EQ(Point::Dist2D(path->GetDestlockObject()->pos, Point(1525, 525)), 0);
}

// A game that locks destinations without a marker class gets paths that claim nothing, and the
// log says why, once.
TEST_F(DestlockTest, AMissingMarkerClassIsLoggedOnce)
{
    testsupport::LogCapture log("destlock-missing-class");
    Run("g_Classes.Destlock = nil "
        "function ClassDescendants(name) "
        "  if name == 'CObject' then return {Soldier = true, Tower = true, Scripted = true, Rock = true} end "
        "  return {} end");
    // The class data built in SetUp includes the marker class, so it is dropped before the reload
    // reads the changed script tables.
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ClearClassInfos();
    KGE::ReloadStaticClasses();
    int32_t state = 0;
    auto first = Started(Point(525, 525), Point(1525, 525), 50, state);
    // A second path without a marker gives the message a chance to appear twice.
    auto second = Started(Point(525, 725), Point(1525, 725), 50, state);
    EXPECT_FALSE(first->GetDestlockObject());
    const std::string text = log.Text();
    const size_t at = text.find("no class \"Destlock\"");
    EXPECT_NE(at, std::string::npos) << text;
    // The search resumes one character past the first match, so only a second message can be
    // found.
    EXPECT_EQ(text.find("no class \"Destlock\"", at + 1), std::string::npos);
}

} // namespace
