// The collision functions through the script machine: a disc stopped by a wall's collision surface and
// by units, sliding, the walk over land passability, teleport points, contact normals and the
// real-position containers; the gathering of wall, bridge and terrain obstacles.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/collision/geCollisionObstacles.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/collision/luaCollision.h"
#include "support/ExtremeInts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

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
        {"CollideUnits({userdatatype__ = 'objlist'}, point(5000, 10000), -50, point(10000, 0), false)", ""},
        {"CollideUnits({userdatatype__ = 'objlist'}, point(5000, 10000), 50, point(2147483647, 0), false)", ""},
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

// A listed unit 429,496,730 units up is 2^32 + 4 tenths above a mover at height 4: taken in 32 bits it
// stood level with the mover and stopped it.
TEST_F(CollisionTest, ListedUnitsFarAboveTheMoverDoNotStopIt)
{
    Named("high", "Villager", Point(800, 1000, 429496730));
    Named("level", "Villager", Point(800, 1000, 0));
    // Both end on the unit's place: the one level with the mover stops it short.
    ExpectCalls({
        {"CollideUnits({userdatatype__ = 'objlist', high}, point(5000, 10000, 4), 50, point(3000, 0), false)",
         "(8000, 10000)"},
        {"CollideUnits({userdatatype__ = 'objlist', level}, point(5000, 10000, 4), 50, point(3000, 0), false):x() "
         "< 8000",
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

namespace {

// The exact answers where the way is free. No obstacle stands off the 3200-unit map, and none on its
// flat ground, so the disc reaches pos + delta; a motion whose end or disc collision space cannot hold
// is refused. The teleport search walks back from pos + delta in steps of 500 to the first candidate
// over the map, or ends on the last one, nearest pos.
struct FreeMotion {
    int32_t x, y, radius, dx, dy, scale;
};

bool Fits(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

std::string Flat(int64_t x, int64_t y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string CollideModel(const FreeMotion& m)
{
    if (m.scale <= 0 || m.radius < 0 || int64_t(m.radius) * m.scale > INT32_MAX || !Fits(int64_t(m.x) + m.dx) ||
        !Fits(int64_t(m.y) + m.dy))
        return "(0, 0, 0)";
    return Flat(int64_t(m.x) + m.dx, int64_t(m.y) + m.dy);
}

std::string TeleportModel(const FreeMotion& m, int64_t size)
{
    if (m.radius < 0 || !Fits(int64_t(m.x) + m.dx) || !Fits(int64_t(m.y) + m.dy))
        return "(0, 0, 0)";
    const long double full = sqrtl((long double)m.dx * m.dx + (long double)m.dy * m.dy);
    if (full < 0.001L)
        return "(0, 0)";
    const int64_t last = int64_t(full / 500);
    // Only candidates between the map's nearest and farthest points from pos can lie over it.
    const auto gap = [&](long double at) { return at < 0 ? -at : (at > size ? at - size : 0.0L); };
    const auto reach = [&](long double at) { return fmaxl(fabsl(at), fabsl(at - size)); };
    const long double nearest = sqrtl(gap(m.x) * gap(m.x) + gap(m.y) * gap(m.y));
    const long double farthest = sqrtl(reach(m.x) * reach(m.x) + reach(m.y) * reach(m.y));
    const int64_t from = std::max<int64_t>(0, int64_t((full - farthest) / 500) - 1);
    const int64_t to = std::min<int64_t>(last - 1, int64_t((full - nearest) / 500) + 1);
    for (int64_t k = from; k <= last; k = k == to ? last : k + 1) {
        const long double d = full - 500.0L * k;
        const long double ox = k == 0 ? m.dx : m.dx * d / full, oy = k == 0 ? m.dy : m.dy * d / full;
        const long double x = m.x + ox, y = m.y + oy;
        if ((x >= 0 && x < size && y >= 0 && y < size) || k == last)
            return Flat(int64_t(truncl(ox)), int64_t(truncl(oy)));
    }
    return "(0, 0)";
}

FreeMotion Draw(testsupport::ExtremeInts& ints)
{
    FreeMotion m{ints.Any(), ints.Any(), ints.NonNegative(), ints.Any(), ints.Any(), 10};
    if (ints.Below(4) == 0)
        m.radius = -m.radius;
    if (ints.Below(3) == 0)
        m.scale = ints.Any();
    // Half the motions start on or beside the map, where the teleport search has candidates to try.
    if (ints.Below(2) == 0) {
        m.x = int32_t(ints.Below(8000)) - 2000;
        m.y = int32_t(ints.Below(8000)) - 2000;
    }
    return m;
}

// Script numbers read the literal 2147483648 as the largest integer, so the least is written as a sum.
std::string Number(int32_t v)
{
    return v == INT32_MIN ? "(-2147483647 - 1)" : std::to_string(v);
}

std::string Text(const FreeMotion& m)
{
    return "point(" + Number(m.x) + ", " + Number(m.y) + "), " + Number(m.radius) + ", point(" + Number(m.dx) +
           ", " + Number(m.dy) + ")";
}

} // namespace

TEST_F(CollisionTest, FreeMotionsAnswerTheirExactEndOverTheWholeRange)
{
    const FreeMotion table[] = {
        // A float holds 2^31 - 1 as 2^31, which converted back wrapped to -2^31.
        {2147483637, 10000, 50, 10, 0, 10},
        {-2147483637, 10000, 50, -11, 0, 10},
        // Beyond 2^24 a float drops the units of an end.
        {2147483400, -2147483400, 5, 10, -10, 1},
        {16777217, 3, 0, 2, 0, 10},
        {0, 0, 0, 0, 0, 10},
        {0, 0, 214748364, 2147483647, 0, 10},
    };
    testsupport::ExtremeInts ints(92);
    std::vector<FreeMotion> cases(std::begin(table), std::end(table));
    for (int i = 0; i < testsupport::Cases(3000); ++i)
        cases.push_back(Draw(ints));
    const int64_t size = terrain->Width();
    for (const FreeMotion& m : cases) {
        const std::string scale = ", " + Number(m.scale);
        EXPECT_EQ(Call("Collide(" + Text(m) + scale + ", false, false)"), CollideModel(m)) << "Collide " << Text(m)
                                                                                            << scale;
        FreeMotion unitSpace = m;
        unitSpace.scale = 1;
        const std::string units = CollideModel(unitSpace);
        EXPECT_EQ(Call("CollideUnits({userdatatype__ = 'objlist'}, " + Text(m) + ", true)"), units == "(0, 0, 0)" ? "" : units)
            << "CollideUnits " << Text(m);
        EXPECT_EQ(Call("GetTeleportPoint(" + Text(m) + ", false)"), TeleportModel(m, size))
            << "GetTeleportPoint " << Text(m);
    }
    // A container near the end of the range holds 2^31 - 1 as 2^31; going on from it stays in range.
    Run("c = CollideRealPosContainer() Collide(point(2147483637, 10000), 0, point(10, 0), 10, false, false, c)");
    ExpectCalls({{"Collide(point(2147483647, 10000), 0, point(0, 0), 10, false, false, c)", "(2147483647, 10000)"},
                 {"Collide(point(2147483640, 10000), 0, point(-5, 0), 10, false, false, c)", "(2147483647, 10000)"}});
}

namespace {

// The walk of CollidePF in exact integers: cells are truncated quotients by 50, a point off the map's
// cells (or left of or below 0) is impassable, and a diagonal step needs one of its two corner cells.
std::string CollidePFModel(const KGE::Terrain& terrain, int64_t x, int64_t y, int64_t dx, int64_t dy)
{
    if (!Fits(x + dx) || !Fits(y + dy))
        return "";
    const auto passable = [&](int64_t px, int64_t py) {
        return px >= 0 && py >= 0 && terrain.IsPassableCell(int32_t(py / 50), int32_t(px / 50), 1);
    };
    const int64_t tx = x + dx, ty = y + dy;
    if (x / 50 == tx / 50 && y / 50 == ty / 50)
        return Flat(tx, ty);
    const int64_t major = std::max(std::abs(dx), std::abs(dy)), minor = std::min(std::abs(dx), std::abs(dy));
    // The foundation's 64-bit root: floor(sqrt(n >> 2k)) << k, n >> 2k being below 2^32.
    const auto isqrt = [](uint64_t n) {
        int k = 0;
        for (; n >> 32; n >>= 2)
            ++k;
        uint64_t r = uint64_t(sqrtl((long double)n));
        while (r * r > n)
            --r;
        while ((r + 1) * (r + 1) <= n)
            ++r;
        return int64_t(r << k);
    };
    const int64_t len = isqrt(uint64_t(dx * dx) + uint64_t(dy * dy));
    const int64_t across = 50 * minor / major;
    const int64_t step = isqrt(uint64_t(across * across + 2500));
    int64_t cx = x / 50, cy = y / 50;
    for (int64_t m = step; m <= len; m += step) {
        const int64_t qx = x + dx * m / len, qy = y + dy * m / len;
        bool ok = passable(qx, qy);
        if (ok && qx / 50 != cx && qy / 50 != cy)
            ok = terrain.IsPassableCell(int32_t(qy / 50), int32_t(cx), 1) ||
                 terrain.IsPassableCell(int32_t(cy), int32_t(qx / 50), 1);
        if (!ok)
            return Flat(x + dx * (m - step) / len, y + dy * (m - step) / len);
        cx = qx / 50;
        cy = qy / 50;
    }
    return passable(tx, ty) ? Flat(tx, ty) : Flat(x, y);
}

} // namespace

TEST_F(CollisionTest, CollidePFWalksAsTheExactModelOverTheWholeRange)
{
    testsupport::ExtremeInts ints(9212);
    // One cell in five impassable, at random.
    KSL::HierarchicalBitGrid64* land = terrain->GetGrid(KGE::Terrain::kLandPassable);
    for (uint32_t cy = 0; cy < land->Height(); ++cy)
        for (uint32_t cx = 0; cx < land->Width(); ++cx)
            land->SetBit(cy, cx, ints.Below(5) != 0);
    const int32_t table[][4] = {
        {100, 100, INT32_MIN, INT32_MIN},
        {2147483000, 5, 647, 0},
        {2147483000, 5, 648, 0},
        {-2147483000, 5, -649, 0},
        {1500, 1500, 3, 2147483647},
        {0, 0, 0, 0},
        {1600, 1600, -1650, -1650},
    };
    std::vector<std::array<int32_t, 4>> cases;
    for (const auto& row : table)
        cases.push_back({row[0], row[1], row[2], row[3]});
    for (int i = 0; i < testsupport::Cases(20000); ++i) {
        const bool onMap = ints.Below(2) == 0;
        const int32_t x = onMap ? int32_t(ints.Below(3400)) - 100 : ints.Any();
        const int32_t y = onMap ? int32_t(ints.Below(3400)) - 100 : ints.Any();
        const bool shortWay = ints.Below(2) == 0;
        cases.push_back({x, y, shortWay ? int32_t(ints.Below(4001)) - 2000 : ints.Any(),
                         shortWay ? int32_t(ints.Below(4001)) - 2000 : ints.Any()});
    }
    for (const auto& [x, y, dx, dy] : cases) {
        const std::string call =
            "CollidePF(point(" + Number(x) + ", " + Number(y) + "), point(" + Number(dx) + ", " + Number(dy) + "))";
        EXPECT_EQ(Call(call), CollidePFModel(*terrain, x, y, dx, dy)) << call;
    }
    EXPECT_EQ(Call("CollidePF(point(10, 10, 2147483000), point(0, 0, 1000))"), "");
}
