// The placement exports on a small realm, called as the scripts call them.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/map/queries/luaPlacementExports.h"
#include "KGE/lua/math/luaBox.h"

#include <mutex>
#include <thread>

namespace {

using KSL::Point;

// A wall 2000 long whose middle lies more than half the ray area's width away from a ray through
// its end.
const char kWall[] = R"(<entity path="Walls/Long">
  <state id="idle"><bsphere value="0,0,500,1000"/>
    <surf type="collision" points="0,-1000,0;0,1000,0;0,1000,1000" name="0"/>
    <surf type="collision" points="0,-1000,0;0,1000,1000;0,-1000,1000" name="0"/></state>
</entity>)";

const char kWallClass[] = R"(
  g_Classes.Wall = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x18,
                    entity = "Wall", __gameflags = 0, __classflags = 0}
  setmetatable(g_Classes.Wall, {__index = g_CObjectFuncs})
  g_Classes.Wall.new = g_Classes.Scripted.new
  g_Classes.Wall.delete = g_Classes.Scripted.delete
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Wall = true end
    return found
  end
)";

class PlacementExportsTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::LuaRegisterBox(L);
        KGE::LuaRegisterPlacementExports(L);
        Run(R"(
          objlist = {userdatatype__ = "objlist"}
          function List(...) return setmetatable({...}, {__index = objlist}) end
        )");
    }
    KGE::Terrain& Ground() { return *realm->GetTerrain(); }
};

TEST_F(PlacementExportsTest, BestDirectionWorkerSearchesTheOpenCellsTowardsEachTarget)
{
    // Nothing is open on dry land: the search ends at once with no results.
    Run("w = BestDirToRectEdges(point(1600, 1600), box(800, 800, 2400, 2400), {point(3000, 1600)}, 0, 100)");
    ExpectCalls({{"(w:Process())", "true"}, {"(select(2, w:Process()))[1]", "(0, 0)"}});
    // Open every cell: targets east and west end on opposite edges of the rectangle.
    auto* open = Ground().GetGrid(KGE::Terrain::kWaterPassable);
    for (uint32_t y = 0; y < open->Height(); ++y)
        open->SetRange(y, 0, open->Width() - 1, true);
    Run("w = BestDirToRectEdges(point(1600, 1600), box(800, 800, 2400, 2400), {point(3000, 1600), point(0, 1600)}, "
        "0, 50) done = false steps = 0 "
        "while not done do done, results = w:Process() steps = steps + 1 end");
    ExpectCalls({
        {"results[1], results[2]", "(2400, 1600), (800, 1600)"},
        {"steps > 1", "true"},
        {"getmetatable(w) == GetMetaOfDirToRectEdges()", "true"},
    });
    // A target across the whole range lies west, not east as its wrapped difference said; a start
    // 65,536 cells east packs into the cell of this start, and must find nothing.
    Run("w = BestDirToRectEdges(point(1600, 1600), box(800, 800, 2400, 2400), {point(-2147483647 - 1, 1600)}, 0, "
        "100000) done, results = w:Process() "
        "far = BestDirToRectEdges(point(1600 + 65536 * 50, 1600), box(800, 800, 2400, 2400), {point(3000, 1600)}, 0, "
        "100000) farDone, farResults = far:Process()");
    ExpectCalls({{"done, results[1]", "true, (800, 1600)"}, {"farDone, farResults[1]", "true, (0, 0)"}});
    EXPECT_NE(Call("w.Process({})").find("'best dir' worker expected"), std::string::npos);
    EXPECT_NE(Call("w.Process(point(1, 1))").find("'best dir' worker expected"), std::string::npos);
}

