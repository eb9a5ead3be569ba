/*
 * Lets tests run road script calls against a live road system and read back what they did to the
 * terrain. Set-up adds the road system, the Lua construction functions, the entities and the road
 * classes around the base fixture. A test then places its roads and crossroads, sets the heights
 * with SetGround, calls the scripts by object name, and checks single vertices through Base,
 * Visible and Blocked. Blocked dereferences the current block grid, so an earlier call must have
 * built one.
 */
#pragma once
// The construction world with a road system in its realm: roads and crossroads 1200 units wide
// without entities, and lanes 400 units wide.
#include "ConstructionWorldFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KR/world/roads/krRoadSystem.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "Src/construction/luaConstruction.h"

#include <string>

inline const char kLane[] = R"(<entity path="Roads/Lane"><state id="idle"><size width="400" height="400"/></state>
</entity>)";

// All three classes borrow new and delete from Scripted. RoadCrossroad differs from Road only in
// its class flags, and Lane alone is given an entity.
inline const char kRoadClasses[] = R"(
  local function Road(name, classflags)
    g_Classes[name] = setmetatable({__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200000,
                                    __gameflags = 0, __classflags = classflags, radius = 0,
                                    new = g_Classes.Scripted.new, delete = g_Classes.Scripted.delete},
                                   {__index = g_CObjectFuncs})
    ClassDescendants("CObject")[name] = true
  end
  Road("Road", 0)
  Road("RoadCrossroad", 0x2000)
  Road("Lane", 0)
  g_Classes.Lane.entity = "Lane"
)";

class RoadWorldTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        // The maker has to be in place before the base set-up runs, and TearDown clears it only
        // after the base has finished.
        KR::InstallRoadSystem();
        ConstructionWorldTest::SetUp();
        LuaRegisterConstruction(L);
        CompileEntities({{"Soldier", objtest::kSoldier},
                         {"Tower", objtest::kTower},
                         {"House", kHouse},
                         {"Shed", kShed},
                         {"Hut", kHut},
                         {"Slab", kSlab},
                         {"Lookout", kLookout},
                         {"Block", kBlock},
                         {"Steps", kSteps},
                         {"Deck", kDeck},
                         {"Lane", kLane}});
        Run(kRoadClasses);
        // The road classes reached Lua after the base set-up, so the classes are loaded again.
        // Nulling the pointer keeps the reload from seeing the deleted manager.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }
    void TearDown() override
    {
        ConstructionWorldTest::TearDown();
        KGE::SetRoadSystemMaker(nullptr);
    }
    // A straight road of the class from `from` to `to`, its spline in its script table, shaped.
    KGE::GameObject* StraightRoad(const char* name, const char* className, KSL::Point from, KSL::Point to)
    {
        KGE::GameObject* road = Object(name, className, from);
        // Point k lies k thirds of the way in whole units: from x 1000 to 2600 the four are 1000,
        // 1533, 2066 and 2600. Both ends are exact.
        const auto at = [&](int k) {
            return "point(" + std::to_string(from.x + (to.x - from.x) * k / 3) + ", " +
                   std::to_string(from.y + (to.y - from.y) * k / 3) + ")";
        };
        Run((std::string(name) + ".RoadSpline = {" + at(0) + ", " + at(1) + ", " + at(2) + ", " + at(3) + "}").c_str());
        KGE::GetCurrentRoadSystem()->SetRoadTypeMask(road, 1, 1);
        KGE::GetCurrentRoadSystem()->Update();
        return road;
    }
    // Base and visible heights of every vertex from a function of its indices.
    template <class Fn>
    void SetGround(Fn height)
    {
        KGE::Terrain& terrain = *realm->GetTerrain();
        for (int32_t y = 0; y < terrain.PointsDown(); ++y)
            for (int32_t x = 0; x < terrain.PointsAcross(); ++x) {
                const size_t i = size_t(y) * size_t(terrain.PointsAcross()) + size_t(x);
                terrain.Heights()[i] = terrain.VisibleHeights()[i] = uint16_t(height(x, y));
            }
    }
    // The row stride is fixed at 17, so the index is right only on a terrain 17 vertices across.
    int32_t Base(int32_t x, int32_t y) { return realm->GetTerrain()->Heights()[size_t(y) * 17 + size_t(x)]; }
    int32_t Visible(int32_t x, int32_t y) { return realm->GetTerrain()->VisibleHeights()[size_t(y) * 17 + size_t(x)]; }
    static bool Blocked(int32_t x, int32_t y) { return CurrentBlockGrid()->Get(uint32_t(y), uint32_t(x)); }
    // The vertices (x0..x1, y0..y1) are exactly those blocked in the box (x0 - 1..x1 + 1, y0 - 1..y1 + 1).
    static void ExpectBlockedRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        // The ring around the rectangle must be free: 5..13 by 2..8 checks 4..14 by 1..9. Keep x0
        // and y0 at least 1, since Blocked converts its indices to unsigned.
        for (int32_t x = x0 - 1; x <= x1 + 1; ++x)
            for (int32_t y = y0 - 1; y <= y1 + 1; ++y)
                EXPECT_EQ(Blocked(x, y), x >= x0 && x <= x1 && y >= y0 && y <= y1) << x << ", " << y;
    }
};
