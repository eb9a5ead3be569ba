// The collision functions through the script machine: a disc stopped by a wall's collision surface and
// by units, sliding, the walk over land passability, teleport points, contact normals and the
// real-position containers; the gathering of wall, bridge and terrain obstacles.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/collision/geCollisionObstacles.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/collision/luaCollision.h"

namespace {

using KSL::Point;

// A wall 800 long and 300 high across the x axis at its origin, facing +x; a bridge deck 250 up.
const char kWall[] = R"(<entity path="Walls/Wall">
  <state id="idle"><bsphere value="0,0,150,500"/>
    <surf type="collision" points="0,-400,0;0,400,0;0,400,300" name="0"/>
    <surf type="collision" points="0,-400,0;0,400,300;0,-400,300" name="0"/></state>
</entity>)";
const char kBridge[] = R"(<entity path="Walls/Bridge">
  <state id="idle"><bsphere value="0,0,250,300"/>
    <surf type="collision" points="-100,-100,250;100,-100,250;100,100,250" name="0"/></state>
</entity>)";

const char kCollisionClasses[] = R"(
  g_Classes.Wall = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x100000,
                    entity = "Wall", __gameflags = 0, __classflags = 0}
  g_Classes.Bridge = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x100000,
                      entity = "Bridge", __gameflags = 0, __classflags = 0}
  g_Classes.Unit = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x100200,
                    entity = "Soldier", __gameflags = 0, __classflags = 1}
  g_Classes.Villager = {__parents = {"Unit"}, __ancestors = {CObject = true, Unit = true}, __enumflags = 0x100200,
                        entity = "Soldier", __gameflags = 0, __classflags = 1}
  for _, name in ipairs{"Wall", "Bridge", "Unit", "Villager"} do
    local class = g_Classes[name]
    setmetatable(class, {__index = g_CObjectFuncs})
    class.new = g_Classes.Scripted.new
    class.delete = g_Classes.Scripted.delete
  end
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then
      for _, class in ipairs{"Wall", "Bridge", "Unit", "Villager"} do found[class] = true end
    end
    return found
  end
)";

class CollisionTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        CompileEntities(
            {{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Wall", kWall}, {"Bridge", kBridge}});
        Run(kCollisionClasses);
        // The class manager learns the inheritance of the classes added here.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
        KGE::RegisterCollisionLua(L);
        terrain = realm->GetTerrain();
    }

    KGE::Terrain* terrain = nullptr;
};

TEST_F(CollisionTest, ADiscStopsClearOfAWallAndSlidesAlongIt)
{
    Named("wall", "Wall", Point(1000, 1000, 100));
    // Collision space is tenths of a world unit: the disc of radius 50 is 500 there, the wall at 10000.
    ExpectCalls({
        {"Collide(point(20000, 20000), 50, point(0, 0), 10, false, false)", "(20000, 20000)"},
        {"Collide(point(20000, 20000), 50, point(300, 0), 10, false, false)", "(20300, 20000)"},
    });
    Run("p, circleFree, hit = Collide(point(5000, 10000), 50, point(10000, 0), 10, false, false)");
    ExpectCalls({{"p:x() <= 9499 and p:x() > 9400, p:y(), circleFree, hit == wall", "true, 10000, true, true"}});
    // Slanted at the wall, sliding carries the disc farther along it than the contact point.
    Run("stop = Collide(point(5000, 10000), 50, point(10000, 3000), 10, false, false)"
        "slid = Collide(point(5000, 10000), 50, point(10000, 3000), 10, false, true)");
    ExpectCalls({{"slid:y() > stop:y() + 500, slid:x() < 9500", "true, true"}});
    // With 10 units or less of free way before the wall the disc stays where it was.
    ExpectCalls({{"(Collide(point(9495, 10000), 50, point(8, 0), 10, false, false))", "(9495, 10000)"}});
}

// A radius, scale or way collision space cannot hold is refused with (0, 0, 0), never wrapped round or
// turned inside out so that the disc comes out beyond the wall.
TEST_F(CollisionTest, MotionsBeyondCollisionSpaceAreRefused)
{
    Named("wall", "Wall", Point(1000, 1000, 100));
    ExpectCalls({
        {"Collide(point(5000, 10000), -50, point(10000, 0), 10, false, false)", "(0, 0, 0)"},
        {"Collide(point(5000, 10000), 50, point(10000, 0), -10, false, false)", "(0, 0, 0)"},
        {"Collide(point(5000, 10000), 2147483647, point(10000, 0), 10, false, false)", "(0, 0, 0)"},
        {"Collide(point(5000, 10000), 50, point(2147483647, 0), 10, false, false)", "(0, 0, 0)"},
        {"Collide(point(-5000, 10000), 50, point(-2147483647, 0), 10, false, false)", "(0, 0, 0)"},
        {"GetTeleportPoint(point(500, 500), -50, point(300, 0), false)", "(0, 0, 0)"},
        {"GetTeleportPoint(point(500, 500), 50, point(2147483647, 0), false)", "(0, 0, 0)"},
        {"CollideUnits({}, point(5000, 10000), -50, point(10000, 0), false)", ""},
        {"CollideUnits({}, point(5000, 10000), 50, point(2147483647, 0), false)", ""},
    });
    // The largest disc collision space holds still stops at the wall.
    ExpectCalls({{"(Collide(point(5000, 10000), 214748364, point(10000, 0), 10, false, false)):x() < 10000", "true"}});
}

TEST_F(CollisionTest, UnitsStopTheDiscUnlessTheyStandOnItOrTheFilterDropsThem)
{
    Named("wall", "Wall", Point(1000, 1000, 100));
    Named("blocker", "Villager", Point(800, 1000, 100));
    Named("standing", "Villager", Point(520, 1000, 100));
    Run("p, circleFree, hit = Collide(point(5000, 10000), 50, point(10000, 0), 10, true, false)");
    // The unit of radius 100 ahead stops the disc 1500 (plus a unit) before its centre.
    ExpectCalls({
        {"p:x() >= 6490 and p:x() <= 6500, circleFree, hit == blocker", "true, false, true"},
        {"(Collide(point(5000, 10000), 50, point(10000, 0), 10, 'Unit', false)) == p", "true"},
        {"(Collide(point(5000, 10000), 50, point(10000, 0), 10, 'Tower', false)):x() > 9400", "true"},
        {"(Collide(point(5000, 10000), 50, point(10000, 0), 10, true, false, nil, function(o) return false end))"
         ":x() > 9400",
         "true"},
        {"(Collide(point(5000, 10000), 50, point(10000, 0), 10, true, false, nil, function(o) return o == blocker end))"
         " == p",
         "true"},
        {"(Collide(point(5000, 10000), 50, point(10000, 0), 10, true, false, nil, function(o) error('x') end))"
         ":x() > 9400",
         "true"},
    });
}

TEST_F(CollisionTest, ArgumentErrorsAndContainers)
{
    ExpectCalls({
        {"Collide(point(1, 2), 0, point(0, 0), 0, false, false)", "(0, 0, 0)"},
        {"Collide(point(1, 2), 0, point(0, 0), 10, 5, false)", "(0, 0, 0)"},
        {"GetTeleportPoint(point(1, 2), 0)", "(0, 0, 0)"},
        {"RealPosContainerToString()", ""},
        {"RealPosContainerToString({})", ""},
        {"CloneRealPosContainer(point(1, 2))", ""},
    });
    // The container keeps the fractional position; only containers are written.
    Run("c = CollideRealPosContainer() q = point(7, 7, 7)"
        "Collide(point(100, 200), 0, point(0, 0), 10, false, false, c)"
        "Collide(point(1, 2), 0, point(0, 0), 10, false, false, q)");
    ExpectCalls({
        {"RealPosContainerToString(c)", "100.0000, 200.0000, 0.0000"},
        {"RealPosContainerToString(CloneRealPosContainer(c))", "100.0000, 200.0000, 0.0000"},
        {"q", "(7, 7, 7)"},
        // Near the kept position the mover goes on from it, not from the rounded one.
        {"Collide(point(125, 200), 0, point(10, 0), 10, false, false, c)", "(110, 200)"},
    });
}

TEST_F(CollisionTest, TeleportPointsBackOffFromObstacles)
{
    Named("wall", "Wall", Point(1000, 1000, 100));
    ExpectCalls({
        {"GetTeleportPoint(point(500, 500), 50, point(300, 0), false)", "(300, 0)"},
        {"GetTeleportPoint(point(400, 1000), 50, point(600, 0), false)", "(100, 0)"},
        {"GetTeleportPoint(point(400, 1000), 50, point(0, 0), false)", "(0, 0)"},
    });
}

TEST_F(CollisionTest, CollidePFStopsBeforeAnImpassableCell)
{
    terrain->GetGrid(KGE::Terrain::kLandPassable)->SetBit(20, 20, false);
    ExpectCalls({
        {"CollidePF(point(500, 1025), point(1000, 0)):x() >= 950", "true"},
        {"CollidePF(point(500, 1025), point(1000, 0)):x() < 1000", "true"},
        {"CollidePF(point(500, 1125), point(1000, 0))", "(1500, 1125)"},
        {"CollidePF(point(1010, 1010), point(5, 5))", "(1015, 1015)"},
        {"CollidePF(point(500, 1025), point(0, 0))", "(500, 1025)"},
    });
    // Off the map is not passable: the walk ends on the map's edge.
    EXPECT_EQ(Call("CollidePF(point(100, 100), point(-500, 0))"), "(0, 100)");
    EXPECT_EQ(Call("CollidePF(point(100, 100), point(-2147483647 - 1, -2147483647 - 1))"), "(2, 2)");
}

TEST_F(CollisionTest, ContactNormalsOfSpheresAndEllipsoids)
{
    KGE::GameObject* wall = Named("wall", "Wall", Point(1000, 1000, 100));
    ExpectCalls({
        {"CollideSphere(point(1040, 1000, 250), 50, point(-10, 0))", "(4096, 0, 0)"},
        {"CollideSphere(point(1040, 1000, 250), 50, point(0, 0))", "(4096, 0, 0)"},
        {"CollideSphere(point(1040, 1000, 250), 50, point(10, 0))", ""},
        {"CollideSphere(point(2500, 2500, 250), 50, point(-10, 0))", ""},
        {"CollideEllipsoid(point(1040, 1000, 250), 50, 100, point(-10, 0))", "(4096, 0, 0)"},
        {"CollideEllipsoid(point(1040, 1000, 250), 50, 0, point(-10, 0))", "0"},
        {"CollideSphereAndObject(point(960, 1000, 250), 50, point(10, 0), true, wall)", "(-4096, 0, 0)"},
        {"CollideSphereAndObject(point(960, 1000, 250), 50, point(10, 0), false, wall)", ""},
        {"CollideSphereAndObject(point(960, 1000, 250), 50, point(10, 0), false, false)", "0"},
    });
    // Two walls at a right angle push along their mean direction.
    KGE::GameObject* side = Named("side", "Wall", Point(1000, 1000, 100));
    side->SetAngleDeg(90, 0, 0);
    EXPECT_EQ(Call("CollideSphere(point(1030, 1030, 250), 50, point(0, 0))"), "(2896, 2896, 0)");
    (void)wall;
}

TEST_F(CollisionTest, ObstaclesOfSurfacesNearTheGroundAndOfTheTerrain)
{
    KGE::GameObject* wall = Place("Wall", Point(1000, 1000, 100));
    KGE::GameObject* bridge = Place("Bridge", Point(2000, 2000, 100));
    KGE::Obstacles out;
    KGE::CollectCollideObstacles(10, Point(5000, 10000, 100), Point(20000, 10000, 0), 50, out, false, KSL::StrID(),
                                 nullptr);
    ASSERT_FALSE(out.triangles.empty());
    for (const KGE::ObstacleTriangle& t : out.triangles)
        EXPECT_EQ(t.object, wall); // the flat terrain and the high bridge give none
    (void)bridge;

    // Terrain: a rise of 201 along a cell side is steep, 200 is not; water 61 deep floods, 60 does not.
    struct Case {
        uint16_t rise, water;
        bool obstacle;
    };
    for (const Case& c : {Case{200, 0, false}, Case{201, 0, true}, Case{0, 160, false}, Case{0, 161, true}}) {
        const size_t vertex = size_t(5) * size_t(terrain->PointsAcross()) + 5;
        terrain->Heights()[vertex] = static_cast<uint16_t>(100 + c.rise);
        std::fill(terrain->Water(), terrain->Water() + terrain->WaterCount(), c.water);
        std::vector<KGE::ObstacleTriangle> triangles;
        KGE::CollectTerrainObstacles(KGE::CMapAreaBox(Point(0, 0, 0), Point(3200, 3200, 0)), *terrain, triangles);
        EXPECT_EQ(!triangles.empty(), c.obstacle) << c.rise << " " << c.water;
        terrain->Heights()[vertex] = 100;
    }
}

} // namespace
