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

} // namespace
