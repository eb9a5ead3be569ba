// Objects' surfaces written into the realm's passability by the scripts, and rays against objects.
#include "ObjectScriptFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/luaObjectTerrainMarks.h"

namespace {

using KSL::Point;

// A deck 200 across whose walkable top lies 250 above its origin.
const char kDeck[] = R"(<entity path="Walls/Deck">
  <state id="idle"><box min="-100,-100,0" max="100,100,260"/>
    <surf type="walk" points="-100,-100,250;100,-100,250;100,100,250" name="0"/>
    <surf type="walk" points="100,100,250;-100,100,250;-100,-100,250" name="0"/></state>
</entity>)";

class ObjectSurfacesTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterObjectTerrainMarksLua(L);
        CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Deck", kDeck}});
        Run(R"(
          g_Classes.Deck = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x4010,
                            entity = "Deck", __gameflags = 0, __classflags = 0}
          setmetatable(g_Classes.Deck, {__index = g_CObjectFuncs})
          g_Classes.Deck.new = g_Classes.Scripted.new
          g_Classes.Deck.delete = g_Classes.Scripted.delete
          local descendants = ClassDescendants
          function ClassDescendants(name)
            local found = descendants(name)
            if name == "CObject" then found.Deck = true end
            return found
          end
        )");
        // The class manager learns the class added here.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }

    // Whether the 50-unit passability cell under a world point is passable on land.
    bool LandPassable(int32_t x, int32_t y) const
    {
        return realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->Get(uint32_t(y / 50), uint32_t(x / 50));
    }
};

TEST_F(ObjectSurfacesTest, BlockpassSurfacesCloseTheGroundTheyCover)
{
    Named("t", "Tower", Point(2000, 2000));
    ASSERT_TRUE(LandPassable(2000, 2000));
    ExpectCalls({{"t:ApplySurfaces()", ""}});
    // The square of two triangles reaches 200 units to each side.
    EXPECT_FALSE(LandPassable(2000, 2000));
    EXPECT_FALSE(LandPassable(1820, 2180));
    EXPECT_TRUE(LandPassable(2300, 2000));
    EXPECT_TRUE(LandPassable(1600, 1600));
}

TEST_F(ObjectSurfacesTest, TerrainTypesUnderSurfacesAreSetAndRestored)
{
    Named("t", "Tower", Point(2000, 2000));
    const KGE::Terrain& terrain = *realm->GetTerrain();
    const uint8_t before = terrain.GetTerrainTypeAtPoint(Point(2000, 2000), true);
    ASSERT_NE(before, 5);
    ExpectCalls({{"t:SetSurfacesTerrainType(0, 5)", ""}});
    EXPECT_EQ(terrain.GetTerrainTypeAtPoint(Point(2000, 2000), true), before);
    ExpectCalls({{"t:SetSurfacesTerrainType(const.asBlockPass, 5)", ""}});
    EXPECT_EQ(terrain.GetTerrainTypeAtPoint(Point(2000, 2000), true), 5);
    EXPECT_EQ(terrain.GetTerrainTypeAtPoint(Point(2400, 2000), true), before);
    ExpectCalls({{"t:RestoreTerrainTexture()", ""}});
    EXPECT_EQ(terrain.GetTerrainTypeAtPoint(Point(2000, 2000), true), before);
}

TEST_F(ObjectSurfacesTest, AttachedObjectsAreWrittenWithTheirParentOnly)
{
    Named("a", "Soldier", Point(1000, 1000));
    Named("t", "Tower", Point(1000, 1000));
    ExpectCalls({
        {"a:Attach(t, 0)", ""},
        {"t:ApplySurfaces()", ""},
    });
    EXPECT_TRUE(LandPassable(1000, 1000));
    // A parent without surfaces of its own writes those of what it carries.
    ExpectCalls({
        {"a:SetEnumFlags(const.efSurfaces)", ""},
        {"a:ApplySurfaces()", ""},
    });
    EXPECT_FALSE(LandPassable(1000, 1000));
    ExpectCalls({{"g_CObjectFuncs.ApplySurfaces(false)", "false"}});
}

TEST_F(ObjectSurfacesTest, RaysMeetWalkSurfacesAndCollisionTrianglesBeforeTheGround)
{
    // The ground lies at 100.
    KGE::GameObject* deck = Named("d", "Deck", Point(2000, 2000, 300));
    KGE::GameObject* tower = Named("t", "Tower", Point(1000, 1000, 300));
    ExpectCalls({
        {"d:IsPointOverObject(point(2050, 2050, 310))", "true"},
        {"d:IsPointOverObject(point(2300, 2050, 310))", "false"},
        {"d:IsPointOverObject(point(2050, 2050, 600))", "false"},
        // No walk surfaces: nothing to stand under.
        {"t:IsPointOverObject(point(1000, 1000, 210))", "false"},
        {"g_CObjectFuncs.IsPointOverObject(false, point(0, 0))", ""},
    });
    KSL::Point hit;
    EXPECT_TRUE(deck->IntersectRay(Point(2050, 2050, 310), Point(0, 0, 1000), hit, true));
    EXPECT_EQ(hit, Point(2050, 2050, 550));
    // From above, the tower's blockpass triangles stand in for collision surfaces.
    EXPECT_TRUE(tower->IntersectRay(Point(1050, 1050, 2000), Point(0, 0, -1000), hit, false));
    EXPECT_EQ(hit, Point(1050, 1050, 300));
    EXPECT_FALSE(tower->IntersectRay(Point(1500, 1050, 2000), Point(0, 0, -1000), hit, false));
    // Sunk below the ground, the ground is met first.
    tower->SetPosImmediate(Point(1000, 1000, 50));
    EXPECT_FALSE(tower->IntersectRay(Point(1050, 1050, 2000), Point(0, 0, -1000), hit, false));
    // A known hit nearer than the object stands in for the ground.
    const Point nearer(1050, 1050, 1000);
    tower->SetPosImmediate(Point(1000, 1000, 300));
    EXPECT_FALSE(tower->IntersectRay(Point(1050, 1050, 2000), Point(0, 0, -1000), hit, false, &nearer));
}

} // namespace
