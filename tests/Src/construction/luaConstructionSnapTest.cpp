// Snap positions of a dragged group against its neighbours, called as the scripts call them.
#include "ConstructionWorldFixture.h"

#include "Src/construction/luaConstruction.h"
#include "support/ExtremeInts.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// The snaps of a dragged block against one neighbouring block, both unturned, from the formulas of
// the edge candidates in exact integers: Q is the dragged block's bounds, P the neighbour's, each a
// 600-unit square whose diagonal box is (x + y, x - y). The block's footprint is all its bounds, so
// P2 = P and Q2 = Q add no offsets. An offset farther than maxDist, or one that carries the block past
// the coordinate range, is not offered.
struct Square {
    __int128 xMin, yMin, xMax, yMax, uMin, vMin, uMax, vMax;
};

Square SquareAt(int64_t x, int64_t y)
{
    return {x, y, x + 600, y + 600, x + y, x - y - 600, x + y + 1200, x + 600 - y};
}

bool Fits(__int128 v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

std::multiset<std::string> SnapModel(const Square& P, const Square& Q, int64_t maxDist, const std::vector<int32_t>& gaps)
{
    const __int128 limit = __int128(maxDist) * maxDist;
    std::set<std::pair<int64_t, int64_t>> seen;
    std::multiset<std::string> out;
    const auto emit = [&](__int128 a, __int128 b) {
        if (a * a + b * b > limit || !seen.insert({int64_t(a), int64_t(b)}).second)
            return;
        const bool inRange = Fits(Q.xMin + a) && Fits(Q.xMax + a) && Fits(Q.yMin + b) && Fits(Q.yMax + b) &&
                             Fits(Q.uMin + a + b) && Fits(Q.uMax + a + b) && Fits(Q.vMin + a - b) &&
                             Fits(Q.vMax + a - b);
        if (inRange)
            out.insert(std::to_string(int64_t(a)) + "," + std::to_string(int64_t(b)));
    };
    const auto pair = [&](__int128 a1, __int128 b1, __int128 a2, __int128 b2) {
        emit(a1, b1);
        if (a1 != a2 || b1 != b2)
            emit(a2, b2);
    };
    for (const int32_t gap : gaps) {
        const __int128 g = gap, h = g + 200;
        if (P.yMin < Q.yMax + h && Q.yMin < P.yMax + h) {
            const bool left = Q.uMax + h - Q.xMax >= P.uMin - P.xMin && P.xMin + h - P.vMin >= Q.xMax - Q.vMax;
            const bool right = Q.xMin + h - Q.vMin >= P.xMax - P.vMax && P.uMax + h - P.xMax >= Q.uMin - Q.xMin;
            const bool edge = P.yMin < g + Q.yMax && Q.yMin < g + P.yMax;
            const auto across = [&](__int128 dx, __int128 d1, __int128 d2) {
                pair(dx, P.yMin - Q.yMin, dx, P.yMax - Q.yMax);
                pair(dx, d1, dx, d2);
                if (g != 0)
                    pair(dx, d1 - g, dx, d2 + g);
                if (edge)
                    emit(dx, 0);
            };
            if (left)
                across(P.xMin - Q.xMax - g, Q.xMax + P.uMin - Q.uMax - P.xMin, Q.vMax + P.xMin - P.vMin - Q.xMax);
            if (right)
                across(g + P.xMax - Q.xMin, P.xMax + Q.vMin - P.vMax - Q.xMin, P.uMax + Q.xMin - Q.uMin - P.xMax);
        }
        if (P.xMin < Q.xMax + h && Q.xMin < P.xMax + h) {
            const bool low = Q.uMax + h - Q.yMax >= P.uMin - P.yMin && P.vMax + h + P.yMin >= Q.vMin + Q.yMax;
            const bool high = Q.vMax + Q.yMin + h >= P.vMin + P.yMax && P.uMax + h - P.yMax >= Q.uMin - Q.yMin;
            const bool edge = P.xMin < g + Q.xMax && Q.xMin < g + P.xMax;
            const auto along = [&](__int128 dy, __int128 e1, __int128 e2) {
                pair(P.xMin - Q.xMin, dy, P.xMax - Q.xMax, dy);
                pair(e1, dy, e2, dy);
                if (g != 0)
                    pair(e1 - g, dy, e2 + g, dy);
                if (edge)
                    emit(0, dy);
            };
            if (low)
                along(P.yMin - Q.yMax - g, Q.yMax + P.uMin - Q.uMax - P.yMin, P.vMax + P.yMin - Q.vMin - Q.yMax);
            if (high)
                along(P.yMax + g - Q.yMin, P.yMax + P.vMin - Q.vMax - Q.yMin, P.uMax + Q.yMin - Q.uMin - P.yMax);
        }
    }
    return out;
}

// A block's corner where the sums of its diagonal box fit 32 bits, as the shapes' bounds hold them:
// x within r of either end of the range (r at least 1200) and y within -r .. r - 600, or ordinary.
std::pair<int32_t, int32_t> Corner(testsupport::ExtremeInts& ints)
{
    const int32_t r = 1200 + int32_t(ints.Below(5000));
    const int32_t y = int32_t(ints.Below(uint64_t(2 * r - 600 + 1))) - r;
    switch (ints.Below(3)) {
    case 0:
        return {INT32_MAX - 600 - r, y};
    case 1:
        return {INT32_MIN + r, y};
    default:
        return {int32_t(ints.Below(20000)) - 10000, int32_t(ints.Below(20000)) - 10000};
    }
}

} // namespace

