/*
 * Exposes the argument readers for points to script through small probe functions and checks the
 * values they store and the error text they give. Each probe passes its reader's result to Finish,
 * which keeps the text in g_error for the test to compare after Run. Points come from the script
 * function point, so SetUp has to put their metatable in the registry first.
 */
#include <array>

#include "KGE/lua/luaArgs.h"
#include "ScriptStateFixture.h"

namespace {

std::string g_error;
std::vector<KSL::Point> g_points;
std::array<KSL::Point, 4> g_four;
std::array<KSL::Point, 2> g_two;

int Finish(KGE::LuaArgs::Result result)
{
    // A null error means success. It becomes an empty string because a std::string must not be
    // assigned from a null pointer.
    g_error = result.error ? result.error : "";
    return 0;
}

int ProbeTwoPoints(lua_State* L)
{
    KSL::Point* a = nullptr;
    KSL::Point* b = nullptr;
    return Finish(KGE::LuaArgs::ReadNoCount_Point_Point(L, a, b));
}

int ProbePointVec(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_PointVec(L, g_points));
}
int ProbeFour(lua_State* L)
{
    std::span<KSL::Point> points(g_four);
    return Finish(KGE::LuaArgs::Read_PointArr_PointVal(L, points, g_four[0]));
}
int ProbeTwo(lua_State* L)
{
    std::span<KSL::Point> points(g_two);
    KSL::Point extra;
    return Finish(KGE::LuaArgs::Read_PointArr_PointVal(L, points, extra));
}
int ProbeInt(lua_State* L)
{
    int32_t value;
    return Finish(KGE::LuaArgs::Read_Int(L, value));
}
int MakePoint(lua_State* L)
{
    return KGE::LuaReturnPoint(L, KSL::Point(lua_tointeger(L, 1), lua_tointeger(L, 2), lua_tointeger(L, 3)));
}

class GeometryArguments : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        // An empty table will do, since a point is recognised by which metatable it carries and
        // not by what is in it. lua_rawseti stores it under the key and pops it.
        lua_newtable(L);
        lua_rawseti(L, LUA_REGISTRYINDEX, KGE::kLuaPointMetaKey);
        lua_register(L, "point", MakePoint);
        lua_register(L, "ProbeTwoPoints", ProbeTwoPoints);
        lua_register(L, "ProbePointVec", ProbePointVec);
        lua_register(L, "ProbeFour", ProbeFour);
        lua_register(L, "ProbeTwo", ProbeTwo);
        lua_register(L, "ProbeInt", ProbeInt);
    }
};

TEST_F(GeometryArguments, PointsAreKnownByTheirMetatable)
{
    Run("ProbeTwoPoints(point(1, 2, 3))");
    EXPECT_EQ(g_error, "\narg 2 - 'point' expected, got 'no value'.");
    Run("ProbeTwoPoints(point(1, 2, 3), point(4, 5, 6), 'ignored')");
    EXPECT_EQ(g_error, "");
    Run("ProbeTwoPoints({x = 1, y = 2, z = 3}, point(4, 5, 6))");
    EXPECT_EQ(g_error, "\narg 1 - 'point' expected, got 'table'.");
    // newproxy() gives a userdata without a metatable, so being a userdata is not enough to pass
    // as a point.
    Run("ProbeTwoPoints(newproxy(), point(4, 5, 6))");
    EXPECT_EQ(g_error, "\narg 1 - 'point' expected, got 'userdata'.");
}

TEST_F(GeometryArguments, PointVectors)
{
    Run("ProbePointVec({})");
    EXPECT_EQ(g_error, "");
    EXPECT_TRUE(g_points.empty());
    // A table that has elements but no point among them is an error, while the empty table above
    // is a valid empty list.
    Run("ProbePointVec({1, 2})");
    EXPECT_EQ(g_error, "\narg 1 - 'vector<KSL::Point>' expected, got 'table'.");
    // One real point makes the table acceptable and the 5 is skipped, so the third element lands
    // at index 1.
    Run("ProbePointVec({point(1, 1, 1), 5, point(2, 2, 2)})");
    ASSERT_EQ(g_points.size(), 2u);
    EXPECT_EQ(g_points[1], KSL::Point(2, 2, 2));
}

TEST_F(GeometryArguments, PointArraysNameTheElement)
{
    Run("ProbeFour({point(1, 0, 0), point(2, 0, 0), point(3, 0, 0)}, point(0, 0, 0))");
    EXPECT_EQ(g_error, "/narg 1, table element 4 - expected 'point', got 'nil'.");
    // The table element wording belongs to the read that failed; the next reader's error has the
    // plain form again.
    Run("ProbeInt('x')");
    EXPECT_EQ(g_error, "\narg 1 - 'number' expected, got 'string'.");

    // The span has two slots, yet the third element is checked too and the 5 is refused. The first
    // two were stored before that, so g_two is already changed when the read fails.
    Run("ProbeTwo({point(1, 0, 0), point(2, 0, 0), 5}, point(0, 0, 0))");
    EXPECT_EQ(g_error, "/narg 1, table element 3 - expected 'point', got 'number'.");
    EXPECT_EQ(g_two[1], KSL::Point(2, 0, 0));
    Run("ProbeTwo({point(1, 0, 0), point(2, 0, 0), point(3, 0, 0)}, point(0, 0, 0))");
    EXPECT_EQ(g_error, "");

    // An element's __index that raises ends the element form with the read.
    EXPECT_EQ(Eval("select(2, pcall(ProbeTwo, setmetatable({}, {__index = function() error('no element', 0) end}), "
                   "point(0, 0, 0)))"),
              "no element");
    Run("ProbeInt('x')");
    EXPECT_EQ(g_error, "\narg 1 - 'number' expected, got 'string'.");
}

} // namespace
