// Distances, grown regions, outlines and searches of the scripts' float grids.
#include "KGE/lua/ScriptStateFixture.h"

#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/grids/luaGrid.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs grid methods from script and checks the results either as raw floats or as printed text.
// Scripts write cells in fixed point, where 1024 stands for 1.0, and leave their grids in globals;
// Cells then copies such a global out by name, so a grid kept in a Lua local cannot be checked
// this way. Expected cells are worked out by hand, except for the precise proximity, which is
// compared with a brute-force model.
class GridRegionsTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::RegisterGridLua(L);
    }
    std::vector<float> Cells(const char* name)
    {
        // Cells come out in data order, so (x, y) of a grid with side n is at x + n * y.
        lua_getglobal(L, name);
        KGE::FloatGrid* g = KGE::LuaCheckGrid(L, -1);
        std::vector<float> cells(g->data, g->data + g->count);
        lua_pop(L, 1);
        return cells;
    }
};

TEST_F(GridRegionsTest, DistancesFromSourcesAndRegionEdges)
{
    // The non-zero cell is the source. A straight step costs 2 and a diagonal one 2 * sqrt(2), so
    // the corner, two diagonals away, reads about 5.657.
    Run("g = grid(5) g:set(2, 2, 1024) g:DistanceTransform()");
    const std::vector<float> d = Cells("g");
    EXPECT_EQ(d[2 + 5 * 2], 0.0f);
    EXPECT_EQ(d[2 + 5 * 1], 2.0f);
    EXPECT_EQ(d[3 + 5 * 2], 2.0f);
    EXPECT_NEAR(d[1 + 5 * 1], 2.828427f, 1e-5);
    EXPECT_NEAR(d[0 + 5 * 0], 2 * 2.828427f, 1e-5);
    // Left half 0, right half 1: step counts from the boundary, capped by the limit.
    Run("h = grid(8) for y = 0, 7 do for x = 4, 7 do h:set(x, y, 1024) end end p = h:CalculateProximity(512, 2)");
    const std::vector<float> p = Cells("p");
    EXPECT_EQ(p[4 + 8 * 3], 1.0f);
    EXPECT_EQ(p[5 + 8 * 3], 2.0f);
    // Zero has two meanings here: column 6 is three steps in, past the limit of 2, while column 3
    // is below the threshold.
    EXPECT_EQ(p[6 + 8 * 3], 0.0f);
    EXPECT_EQ(p[3 + 8 * 3], 0.0f);
    Run("q = grid(8) q:set(3, 3, 1024) e = q:CalculateProximityPrecise(512, 2)");
    const std::vector<float> e = Cells("e");
    EXPECT_EQ(e[3 + 8 * 3], 0.0f);
    EXPECT_NEAR(e[4 + 8 * 4], 1.4142135f, 1e-5);
    EXPECT_EQ(e[5 + 8 * 3], 2.0f);
    // Cells beyond the radius read radius + 1, here 3.
    EXPECT_EQ(e[6 + 8 * 3], 3.0f);
}

// The precise proximity is every source's stamp of radius r laid over the grid, whatever the radius
// costs: compared cell by cell with the stamps laid one by one, on scattered sources, with radii
// from 0 to beyond the grid's side.
TEST_F(GridRegionsTest, PreciseProximityIsTheNearestSourcesStamp)
{
    constexpr int32_t n = 24;
    Run("s = grid(24) for y = 0, 23 do for x = 0, 23 do if (x * 7 + y * 13) % 29 == 0 then s:set(x, y, 1024) end "
        "end end");
    const std::vector<float> source = Cells("s");
    for (int32_t r : {0, 1, 3, 10, 23, 40}) {
        const float far = float(r) + 1;
        std::vector<float> stamped(source.size(), far);
        // Sources on the border ring lay no stamp. The pattern puts one at (0, 0), so looping from
        // 0 would give different cells.
        for (int32_t sy = 1; sy + 1 < n; ++sy)
            for (int32_t sx = 1; sx + 1 < n; ++sx) {
                if (!(source[sx + n * sy] > 0.5f))
                    continue;
                // Offsets longer than the side cannot land in the grid, so radius 40 needs no more
                // than 24.
                const int32_t e = std::min(r, n);
                for (int32_t j = -e; j <= e; ++j)
                    for (int32_t i = -e; i <= e; ++i) {
                        if (sx + i < 0 || sx + i >= n || sy + j < 0 || sy + j >= n)
                            continue;
                        const float d = std::sqrt(static_cast<float>(i * i + j * j));
                        float& cell = stamped[(sx + i) + n * (sy + j)];
                        // The square's corners lie outside the disc: with radius 3, offset (3, 3)
                        // is 4.24 away and counts as 4, which leaves the cell unchanged.
                        cell = std::min(cell, d > float(r) ? far : d);
                    }
            }
        Run(("p = s:CalculateProximityPrecise(512, " + std::to_string(r) + ")").c_str());
        EXPECT_EQ(Cells("p"), stamped) << "radius " << r;
    }
    // Without any source every cell lies beyond the radius.
    Run("z = grid(8):CalculateProximityPrecise(512, 3)");
    EXPECT_EQ(Cells("z"), std::vector<float>(64, 4.0f));
}

