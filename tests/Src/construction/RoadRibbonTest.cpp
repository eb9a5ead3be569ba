// The vertices roads and crossroads of a realm's road system claim in the terrain block grid, and
// crossroads meeting splines on their quad, called as the scripts call them.
#include "ConstructionWorldFixture.h"

#include "KGE/map/geRealm.h"
#include "KGE/obj/objRoadSystem.h"
#include "KR/world/krRoadSystem.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "Src/construction/luaConstruction.h"

namespace {

using KSL::Point;

// Roads and crossroads without entities: 1200 units wide, crossroads 1200 units square.
constexpr char kRoadClasses[] = R"(
  local function Road(name, classflags)
    g_Classes[name] = setmetatable({__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200000,
                                    __gameflags = 0, __classflags = classflags, radius = 0,
                                    new = g_Classes.Scripted.new, delete = g_Classes.Scripted.delete},
                                   {__index = g_CObjectFuncs})
    ClassDescendants("CObject")[name] = true
  end
  Road("Road", 0)
  Road("RoadCrossroad", 0x2000)
)";

class RoadRibbonTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        KR::InstallRoadSystem();
        ConstructionWorldTest::SetUp();
        LuaRegisterConstruction(L);
        Run(kRoadClasses);
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }
    void TearDown() override
    {
        ConstructionWorldTest::TearDown();
        KGE::SetRoadSystemMaker(nullptr);
    }
    static bool Blocked(int32_t x, int32_t y) { return CurrentBlockGrid()->Get(uint32_t(y), uint32_t(x)); }
    // The vertices (x0..x1, y0..y1) are exactly those blocked in the box (x0 - 1..x1 + 1, y0 - 1..y1 + 1).
    static void ExpectBlockedRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        for (int32_t x = x0 - 1; x <= x1 + 1; ++x)
            for (int32_t y = y0 - 1; y <= y1 + 1; ++y)
                EXPECT_EQ(Blocked(x, y), x >= x0 && x <= x1 && y >= y0 && y <= y1) << x << ", " << y;
    }
};

TEST_F(RoadRibbonTest, RoadsAndCrossroadsClaimTheVerticesUnderThem)
{
    // A road along y = 1000 from x 1000 to 2600, its ribbon 600 to each side.
    Object("road", "Road", Point(1000, 1000));
    Run("road.RoadSpline = {point(1000, 1000, 0), point(1533, 1000, 0), point(2066, 1000, 0), point(2600, 1000, 0)}");
    // With no road there, the crossroad's quad is centred on it, 1200 units square.
    Object("cross", "RoadCrossroad", Point(2600, 2600));
    KGE::GetCurrentRoadSystem()->Update();
    RebuildBlockGrid(*realm->GetTerrain());
    // The first sample lies 50 units along the road (x 1050, between vertices 5 and 6).
    ExpectBlockedRect(5, 13, 2, 8);
    for (int32_t y = 10; y <= 16; ++y)
        EXPECT_TRUE(Blocked(10, y) && Blocked(16, y)) << y;
    EXPECT_FALSE(Blocked(9, 13));

    ExpectCalls({{"RoadSmoothTerrain(road, 'clearblocked')", "true"}});
    EXPECT_FALSE(Blocked(9, 5));
    EXPECT_TRUE(Blocked(13, 13)) << "the crossroad keeps its vertices";
    ExpectCalls({{"RoadSmoothTerrain(road, 'setblocked')", "true"}});
    ExpectBlockedRect(5, 13, 2, 8);
}

TEST_F(RoadRibbonTest, ACrossroadMeetsASplineOnItsQuad)
{
    Object("cross", "RoadCrossroad", Point(1600, 1600));
    KGE::GetCurrentRoadSystem()->Update();
    ExpectCalls({
        {"IntersectObjectWithSpline(cross, {point(0, 1600), point(1000, 1600), point(2000, 1600), point(3000, 1600)}, "
         "10)",
         "true"},
        {"IntersectObjectWithSpline(cross, {point(0, 100), point(1000, 100), point(2000, 100), point(3000, 100)}, 10)",
         "false"},
    });
}

} // namespace
