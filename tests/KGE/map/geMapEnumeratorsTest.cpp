// The map's surface enumerators: the nearest surface a segment meets whatever the visiting order, the
// first scaffold a segment meets, surfaces as script tables, and float surface triangles in an area.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/queries/geMapEnumerators.h"

namespace {

using KSL::Point;

// A flat sheet at x = 0, so segments running along x cross it. Two collision triangles make a
// rectangle 800 wide and 300 high; its corners lie about 427 from the sphere's centre, within the
// radius of 500. The scaffold is a single triangle, which leaves the other half to the enumerator.
const char kPanel[] = R"(<entity path="Walls/Panel">
  <state id="idle"><bsphere value="0,0,150,500"/>
    <surf type="collision" points="0,-400,0;0,400,0;0,400,300" name="0"/>
    <surf type="collision" points="0,-400,0;0,400,300;0,-400,300" name="0"/>
    <surf type="scafheight" points="0,-100,0;0,100,0;0,100,300" name="0"/></state>
</entity>)";

const char kPanelClasses[] = R"(
  g_Classes.Panel = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x100100,
                     entity = "Panel", __gameflags = 0, __classflags = 0}
  setmetatable(g_Classes.Panel, {__index = g_CObjectFuncs})
  g_Classes.Panel.new = g_Classes.Scripted.new
  g_Classes.Panel.delete = g_Classes.Scripted.delete
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Panel = true end
    return found
  end
)";

class MapEnumeratorsTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // The key Panel is the entity name the script class below refers to.
        CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Panel", kPanel}});
        Run(kPanelClasses);
        // As the class comes from the script, the manager is rebuilt only after the script has
        // run.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }
};

TEST_F(MapEnumeratorsTest, TheNearestSurfaceWinsWhateverTheOrder)
{
    KGE::GameObject* far = Place("Panel", Point(1000, 1000, 100));
    KGE::GameObject* near = Place("Panel", Point(1500, 1000, 100));
    const KGE::CMapAreaLine area(Point(2000, 1000, KSL::Point::NoHeight), Point(500, 1000, KSL::Point::NoHeight), 500);
    // At z 250 the segment passes 150 above the panels' base, inside their height of 300. From x =
    // 2000 it meets the panel at 1500 after 500 units and the one at 1000 after 1000.
    KGE::EnumIntersectSurfaces towards({2000, 1000, 250}, {500, 1000, 250}, area, KGE::kSurfCollision, 0);
    map->EnumArea(area, towards);
    EXPECT_EQ(towards.hitObject, near);
    EXPECT_FLOAT_EQ(towards.hitPoint.x, 1500.0f);
    // Only the direction changes: the same area still holds both panels, but now x = 1000 comes
    // first. An enumerator that kept the first or last object visited would fail one of the two
    // queries.
    KGE::EnumIntersectSurfaces back({0, 1000, 250}, {2000, 1000, 250}, area, KGE::kSurfCollision, 0);
    map->EnumArea(area, back);
    EXPECT_EQ(back.hitObject, far);
    // Excluded flags pass over objects.
    KGE::EnumIntersectSurfaces excluded({2000, 1000, 250}, {500, 1000, 250}, area, KGE::kSurfCollision,
                                        KGE::efBuilding);
    map->EnumArea(area, excluded);
    EXPECT_EQ(excluded.hitObject, nullptr);
}

TEST_F(MapEnumeratorsTest, ScaffoldsCompleteTheirTrianglesAndStopAtTheFirstHit)
{
    // With a = (-100, 0), b = (100, 0) and c = (100, 300) in y and z, the fourth corner is a + b -
    // c = (-100, -300).
    KGE::GameObject* panel = Place("Panel", Point(1000, 1000, 100));
    // (0, -50, -50) lies in the completed half (a, b, d) below the ground line of the shape.
    KGE::EnumIntersectBuildingScafHeight lower({900, 950, 50}, {1100, 950, 50}, 0);
    map->EnumAll(lower);
    EXPECT_EQ(lower.hitObject, panel);
    // This one crosses at (50, 50) from the panel's position, in the given half: the slanted edge
    // is 225 high there.
    KGE::EnumIntersectBuildingScafHeight upper({900, 1050, 150}, {1100, 1050, 150}, 0);
    map->EnumAll(upper);
    EXPECT_EQ(upper.hitObject, panel);
    // y 1300 is 300 from the panel's position, while the scaffold ends at 100.
    KGE::EnumIntersectBuildingScafHeight miss({900, 1300, 150}, {1100, 1300, 150}, 0);
    map->EnumAll(miss);
    EXPECT_EQ(miss.hitObject, nullptr);
}

// Standing at the bottom of the range, the completed corner lies 300 below it, past the coordinates:
// wrapped to the top, it stretched the lower half over every height.
TEST_F(MapEnumeratorsTest, AScaffoldsFourthCornerPastTheRangeStaysBelowIt)
{
    // The fourth corner belongs at INT32_MIN - 200. Wrapped it would be INT32_MAX - 199, and at y
    // 950 the lower half would then fill three quarters of the whole range, z 0 included.
    Place("Panel", Point(1000, 1000, INT32_MIN + 100));
    KGE::EnumIntersectBuildingScafHeight ground({900, 950, 0}, {1100, 950, 0}, 0);
    map->EnumAll(ground);
    EXPECT_EQ(ground.hitObject, nullptr);
}

TEST_F(MapEnumeratorsTest, SurfacesBecomeScriptTablesAndFloatTriangles)
{
    Place("Panel", Point(1000, 1000, 100));
    // The enumerator fills the table on top of the stack, starting at the index given, here 1;
    // lua_setglobal then pops it.
    lua_newtable(L);
    KGE::EnumAddSurfacesToTable tables(KGE::kSurfCollision, 1, KSL::Box(Point(0, 0, 0), Point(3200, 3200, 0)), L);
    map->EnumAll(tables);
    lua_setglobal(L, "surfaces");
    // The index ends one past the last entry: two collision triangles were written, and the
    // scaffold was left out by its type.
    EXPECT_EQ(tables.index, 3);
    ExpectCalls({{"#surfaces, surfaces[1][1], surfaces[2][3]", "2, (1000, 600, 100), (1000, 600, 400)"}});

    std::vector<KGE::FloatTriangle> triangles;
    // The first circle holds every corner, the farthest being 400 from its centre. The second
    // reaches the panel's edge at y 1400, but the opposite edge is 800 away and the panel's
    // position 400.
    const KGE::CMapAreaCircle inside(Point(1000, 1000, 0), 600), partly(Point(1000, 1400, 0), 100);
    KGE::EnumCollectBounceSurfaces wholly(KGE::kSurfCollision, inside, triangles);
    map->EnumArea(inside, wholly);
    EXPECT_EQ(triangles.size(), 2u);
    KGE::EnumCollectBounceSurfaces cut(KGE::kSurfCollision, partly, triangles);
    map->EnumArea(partly, cut);
    // Both enumerators append to the same list, so an unchanged count means the second added
    // nothing.
    EXPECT_EQ(triangles.size(), 2u);
}

} // namespace
