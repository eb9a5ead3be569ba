// Road objects in a running realm: they join the realm's road system as they are made, leave it as
// they are destroyed and deleted, and join the loaded realm's roads again from a save game.
#include "KGE/obj/WorldFixture.h"

#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/map/geTerrainPassability.h"
#include "KGE/obj/objRoadSystem.h"
#include "KR/world/krRoadSystem.h"

#include <cstdlib>
#include <string>

namespace {

using KGE::GameObject;
using KSL::Point;

// A road 1200 units wide.
constexpr char kPavement[] =
    R"(<entity path="Roads/Pavement"><state id="idle"><size width="1200" height="1200"/></state>
</entity>)";

constexpr char kRoadClasses[] = R"(
  local function scripted(flags)
    return {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200000, __gameflags = 0,
            __classflags = flags, entity = "Pavement", new = g_Classes.Scripted.new, delete = g_Classes.Scripted.delete}
  end
  g_Classes.Road = scripted(1)
  g_Classes.Crossroad = scripted(0x2001)
  function ClassDescendants(name)
    if name == "CObject" then return {Soldier = true, Tower = true, Scripted = true, Road = true, Crossroad = true} end
    return {}
  end
)";

class RealmRoads : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        KR::InstallRoadSystem();
        WorldTest::SetUp();
        KGE::LuaRegisterPointFunctions(L);
        CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Pavement", kPavement}});
        Run(kRoadClasses);
        KGE::ReloadStaticClasses();
    }
    void TearDown() override
    {
        WorldTest::TearDown();
        KGE::SetRoadSystemMaker(nullptr);
    }

    KR::RoadSystem& Roads() { return *dynamic_cast<KR::RoadSystem*>(KGE::GetCurrentRoadSystem()); }

    // A straight road placed at its start, its spline in its script table.
    GameObject* Road(Point from, Point to)
    {
        GameObject* road = Place("Road", from);
        KGE::PushLuaTable(road);
        lua_setglobal(L, "road");
        const Point a{from.x + (to.x - from.x) / 3, from.y + (to.y - from.y) / 3};
        const Point b{from.x + (to.x - from.x) * 2 / 3, from.y + (to.y - from.y) * 2 / 3};
        Run(("road.RoadSpline = {point(" + Coords(from) + "), point(" + Coords(a) + "), point(" + Coords(b) +
             "), point(" + Coords(to) + ")}")
                .c_str());
        KGE::GetCurrentRoadSystem()->SetRoadTypeMask(road, 1, 1);
        return road;
    }
    static std::string Coords(const Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y) + ",0"; }
    static GameObject* End(GameObject* road, bool atStart)
    {
        GameObject *start = nullptr, *end = nullptr;
        KGE::GetCurrentRoadSystem()->GetRoadEnds(road, start, end);
        return atStart ? start : end;
    }
};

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
    EXPECT_EQ(End(a, false), b);
    EXPECT_EQ(End(b, true), a);
    EXPECT_NEAR(Roads().GetLength(a), 1500, 5);
    EXPECT_NE(Roads().GetSegment(a)->flags & KR::RoadSystem::kGeometryRebuilt, 0u);

    const int32_t freed = Roads().GetSegmentIndex(b);
    GameObject::Destroy(b);
    EXPECT_GE(Roads().GetSegmentIndex(b), 0) << "the segment stays until the object is deleted";
    Roads().Update();
    EXPECT_EQ(End(a, false), nullptr);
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
    EXPECT_EQ(surfaces.size(), 16u);
    KSL::Box box;
    uint32_t mask = 0;
    ASSERT_TRUE(road->GetSurfaceBox(box, road->state, mask));
    EXPECT_EQ(mask, 1u << KGE::kSurfRoad);
    // Applied again now that the spline is known, they mark the road cells along it.
    road->ClearEnumFlags(KGE::efSurfaces);
    road->SetEnumFlags(KGE::efSurfaces);
    EXPECT_TRUE(KGE::IsRoadAtPoint({1600, 1600}));
    EXPECT_FALSE(KGE::IsRoadAtPoint({1600, 2400}));
}

TEST_F(RealmRoads, ASavedGameBringsItsRoadsBackIntoTheLoadedRealmsRoads)
{
    KGE::LuaOpenPluto(L);
    KGE::LuaRegisterSavegamePermanents(L);
    for (const char* script : {"savegame.lua", "time.lua"}) {
        const std::string path =
            std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/Data/KGE/Global/" + script;
        ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
    }
    GameObject* road = Road({200, 200}, {1700, 200});
    GameObject* crossroad = Place("Crossroad", Point(1700, 200));
    const KGE::Handle roadHandle = road->handle, crossroadHandle = crossroad->handle;
    const std::string save = base + "roads.rlm";
    ASSERT_EQ(KGE::g_pGameSession->SaveGame(save.c_str()), nullptr);

    ASSERT_EQ(KGE::g_pGameSession->LoadGame(save.c_str()), nullptr);
    KGE::IRealm* loaded = KGE::g_pGameSession->GetRealm();
    ASSERT_NE(loaded->GetRoadSystem(), nullptr);
    EXPECT_EQ(KGE::GetCurrentRoadSystem(), loaded->GetRoadSystem()) << "nothing stays published after the read";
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
