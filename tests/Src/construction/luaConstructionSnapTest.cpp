// Snap positions of a dragged group against its neighbours, called as the scripts call them.
#include "ConstructionWorldFixture.h"

#include "Src/construction/luaConstruction.h"

namespace {

using KSL::Point;

class ConstructionSnapTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        ConstructionWorldTest::SetUp();
        LuaRegisterConstruction(L);
        Run(R"(
          -- The offsets offered, best first, as "x,y" joined by blanks; corner snaps marked with "+".
          function Offsets(result)
            local texts = {}
            for i, entry in ipairs(result) do
              texts[i] = entry.pt:x() .. "," .. entry.pt:y() .. (entry.object2 and "+" or "")
            end
            return table.concat(texts, " ")
          end
        )");
    }
};

TEST_F(ConstructionSnapTest, AGroupSnapsEdgeToEdgeWithTheGap)
{
    // The neighbour spans x 1000 .. 1600, the dragged block x 100 .. 700: 300 apart.
    Object("a", "Block", Point(1000, 1000, 0));
    Object("b", "Block", Point(100, 1000, 0));
    ExpectCalls({
        {"Offsets(GetSnapPositions(List(b), List(a), 400, {{0}}))", "300,0"},
        // A gap of 50 stops 50 short; the aligned snaps come before the plain edge snap.
        {"GetSnapPositions(List(b), List(a), 400, {{50}})[1].pt", "(250, 0)"},
        {"#GetSnapPositions(List(b), List(a), 200, {{0}})", "0"},
        {"#GetSnapPositions(List(), List(a), 400, {{0}})", "0"},
        {"GetSnapPositions(List(b), List(a), 400)", "false"},
    });
}

TEST_F(ConstructionSnapTest, OffsetsIntoAnotherNeighbourAreDroppedUnlessItOffersNone)
{
    Object("a", "Block", Point(1000, 1000, 0));
    Object("b", "Block", Point(100, 1000, 0));
    // c stands where b would go.
    Object("c", "Block", Point(450, 1200, 0));
    ExpectCalls({
        {"Offsets(GetSnapPositions(List(b), List(a, c), 400, {{0}, {}}))", "300,0"},
    });
    Run("moved = Offsets(GetSnapPositions(List(b), List(a, c), 800, {{0}, {0}}))");
    EXPECT_EQ(Call("moved:find('^300,0') or moved:find(' 300,0')"), "nil");
}

TEST_F(ConstructionSnapTest, ANeighbourTurnedByFortyFiveDegreesSnapsInTheDiagonalFrame)
{
    Object("a", "Block", Point(1000, 1000, 0));
    Object("b", "Block", Point(100, 1000, 0));
    Run("a:SetAngle(45) result = GetSnapPositions(List(b), List(a), 900, {{0, 40}})");
    // Offsets come from even diagonal coordinates: x + y and x - y are both even.
    ExpectCalls({
        {"#result > 0", "true"},
        {"(function() for _, e in ipairs(result) do if (e.pt:x() + e.pt:y()) % 2 ~= 0 then return false end end "
         "return true end)()",
         "true"},
    });
}

// In the corner between two neighbours the edge snaps against each combine into a corner snap,
// which names both.
TEST_F(ConstructionSnapTest, TwoNeighboursMakeACornerSnap)
{
    // a spans x 1000 .. 1600, y 1000 .. 1600; d spans x 300 .. 900, y 200 .. 800; the dragged block
    // spans x 200 .. 800, y 1050 .. 1650, lined up with neither: 200 short of a, 250 above d.
    Object("a", "Block", Point(1000, 1000, 0));
    Object("d", "Block", Point(300, 200, 0));
    Object("b", "Block", Point(200, 1050, 0));
    // With a gap of 10 the block moved into the corner touches neither.
    Run("offsets = Offsets(GetSnapPositions(List(b), List(a, d), 400, {{10}, {10}}))");
    EXPECT_NE(Call("offsets:find('190,-240+', 1, true)"), "nil") << Call("offsets");
    EXPECT_NE(Call("offsets:find('190,0', 1, true)"), "nil") << Call("offsets");
}

// Stairs turned to octant 0 offer only the side below a neighbour, and only against platforms.
TEST_F(ConstructionSnapTest, StairsSnapOnlyOnTheirOwnSideOfAPlatform)
{
    Run("g_Classes.Platform = setmetatable({__parents = {'CObject'}, __ancestors = {CObject = true}, "
        "__enumflags = 0x110, entity = 'Block', __gameflags = 0, __classflags = 0, new = g_Classes.Scripted.new, "
        "delete = g_Classes.Scripted.delete}, {__index = g_CObjectFuncs}) "
        "local descendants = ClassDescendants "
        "function ClassDescendants(name) local d = descendants(name) if name == 'CObject' then d.Platform = true end "
        "return d end");
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ReloadStaticClasses();
    // The platform spans x 1000 .. 1600, y 1000 .. 1600; the stairs are 300 wide and 600 deep.
    Object("p", "Platform", Point(1000, 1000, 0));
    Object("block", "Block", Point(1000, 1000, 0));
    Object("below", "Steps", Point(1000, 200, 0));
    Object("beside", "Steps", Point(300, 1000, 0));
    Run("function Moves(result) for _, e in ipairs(result) do if e.pt:x() ~= 0 and e.pt:y() == 0 then "
        "return 'across x' end end return #result end");
    ExpectCalls({
        {"Moves(GetSnapPositions(List(below), List(p), 400, {{0}})) > 0", "true"},
        {"GetSnapPositions(List(below), List(p), 400, {{0}})[1].pt:y()", "200"},
        {"Moves(GetSnapPositions(List(beside), List(p), 800, {{0}})) ~= 'across x'", "true"},
        {"#GetSnapPositions(List(below), List(block), 400, {{0}})", "0"},
    });
}

} // namespace