TEST_F(PlacementExportsTest, WalkableHeightsRaysAndHulls)
{
    // A ring at the integer limits stays beside its centre instead of wrapping to the far corner.
    EXPECT_EQ(Call("GetWalkableZInRadius(point(2147483647, 2147483647), 300)"),
              Call("GetWalkableZInRadius(point(2147483647, 2147483647), 0)"));
    const int32_t ground = KGE::WalkableSurfaces::GetHeight(Point(1600, 1600), false);
    const std::string g = std::to_string(ground);
    ExpectCalls({
        {"GetWalkableZInRadius(point(1600, 1600), 300)", (g + ", " + g + ", nil, nil").c_str()},
        {"GetWalkableObject(point(1600, 1600))", g.c_str()},
        // All passable inside: only the extra points make the hull.
        {"#PassabilityConvexHull(box(400, 400, 2800, 2800), {point(0, 0), point(100, 0), point(0, 100)}, 200, 0)", "3"},
        {"#PassabilityConvexHull(7, {}, 200, 0)", "0"},
        // A ray from high above down into the ground hits only the terrain.
        {"(select(2, IntersectRayWithObstacles(point(1600, 1600, 5000), point(1600, 1600, -5000), 0)))", "false"},
        {"IntersectRayWithObstacles(point(1600, 1600, 5000), point(1700, 1600, 4000), 0)", "false"},
        {"IntersectRayWithScafHeight(point(100, 100, 5000), point(200, 100, 5000), 0)", "false"},
    });
}

TEST_F(PlacementExportsTest, SummonPointsAvoidObjectsAndStayWithinTheRadius)
{
    Named("soldier", "Soldier", Point(1600, 1600));
    Run("p = GetSummonPt(List(), point(1600, 1600), 300, 'unused', 0, 50)");
    ExpectCalls({
        {"p ~= nil and p:x() >= 1600 and p:x() < 1900 and p:y() >= 1600 and p:y() < 1900", "true"},
        // Every candidate lies within the soldier's reach grown by the clearance.
        {"select('#', GetSummonPt(List(soldier), point(1600, 1600), 300, 'unused', 1000, 50))", "0"},
        {"select('#', GetSummonPt(List(), point(1600, 1600), 300, 'unused', 0, 0))", "0"},
        // A clearance that swallows the soldier's radius keeps nothing away.
        {"GetSummonPt(List(soldier), point(1600, 1600), 300, 'unused', -100000, 50) ~= nil", "true"},
    });
}

// A script's box, step and tries can ask for far more than the realm holds: the walk covers only the
// map and the tries only what can differ, and the answers are those of the map-sized call.
TEST_F(PlacementExportsTest, BoxesAndTriesBeyondTheRealmCostOnlyWhatTheRealmHolds)
{
    // -2^30 lies 824 short of a multiple of 1000: both boxes walk the same points on the map.
    Run("huge = PassabilityConvexHull(box(-1073741824, -1073741824, 1073741824, 1073741824), {}, 1000, 0) "
        "mapped = PassabilityConvexHull(box(-824, -824, 5200, 5200), {}, 1000, 0)");
    ExpectCalls({
        {"#huge > 0 and #huge == #mapped", "true"},
        {"huge[1] == mapped[1] and huge[#huge] == mapped[#mapped]", "true"},
    });
    // Every candidate lies within the soldier's reach: 2^31 - 1 tries end with nothing.
    Named("soldier", "Soldier", Point(1600, 1600));
    ExpectCalls({
        {"select('#', GetSummonPt(List(soldier), point(1600, 1600), 300, 'unused', 1000, 2147483647))", "0"},
        {"select('#', GetSummonPt(List(), point(-1073741824, 1600), 100000, 'unused', 0, 2147483647))", "0"},
        {"GetSummonPt(List(), point(-100, 1600), 300, 'unused', 0, 2147483647):x() >= 0", "true"},
        // Candidates up to 2^31 - 1 beyond the centre lie past the coordinates: they are off the map.
        {"(function() local p = GetSummonPt(List(), point(1600, 1600), 2147483647, 'unused', 0, 1000) "
         "return p == nil or (p:x() >= 0 and p:x() < 3200) end)()",
         "true"},
    });
}

