// The table pf through the script machine: soldiers on a 64 x 64-cell realm whose land grid gets a
// wall at cell column 20 from the top down to row 49, with a gap below.
#include "GridFixture.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/pf/grid/pfObjectPathLua.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"

namespace {

using KSL::Point;

class PathLuaTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        KGE::RegisterPathLua(L);
        KGE::RegisterObjectPathLua(L);
        lua_settop(L, 0);
        KGE::GetRealmPathfinding(realm)->Settings() = pftest::OpenSettings();
        for (uint32_t y = 0; y < 50; ++y)
            Block(20, y);
        Run(R"(
          function Blocked(p) return p:x() >= 1000 and p:x() < 1050 and p:y() < 2500 end
          -- Whether a route goes around the wall: no point on it, and some point below its end.
          function AroundTheWall(route)
            local below = false
            for _, p in ipairs(route) do
              if Blocked(p) then return false end
              below = below or p:y() >= 2500
            end
            return below
          end
        )");
    }
    void Block(uint32_t x, uint32_t y, bool blocked = true)
    {
        realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->SetBit(y, x, !blocked);
    }
};

TEST_F(PathLuaTest, UnitsWalkAroundTheWallAndGetPathShowsTheSameRoute)
{
    Named("s", "Soldier", Point(525, 525));
    ExpectCalls({
        {"s:destination()", "(525, 525, 100)"},
        {"pf.FindPath(s, point(1525, 525))", "true"},
        {"s:destination()", "(1525, 525)"},
        {"AroundTheWall((pf.GetCurrentPath(s)))", "true"},
        {"AroundTheWall((pf.GetPath(s, point(1525, 525))))", "true"},
        {"AroundTheWall((pf.GetPath(point(525, 525), 100, 1000, 50, 0, {point(1525, 525)})))", "true"},
        {"select(2, pf.GetPath(s, point(1525, 525)))", "false"},
        {"pf.GetPath(s, {})", "false"},
        {"pf.GetPath(s, 5)", "false"},
        // Both ends of the route: from the soldier to the goal.
        {"(function() local r = pf.GetPath(s, {point(1525, 525), point(3000, 3000)}) return r[1], r[#r] end)()",
         "(525, 525, 100), (1525, 525)"},
    });
    // Walk until finished; the positions never enter the wall.
    Run(R"(
      steps, state, at = 0, const.pfInProgress, nil
      repeat
        state, at = pf.GetNextPoint(s)
        steps = steps + 1
        if state == const.pfInProgress then
          assert(not Blocked(at))
          s:SetPos(at)
        end
      until state ~= const.pfInProgress or steps > 200
    )");
    ExpectCalls({{"state, s:GetPos()", "2, (1525, 525)"}});
}

TEST_F(PathLuaTest, IsPathLongerMeasuresTheRestOfTheWalk)
{
    Named("s", "Soldier", Point(525, 525));
    ExpectCalls({
        {"pf.IsPathLonger(s, 100)", "false"},
        {"pf.FindPathSL(s, point(525, 1525))", "true"},
        {"pf.IsPathLonger(s, 999)", "true"},
        {"pf.IsPathLonger(s, 1000)", "false, 1000"},
    });
    Run("pf.GetNextPoint(s) s:SetPos(select(2, pf.GetNextPoint(s)))");
    ExpectCalls({{"pf.FindPath(s, point(525, 1525))", "true"}, {"pf.IsPathLonger(s, 5000)", "false, 1000"}});
}

TEST_F(PathLuaTest, CollisionsWithOtherUnits)
{
    KGE::GameObject* s = Named("s", "Soldier", Point(525, 525));
    Named("t", "Soldier", Point(1525, 2525));
    const int32_t r = s->GetRadius();
    ASSERT_GT(r, 0);
    ExpectCalls({
        {"pf.CheckCollision(s, point(1525, 2525))", "true"},
        {"pf.CheckCollision(s, point(525, 525))", "false"},
        {"pf.CheckCollision(s, point(2525, 525))", "false"},
        {"pf.CheckCollision(s)", "false"},
        // Free ground: the first candidate, beside the point across the line of approach.
        {"pf.RespondCollision(s, point(2525, 525))", "true, (2525, 359)"},
    });
    // Onto the other soldier: the answer lies beside it, one and two thirds radii away or more.
    Run("ok, p = pf.RespondCollision(s, point(1525, 2525)) px, py = p:x(), p:y()");
    EXPECT_EQ(Call("ok"), "true");
    lua_getglobal(L, "px");
    lua_getglobal(L, "py");
    const Point answer(int32_t(lua_tointeger(L, -2)), int32_t(lua_tointeger(L, -1)));
    lua_settop(L, 0);
    EXPECT_GE(Point::Dist2D(answer, Point(1525, 2525)), r + 2 * r / 3 - 1);
    // Nothing free around it: the point itself.
    for (uint32_t y = 40; y < 60; ++y)
        for (uint32_t x = 20; x < 40; ++x)
            Block(x, y);
    Block(30, 50, false);
    ExpectCalls({{"pf.RespondCollision(s, point(1525, 2525))", "true, (1525, 2525)"}});
}

TEST_F(PathLuaTest, FilterReachableKeepsThePointsOfTheStartsRegion)
{
    // Close the gap below the wall: the right side is cut off.
    for (uint32_t y = 50; y < 64; ++y)
        Block(20, y);
    ExpectCalls({
        {"#pf.FilterReachable(point(525, 525), {point(100, 100), point(1525, 525), point(975, 3100)}, 0)", "2"},
        {"pf.FilterReachable(point(525, 525), {point(1525, 525), point(975, 3100)}, 0)[1]", "(975, 3100)"},
        {"#pf.FilterReachable(point(1025, 525), {point(100, 100)}, 0)", "0"},
        {"#pf.FilterReachable(point(525, 525), 5, 0)", "0"},
    });
}

} // namespace
