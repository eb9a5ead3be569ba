// The realm's global path functions through the script machine, on a 64 x 64-cell realm whose land
// grid gets a wall at cell column 20 from the top down to row 49, with a gap below.
#include "GridFixture.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"

namespace {

using KSL::Point;

class RealmPathLuaTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        Run(R"(
          for _, name in ipairs{"PathNode", "Rock"} do
            g_Classes[name] = {__parents = {"CObject"}, __ancestors = {CObject = true}, entity = "Tower",
                               __enumflags = name == "Rock" and 0x81 or 0, __gameflags = 0, __classflags = 0,
                               new = g_Classes.Scripted.new}
            setmetatable(g_Classes[name], {__index = g_CObjectFuncs})
          end
          function ClassOf(object) return getmetatable(object).__index end
          objlist = {}
          function objlist:new() return setmetatable({}, {__index = self}) end
          function ClassDescendants(name)
            if name == "CObject" then
              return {Soldier = true, Tower = true, Scripted = true, PathNode = true, Rock = true}
            end
            return {}
          end
        )");
        KGE::ReloadStaticClasses();
        KGE::RegisterPathLua(L);
        KGE::RegisterRealmPathLua(L);
        lua_settop(L, 0);
        KGE::GetRealmPathfinding(realm)->Settings() = pftest::OpenSettings();
        for (uint32_t y = 0; y < 50; ++y)
            Block(20, y);
        Run(R"(
          function Blocked(p) return p:x() >= 1000 and p:x() < 1050 and p:y() < 2500 end
          -- The 2D length of a route from its first point.
          function RouteLength(route)
            local length = 0
            for i = 2, #route do length = length + route[i - 1]:Dist2D(route[i]) end
            return length
          end
        )");
    }
    void Block(uint32_t x, uint32_t y, bool blocked = true)
    {
        realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->SetBit(y, x, !blocked);
    }
    // Walls the right side off completely.
    void CloseTheGap()
    {
        for (uint32_t y = 50; y < 64; ++y)
            Block(20, y);
    }
};

TEST_F(RealmPathLuaTest, PathDistancesFollowTheRouteAroundTheWall)
{
    ExpectCalls({
        {"GetPathDistance(point(525, 525), point(525, 1525))", "1000"},
        // Around the wall: the polyline of the same search, measured from the start.
        {"GetPathDistance(point(525, 525), point(1525, 525)) == "
         "RouteLength(pf.GetPath(point(525, 525), 120, 0, 0, 0, point(1525, 525)))",
         "true"},
        {"GetPathDistance(point(525, 525), point(1525, 525)) > 4000", "true"},
        {"GetPathDistance(point(525, 525), point(1525, 525), 0, true) == "
         "GetPathDistance(point(525, 525), point(1525, 525))",
         "true"},
        {"GetPathDistance(point(525, 525), point(525, 1525), 10)", "-1"},
        {"GetPathDistance(5, point(525, 1525))", "-1"},
    });
    // The multiple form walks each path step by step; steps along a leg add up to the leg.
    ExpectCalls({
        {"#GetMultiPathDistances(point(525, 525), {})", "0"},
        {"(function()"
         "  local d = GetMultiPathDistances(point(525, 525), {point(525, 1525), 7, point(1525, 525)})"
         "  local around = GetPathDistance(point(525, 525), point(1525, 525))"
         "  return #d, d[1], (d[2] - around) * 100 <= around, (around - d[2]) * 100 <= around "
         "end)()",
         "2, 1000, true, true"},
        {"GetMultiPathDistances(point(525, 525), 5)", ""},
    });
}

TEST_F(RealmPathLuaTest, AnUnreachableDestinationGivesNoDistanceEvenWhenAllowedToContinue)
{
    CloseTheGap();
    // Continuing from a partial path that ends where it began would search for ever.
    ExpectCalls({
        {"GetPathDistance(point(525, 525), point(1525, 525))", "false"},
        {"GetPathDistance(point(525, 525), point(1525, 525), true)", "false"},
        {"GetPathDistance(point(525, 525), point(1525, 525), 0, true)", "false"},
        {"unpack(GetMultiPathDistances(point(525, 525), {point(525, 1525), point(1525, 525)}))", "1000, -1"},
    });
}

TEST_F(RealmPathLuaTest, AddPathTracePlacesOneObjectAStep)
{
    Run(R"(
      trace = AddPathTrace(point(525, 525), point(525, 1525), 100, "Soldier")
      plain = AddPathTrace(point(525, 525), point(525, 1525), 250)
    )");
    ExpectCalls({
        {"#trace, ClassOf(trace[1]) == g_Classes.Soldier, trace[#trace]:GetPos()", "11, true, (525, 1525)"},
        {"trace[1]:GetPos()", "(525, 625)"},
        {"#plain, ClassOf(plain[1]) == g_Classes.PathNode", "5, true"},
        // A later class argument of the same kind overrides the earlier one.
        {"#AddPathTrace(point(525, 525), point(525, 1525), 500, 3, 0)", "3"},
        {"AddPathTrace(point(525, 525), point(525, 1525), 0)", ""},
        {"AddPathTrace(point(525, 525), point(525, 1525), 100, 12)", ""},
    });
}

TEST_F(RealmPathLuaTest, DestinationLockTestsAndSearches)
{
    Place("Rock", Point(1525, 1525));
    Named("s", "Soldier", Point(525, 525));
    ExpectCalls({
        {"CanDestlock(point(1525, 1525), 10)", "false"},
        {"CanDestlock(point(2525, 1525), 10)", "true"},
        {"CanDestlock(s, point(1525, 1525))", "false"},
        {"CanDestlock(s, point(2525, 1525))", "true"},
        {"CanDestlock(point(2525, 1525))", "false"},
        // Beside the rock: a spot free to be claimed, one ring or a few away.
        {"CanDestlock(GetDestlockablePointNearby(point(1525, 1525), 10, true), 10)", "true"},
        {"GetDestlockablePointNearby(point(1525, 1525), 10, true):Dist2D(point(1525, 1525)) < 400", "true"},
        {"CanDestlock(s, GetDestlockablePointNearby(s, point(1525, 1525), true))", "true"},
        {"GetDestlockablePointNearby(point(2525, 1525), 10, false)", "(2525, 1525)"},
        // In the wall: the nearest passable cell's centre, beside it.
        {"GetPassablePointNearby(point(1010, 1010))", "(975, 975)"},
        {"GetPassablePointNearby(point(1525, 1010))", "(1525, 1025)"},
        {"GetPassablePointNearby(point(1010, 1010), 10)", ""},
    });
}

} // namespace