TEST_F(PlacementExportsTest, SurfacesOrientationAndLoweringTheTerrain)
{
    KGE::GameObject* tower = Named("tower", "Tower", Point(1600, 1600, 500));
    Named("soldier", "Soldier", Point(1000, 1000));
    // The tower's two blockpass triangles (type flag 0x2000).
    ExpectCalls({
        {"#GetSurfaces(box(1000, 1000, 2000, 2000), 0x2000)", "2"},
        {"#GetSurfaces(box(0, 0, 100, 100), 0x2000)", "0"},
        {"#GetSurfaces(box(1000, 1000, 2000, 2000), 1)", "0"},
        // A box over the whole 32-bit range: growing it for overhanging surfaces must not wrap it round.
        {"#GetSurfaces(box(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647), 0x2000)", "2"},
    });
    Run("SetOrientaionTo(tower, point(1605, 1605))");
    EXPECT_EQ(tower->angle, 0);
    Run("SetOrientaionTo(tower, point(1600, 2600))");
    EXPECT_EQ(tower->angle, 90 * 60);
    const uint16_t before = Ground().Heights()[0];
    Run("LowerTerrain(100)");
    EXPECT_EQ(Ground().Heights()[0], uint16_t(before - 100));
    EXPECT_EQ(tower->pos.z, 400);
    // An object whose height would pass the range refuses the whole call: nothing is lowered.
    KGE::GameObject* deep = Named("deep", "Soldier", Point(1000, 1000, INT32_MIN + 50));
    EXPECT_EQ(Call("LowerTerrain(100)"), "");
    EXPECT_EQ(Ground().Heights()[0], uint16_t(before - 100));
    EXPECT_EQ(tower->pos.z, 400);
    EXPECT_EQ(deep->pos.z, INT32_MIN + 50);
    EXPECT_EQ(Call("LowerTerrain(-2147483247)"), "") << "the tower onto the no-height value";
    EXPECT_EQ(tower->pos.z, 400);
}

// The device thread fills the near ground from the shown heights under the grass lock while a
// script lowers the terrain (a race the thread sanitizer reports when the heights are lowered
// without the height write locks).
TEST_F(PlacementExportsTest, LoweringTheTerrainWritesUnderTheLockItsRenderingReadsUnder)
{
    const uint16_t* shown = Ground().VisibleHeights();
    const uint16_t before = shown[0];
    std::thread device([&] {
        for (int frame = 0; frame < 100; ++frame) {
            std::lock_guard heights(KGE::g_GrassLock);
            volatile uint16_t height = shown[0];
            (void)height;
        }
    });
    Run("LowerTerrain(100)");
    device.join();
    EXPECT_EQ(shown[0], uint16_t(before - 100));
}


TEST_F(PlacementExportsTest, RaysMeetWallsWhoseMiddleLiesAwayFromThem)
{
    CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Wall", kWall}});
    Run(kWallClass);
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ReloadStaticClasses();
    Named("wall", "Wall", Point(1600, 1600, 200));
    ExpectCalls({
        {"IntersectRayWithObstacles(point(1200, 2400, 500), point(2000, 2400, 500), 0) == true", "true"},
        {"select(2, IntersectRayWithObstacles(point(1200, 2400, 500), point(2000, 2400, 500), 0)) == wall", "true"},
        {"select(3, IntersectRayWithObstacles(point(1200, 2400, 500), point(2000, 2400, 500), 0))",
         "(1600, 2400, 500)"},
        // The end of the range is 2^31 as a float: the ray still runs east, not round to the far west.
        {"select(2, IntersectRayWithObstacles(point(-1000, 2400, 500), point(2147483647, 2400, 500), 0)) == wall",
         "true"},
    });
}

TEST_F(PlacementExportsTest, CheckSetWalkStateTakesTheMovementStateAndEndsTheRest)
{
    KGE::GameObject* soldier = Named("soldier", "Soldier", Point(1000, 1000));
    const int32_t walk = StateOf("walk");
    soldier->userData = static_cast<uint32_t>(walk) << 16 | 7;
    soldier->SetEnumFlags(KGE::efResting);
    Run("CheckSetWalkState(soldier)");
    EXPECT_EQ(soldier->state, walk);
    EXPECT_EQ(soldier->enumFlags & KGE::efResting, 0u);
    // Already walking: the running animation is kept.
    const int32_t started = soldier->ex->baseChannel.start;
    SetGameTime(500);
    Run("CheckSetWalkState(soldier)");
    EXPECT_EQ(soldier->state, walk);
    EXPECT_EQ(soldier->ex->baseChannel.start, started);
}
} // namespace
