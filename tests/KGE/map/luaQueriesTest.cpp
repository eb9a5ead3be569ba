// Object queries through the script machine: classes, flags and areas over the realm's map or a
// given list, filters that drop or break off, evaluations that pick the least value.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/map/queries/luaQueries.h"

#include "KSL/core/crAllocator.h"

namespace {

using KSL::Point;

class QueryTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::LuaRegisterQueries(L);
        KGE::LuaRegisterBox(L);
        Run(R"(
          objlist = {userdatatype__ = "objlist"}
          objlist.__index = objlist
          function objlist.new(class) return setmetatable({}, objlist) end
          function List(...) return setmetatable({...}, objlist) end
        )");
        Named("a", "Soldier", Point(1000, 1000));
        Named("b", "Soldier", Point(1100, 1000));
        Named("c", "Scripted", Point(2000, 2000));
        Named("t", "Tower", Point(1050, 1050));
    }
};

TEST_F(QueryTest, ClassesFlagsAndAreasChooseTheObjects)
{
    ExpectCalls({
        {"#GetObjects({class = 'Soldier'})", "2"},
        {"CountObjects({classes = 'Soldier, Tower'}), CountObjects({classes = {'Tower', 'Scripted'}})", "3, 2"},
        // An unknown class is reported and the query goes on without it.
        {"CountObjects({class = 'Ghost'})", "4"},
        {"CountObjects({classes = 'Tower, Ghost'})", "1"},
        {"CountObjects({flags = const.efBuilding})", "1"},
        {"CountObjects({area = point(1000, 1000), arearadius = 120})", "3"},
        {"CountObjects({area = box(900, 900, 1200, 1020)})", "2"},
        {"CountObjects({area = 'line', areapoint1 = point(900, 1000), areapoint2 = point(1200, 1000), arearadius = "
         "10})",
         "2"},
        {"CountObjects({area = 'line', areapoint1 = point(900, 1000)})", "4"},
        {"CountObjects({area = 'detached'}), CountObjects({area = 'nowhere'})", "0, 4"},
        {"CountObjects(5)", ""},
        // A radius or half width near the 32-bit limit reaches everything instead of wrapping round.
        {"CountObjects({area = point(1000, 1000), arearadius = 2000000000})", "4"},
        {"CountObjects({area = point(1000, 1000), arearadius = 2147483647})", "4"},
        {"#GetObjects({area = point(800, 800), arearadius = 2147483647})", "4"},
        {"CountObjects({area = 'line', areapoint1 = point(900, 1000), areapoint2 = point(1200, 1000), arearadius = "
         "2147483647})",
         "4"},
    });
}

TEST_F(QueryTest, FiltersDropObjectsOrBreakOff)
{
    Run("n = 0 function Third(o) n = n + 1 if n == 3 then return 'break' end return n ~= 1 end "
        "function Listed(l) return #l, l[1] == b, l[2] == c, l[3] == t end");
    ExpectCalls({
        // The first is dropped, the second kept; from the third on the list is taken as it is.
        {"Listed(FilterObjects({filter = Third}, List(a, b, c, t)))", "3, true, true, true"},
        {"#FilterObjects({area = point(1000, 1000), arearadius = 120}, List(a, b, c, t))", "3"},
        {"#FilterObjects({area = 'realm', class = 'Soldier'}, List(a, c, b))", "2"},
        {"#GetObjects({class = 'Soldier', filter = function(o) return o == b end})", "1"},
        {"CountObjects({filter = function(o) return 'yes' end})", "4"},
        {"#FilterObjects(5, List(a, b))", "2"},
    });
}

TEST_F(QueryTest, TheLeastValueAndTheNearestObjectWin)
{
    Run("values = {[a] = 5, [b] = 3, [c] = 4} function Best(o, v, n) return o == b, v, n end");
    ExpectCalls({
        {"Best(FindMinObject({classes = {'Soldier', 'Scripted'}, eval = function(o) return values[o] end}))",
         "true, 3, 3"},
        {"FindMinObject({eval = function(o) return 1000000000 end})", "false, 0, 0"},
        {"Best(FindNearest({class = 'Soldier'}, point(1090, 1000)))", "true, 10, 2"},
        {"FindNearest({class = 'Soldier', area = point(3000, 3000), arearadius = 10}, point(0, 0))", "false, 0, 0"},
        {"FindNearest({}, 5)", "false, 0, 0"},
        // A distance beyond the script's integers is as far as can be, never a wrapped near one.
        {"FindNearest({class = 'Soldier'}, point(-2147483647 - 1, 0))", "false, 0, 0"},
        {"FindNearest({class = 'Soldier'}, point(-2147483647 - 1, -2147483647 - 1, 0))", "false, 0, 0"},
    });
}

TEST_F(QueryTest, DragRectanglesSelectTheVisibleObjectsOfTheClasses)
{
    Run("function Dragged(l, c) return #l, c[1], c[2], c[3], c[4] end "
        "a:SetEnumFlags(const.efVisible) t:SetEnumFlags(const.efVisible)");
    ExpectCalls({
        // Dragged from the upper left: the corners start at the other end of the diagonal.
        {"Dragged(GetObjectsFromDragRect('Soldier', point(100, 500), point(400, 200)))",
         "0, (400, 200), (100, 200), (100, 500), (400, 500)"},
        // b is not visible, c is of another class.
        {"Dragged(GetObjectsFromDragRect('Soldier', point(950, 950), point(2100, 2100)))",
         "1, (950, 950), (2100, 950), (2100, 2100), (950, 2100)"},
        {"#GetObjectsFromDragRect('Soldier, Tower', point(950, 950), point(1150, 1100))", "2"},
        {"#GetObjectsFromDragRect('', point(950, 950), point(1150, 1100))", "0"},
        {"Dragged(GetObjectsFromDragRect('Soldier', point(950, 950), point(950, 950)))",
         "0, (0, 0), (0, 0), (0, 0), (0, 0)"},
        {"GetObjectsFromDragRect('Soldier', point(950, 950))", ""},
    });
}

// A filter or evaluation that runs a query of its own gets a query object of its own, and the
// outer query goes on with its own state.
TEST_F(QueryTest, AQueryInsideAFilterRunsOnItsOwn)
{
    Run("function Crowded(o) return CountObjects({class = 'Soldier', area = o:GetPos(), arearadius = 150}) == 2 end");
    ExpectCalls({
        {"#GetObjects({class = 'Soldier', filter = Crowded})", "2"},
        {"#GetObjects({filter = function(o) return #GetObjects({class = 'Tower'}) == 1 end})", "4"},
        {"FindMinObject({class = 'Soldier', eval = function(o) return CountObjects({}) - o:GetPos():x() end}) == b",
         "true"},
    });
}

// The static query serves one query after another without allocating.
TEST_F(QueryTest, AQueryAllocatesNothing)
{
    Run("q = {class = 'Soldier', filter = function(o) return true end, eval = function(o) return 1 end} "
        "function Count() return CountObjects(q) + select(3, FindMinObject(q)) end");
    ExpectCalls({{"Count()", "4"}});
    auto* allocator = dynamic_cast<KSL::CStdAllocator*>(KSL::GetStdAllocator());
    ASSERT_TRUE(allocator);
    lua_getglobal(L, "Count");
    const uint64_t before = allocator->GetAllocationCount();
    lua_call(L, 0, 1);
    EXPECT_EQ(allocator->GetAllocationCount(), before);
    EXPECT_EQ(lua_tointeger(L, -1), 4);
    lua_pop(L, 1);
}

} // namespace
