// Road objects in a running realm: they join the realm's road system as they are made, leave it as
// they are destroyed and deleted, and join the loaded realm's roads again from a save game.
#include "RealmRoadsFixture.h"

#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/map/passability/geTerrainPassability.h"

#include <cstdlib>
#include <string>

namespace {

using KGE::GameObject;
using KSL::Point;
using roadtest::RealmRoads;

TEST_F(RealmRoads, RoadObjectsJoinTheRealmsRoadsAndLeaveThemWhenDestroyedAndDeleted)
{
    ASSERT_NE(realm->GetRoadSystem(), nullptr);
    EXPECT_EQ(KGE::GetCurrentRoadSystem(), realm->GetRoadSystem());
    GameObject* soldier = Place("Soldier", Point(100, 100));
    GameObject* a = Road({200, 200}, {1700, 200});
    GameObject* b = Road({1700, 200}, {1700, 2000});
    GameObject* detached = Place("Road", KGE::ptInvalidPos);
    EXPECT_EQ(a->ex->visualClass, KGE::kRoadObjectKind);
    EXPECT_EQ(detached->ex->visualClass, KGE::kRoadObjectKind);
    EXPECT_EQ(soldier->ex->visualClass, 0);
    EXPECT_EQ(Roads().GetSegmentIndex(soldier), -1);
    EXPECT_GE(Roads().GetSegmentIndex(detached), 0) << "a road joins before it is placed";

    Roads().Update();
    // End takes true for a road's start and false for its end. The end of a and the start of b are
    // both (1700, 200), so each is the other's neighbour there.
    EXPECT_EQ(End(a, false), b);
    EXPECT_EQ(End(b, true), a);
    EXPECT_NEAR(Roads().GetLength(a), 1500, 5);
    // Update raises this flag for a renderer to see; no render object has been made in this test
    // to take it down again.
    EXPECT_NE(Roads().GetSegment(a)->flags & KR::RoadSystem::kGeometryRebuilt, 0u);

    // The index is read while b still exists. Once b is deleted, only this number can tell whether
    // its segment was taken again.
    const int32_t freed = Roads().GetSegmentIndex(b);
    GameObject::Destroy(b);
    EXPECT_GE(Roads().GetSegmentIndex(b), 0) << "the segment stays until the object is deleted";
    // The segment of b is still there, but this update already drops the link from a, so a
    // neighbour is lost on destruction and not on deletion.
    Roads().Update();
    EXPECT_EQ(End(a, false), nullptr);
    // These frames let the deferred deletion of b happen, so b must not be used after this line.
    Frames(4);
    GameObject* c = Road({1700, 200}, {3000, 200});
    EXPECT_EQ(Roads().GetSegmentIndex(c), freed) << "deleting the object freed its segment";
    Roads().Update();
    EXPECT_EQ(End(a, false), c);
}

TEST_F(RealmRoads, ARoadsSurfacesFollowItsSplineAndMarkTheRoadCells)
{
    GameObject* road = Road({200, 1600}, {3000, 1600});
    EXPECT_TRUE(road->enumFlags & KGE::efSurfaces) << "a road always carries surfaces";
    Roads().Update();
    std::vector<KGE::Entity::Surface> surfaces;
    road->GetWorldSurfaces(KGE::kSurfRoad, surfaces);
    // Eight quads along the spline, each split into two triangles, give 16 surfaces.
    EXPECT_EQ(surfaces.size(), 16u);
    KSL::Box box;
    uint32_t mask = 0;
    ASSERT_TRUE(road->GetSurfaceBox(box, road->state, mask));
    EXPECT_EQ(mask, 1u << KGE::kSurfRoad);
    // Applied again now that the spline is known, they mark the road cells along it.
    road->ClearEnumFlags(KGE::efSurfaces);
    road->SetEnumFlags(KGE::efSurfaces);
    EXPECT_TRUE(KGE::IsRoadAtPoint({1600, 1600}));
    // This point has the same x as the one before and lies 800 units off the road's axis, so only
    // the sideways distance decides.
    EXPECT_FALSE(KGE::IsRoadAtPoint({1600, 2400}));
}

TEST_F(RealmRoads, ASavedGameBringsItsRoadsBackIntoTheLoadedRealmsRoads)
{
    KGE::LuaOpenPluto(L);
    KGE::LuaRegisterSavegamePermanents(L);
    for (const char* script : {"savegame.lua", "time.lua"}) {
        const std::string path =
            std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/Data/KGE/Global/" + script;
        // luaL_dofile returns 0 on success; otherwise it leaves the error message on top of the
        // stack, which the assertion prints.
        ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
    }
    GameObject* road = Road({200, 200}, {1700, 200});
    GameObject* crossroad = Place("Crossroad", Point(1700, 200));
    // Handles are kept rather than pointers, because loading brings back new objects and the old
    // pointers must not be followed.
    const KGE::Handle roadHandle = road->handle, crossroadHandle = crossroad->handle;
    const std::string save = base + "roads.rlm";
    // SaveGame and LoadGame return null on success, so each assertion stops the test before it
    // reads a realm that was not loaded.
    ASSERT_EQ(KGE::g_pGameSession->SaveGame(save.c_str()), nullptr);

    ASSERT_EQ(KGE::g_pGameSession->LoadGame(save.c_str()), nullptr);
    KGE::IRealm* loaded = KGE::g_pGameSession->GetRealm();
    ASSERT_NE(loaded->GetRoadSystem(), nullptr);
    EXPECT_EQ(KGE::GetCurrentRoadSystem(), loaded->GetRoadSystem()) << "nothing stays published after the read";
    // The kept handles are const, so Resolve is given a copy in h, which is filled again for the
    // crossroad.
    KGE::Handle h = roadHandle;
    GameObject* roadBack = KGE::g_pHandleManager->Resolve(h);
    h = crossroadHandle;
    GameObject* crossroadBack = KGE::g_pHandleManager->Resolve(h);
    ASSERT_TRUE(roadBack && crossroadBack);
    EXPECT_GE(Roads().GetSegmentIndex(roadBack), 0);
    EXPECT_TRUE(Roads().IsCrossroad(crossroadBack));
    EXPECT_EQ(roadBack->ex->visualClass, KGE::kRoadObjectKind);
    EXPECT_EQ(Roads().GetSegment(roadBack)->flags & KR::RoadSystem::kChanged, 0u) << "the loaded roads are updated";
}

} // namespace