TEST_F(ConstructionSnapTest, SnapsAgainstOneBlockAreTheExactModelsForEveryGapAndReach)
{
    KGE::GameObject* a = Object("a", "Block", Point(1000, 1000, 0));
    KGE::GameObject* b = Object("b", "Block", Point(100, 1000, 0));
    struct Case {
        int32_t ax, ay, bx, by, maxDist;
        std::vector<int32_t> gaps;
    };
    // The gap near the range's ends gave offsets cut to 32 bits, with the wrong sign.
    std::vector<Case> cases = {
        {1000, 1000, 100, 1000, 400, {0, 50}},
        {1000, 1000, 100, 1000, INT32_MAX, {INT32_MIN, INT32_MAX, -2147483000, 2147483000}},
        {-1000, 0, 1000, 0, INT32_MAX, {INT32_MIN + 1, INT32_MAX - 1}},
        {INT32_MAX - 1300, 0, INT32_MIN + 1300, 0, INT32_MAX, {INT32_MIN, 0, INT32_MAX}},
        {0, 0, 0, 0, INT32_MIN, {INT32_MIN}},
    };
    testsupport::ExtremeInts ints(4124);
    for (int i = 0; i < testsupport::Cases(10000); ++i) {
        const auto [ax, ay] = Corner(ints);
        const auto [bx, by] = Corner(ints);
        Case c{ax, ay, bx, by, ints.Any(), {}};
        for (uint64_t n = ints.Below(4); n > 0; --n)
            c.gaps.push_back(ints.Below(2) == 0 ? ints.Any() : int32_t(ints.Below(1001)) - 500);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        a->SetPosImmediate(Point(c.ax, c.ay, 0));
        b->SetPosImmediate(Point(c.bx, c.by, 0));
        std::string gaps;
        for (const int32_t gap : c.gaps)
            gaps += (gaps.empty() ? "" : ", ") + (gap == INT32_MIN ? std::string("-2147483647 - 1") : std::to_string(gap));
        const std::string call = "Offsets(GetSnapPositions(List(b), List(a), " +
                                 (c.maxDist == INT32_MIN ? std::string("-2147483647 - 1") : std::to_string(c.maxDist)) +
                                 ", {{" + gaps + "}}))";
        const std::string offered = Call(call);
        std::multiset<std::string> engine;
        std::istringstream words(offered);
        for (std::string word; words >> word;)
            engine.insert(word);
        const std::multiset<std::string> model = SnapModel(SquareAt(c.ax, c.ay), SquareAt(c.bx, c.by), c.maxDist, c.gaps);
        EXPECT_EQ(engine, model) << call << " with a at (" << c.ax << ", " << c.ay << "), b at (" << c.bx << ", "
                                 << c.by << ")";
    }
}