TEST_F(GridRegionsTest, RegionsGrowFillAndOutline)
{
    // Two areas of 1.0 touching only at a corner.
    Run("g = grid(4) g:set(0, 0, 1024) g:set(1, 1, 1024) a = g:ContiniousMask(0, 0) b = g:ContiniousMask8dir(0, 0)");
    EXPECT_EQ(Cells("a"), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Cells("b")[1 + 4 * 1], 1.0f);
    // A start outside the grid returns no values at all, not nil.
    EXPECT_EQ(Eval("select('#', g:ContiniousMask(4, 0))"), "0");
    Run("t = grid(3, {{0, 100, 0}, {300, 0, 0}, {0, 0, 0}}) m = t:ContiniousMask(0, 0, 150)");
    // With tolerance 150 the cell holding 100 joins the region of zeros, and the one holding 300,
    // at (0, 1), stays out.
    EXPECT_EQ(Cells("m"), (std::vector<float>{1, 1, 1, 0, 1, 1, 1, 1, 1}));
    Run("f = grid(4):floodfill(point(1, 2), 2048)");
    for (float v : Cells("f"))
        EXPECT_EQ(v, 2.0f);
    Run("w = grid(4) for y = 0, 3 do w:set(2, y, 1024) end h = w:floodfill(point(0, 0), 512)");
    // The wall in column 2 stops the fill, so column 3 keeps its 0 and the wall its 1.
    EXPECT_EQ(Cells("h"), (std::vector<float>{0.5, 0.5, 1, 0, 0.5, 0.5, 1, 0, 0.5, 0.5, 1, 0, 0.5, 0.5, 1, 0}));
    Run("o = w:outline(512)");
    // The marks fall on low cells beside the wall, not on the wall. Column 3 also touches it but
    // lies on the border, which stays 0, as do rows 0 and 3.
    EXPECT_EQ(Cells("o"), (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GridRegionsTest, SearchesFindExtremesCentresBoundsAndRayHits)
{
    Run("g = grid(4) g:set(1, 0, 2048) g:set(2, 3, 2048)");
    // Both cells hold 2.0; the one earlier in data order wins.
    EXPECT_EQ(Eval("g:GetGlobalMaximumPt()"), "(1, 0)");
    Run("ring = grid(5) for i = 0, 4 do ring:set(i, 0, 1024) ring:set(i, 4, 1024) ring:set(0, i, 1024) ring:set(4, i, "
        "1024) end");
    // The four ring cells straight out from the centre (2, 2) are all two steps away, so the
    // search order decides.
    EXPECT_EQ(Eval("ring:GetMidPt(512)"), "(0, 2)"); // breadth first: left, right, above, below
    EXPECT_EQ(Eval("grid(3):GetMidPt(512)"), "(-1, -1)");
    Run("b, l, r, t, d = g:GetBounds(512)");
    EXPECT_EQ(Eval("tostring(l) .. tostring(r) .. tostring(t) .. tostring(d)"), "(1, 0)(2, 3)(1, 0)(2, 3)");
    lua_getglobal(L, "b");
    const KSL::Box bounds = *KGE::LuaCheckBox(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(bounds.min.x, 1);
    EXPECT_EQ(bounds.min.y, 0);
    // The maximum is the last matching cell itself, not one past it.
    EXPECT_EQ(bounds.max.x, 2);
    EXPECT_EQ(bounds.max.y, 3);
    // The second point is a direction, not a target: the search runs along row 3 from x = 0 and
    // stops at the first cell reaching the threshold.
    EXPECT_EQ(Eval("g:GetClosestSL(point(0, 3), point(1024, 0), 512)"), "(2, 3)");
    EXPECT_EQ(Eval("g:GetClosestSL(point(3, 0), point(-1024, 0), 512)"), "(1, 0)");
    EXPECT_EQ(Eval("select('#', g:GetClosestSL(point(0, 1), point(1024, 0), 512))"), "0");
    // A zero direction ends without a hit, giving no values just like the empty row above.
    EXPECT_EQ(Eval("select('#', g:GetClosestSL(point(0, 1), point(0, 0), 512))"), "0");
}

} // namespace
