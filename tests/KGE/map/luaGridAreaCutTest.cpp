// Cutting the scripts' grids into numbered areas.
#include "KGE/lua/ScriptStateFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/grids/geAreaCut.h"
#include "KGE/map/grids/luaGrid.h"
#include "KSL/math/crRandom.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class GridAreaCutTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::RegisterGridLua(L);
        m_random.reset(KSL::CreateMersenneTwister());
        KSL::g_pRandom = m_random.get();
    }
    void TearDown() override
    {
        KSL::g_pRandom = nullptr;
        ScriptStateTest::TearDown();
    }
    std::vector<float> Cells(const char* name)
    {
        lua_getglobal(L, name);
        KGE::FloatGrid* g = KGE::LuaCheckGrid(L, -1);
        std::vector<float> cells(g->data, g->data + g->count);
        lua_pop(L, 1);
        return cells;
    }
    int Int(const char* expression) { return std::stoi(Eval(expression)); }
    std::unique_ptr<KSL::RandomGenMercenneTwister> m_random;
};

TEST_F(GridAreaCutTest, AreaCutOfEmptyAndMarkOnlyGrids)
{
    Run("z = grid(6) zc, zt = z:AreaCut(10) zn = #zt");
    EXPECT_EQ(Cells("zc"), std::vector<float>(36, 0.0f));
    EXPECT_EQ(Int("zn"), 0);
    // A negative limit only marks the non-zero cells.
    Run("g = grid(4) g:set(1, 2, 512) m, mt = g:AreaCut(-1) mn = #mt");
    std::vector<float> marks(16, 0.0f);
    marks[1 + 4 * 2] = 1000000.0f;
    EXPECT_EQ(Cells("m"), marks);
    EXPECT_EQ(Int("mn"), 0);
}

TEST_F(GridAreaCutTest, AreaCutNumbersSeparateBlobsFromTheCentreOutwards)
{
    // A blob at the centre and one in the far corner; a limit no area reaches.
    Run("g = grid(9) "
        "for y = 3, 5 do for x = 3, 5 do g:set(x, y, 1024) end end "
        "g:set(0, 0, 2048) g:set(1, 0, 2048) "
        "c, t = g:AreaCut(100) n = #t "
        "cx, cy = t[1].cener:x(), t[1].cener:y() rot = t[1].rotation");
    const std::vector<float> c = Cells("c");
    EXPECT_EQ(Int("n"), 2);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x)
            EXPECT_EQ(c[x + 9 * y], 1.0f);
    EXPECT_EQ(c[0], 2.0f);
    EXPECT_EQ(c[1], 2.0f);
    EXPECT_EQ(c[2 + 9 * 2], 0.0f);
    // The first area's centre is the blob's centre cell, give or take a cell of rounding.
    EXPECT_NEAR(Int("cx"), 4 * 200, 200);
    EXPECT_NEAR(Int("cy"), 4 * 200, 200);
    EXPECT_GE(Int("rot"), 0);
    EXPECT_LT(Int("rot"), 359);
}

TEST_F(GridAreaCutTest, AreaCutWithLimitZeroStartsAnAreaAtEveryCell)
{
    Run("g = grid(5) for y = 1, 3 do for x = 1, 3 do g:set(x, y, 1024) end end c, t = g:AreaCut(0)");
    const std::vector<float> c = Cells("c");
    std::set<float> numbers;
    for (float v : c)
        if (v != 0)
            numbers.insert(v);
    EXPECT_EQ(numbers.size(), 9u);
    // The seed's own area takes no cell, so there is one area more than cells.
    EXPECT_EQ(Int("#t"), 10);
}

TEST_F(GridAreaCutTest, AreaCutFastBlocks)
{
    // One block over the whole grid: at most two areas, every cell numbered.
    Run("g = grid(8) g:add_i(1024) c, t = g:AreaCutFast(8) n = #t");
    const std::vector<float> c = Cells("c");
    EXPECT_GE(Int("n"), 1);
    EXPECT_LE(Int("n"), 2);
    for (float v : c)
        EXPECT_TRUE(v == 1.0f || v == 2.0f);
    // A block size that does not divide the side, and one larger than it, stay inside the records.
    for (const char* k : {"3", "5", "7", "100"}) {
        Run((std::string("d, u = g:AreaCutFast(") + k + ") dn = #u").c_str());
        const std::vector<float> d = Cells("d");
        for (float v : d) {
            EXPECT_GE(v, 1.0f) << k;
            EXPECT_LE(v, static_cast<float>(Int("dn"))) << k;
        }
    }
    EXPECT_NE(Eval("select(2, pcall(function() g:AreaCutFast(0) end))"), "nil");
}

TEST(AreaCutFast, CentresAreTheMeansOfTheBlockCellsInWorldUnits)
{
    std::unique_ptr<KGE::FloatGrid> g(KGE::FloatGrid::Create(4));
    g->Set(1, 0, 1.0f);
    g->Set(2, 0, 1.0f);
    g->Set(0, 3, -1.0f);
    KGE::AreaCutResult cut = KGE::CutAreasFast(*g, 4);
    std::unique_ptr<KGE::FloatGrid> numbers(cut.numbers);
    ASSERT_EQ(cut.areas.size(), 1u);
    EXPECT_EQ(cut.areas[0].x, 300);
    EXPECT_EQ(cut.areas[0].y, 0);
    EXPECT_EQ(numbers->data[3 * 4], 0.0f);
    EXPECT_EQ(numbers->data[1], 1.0f);
}

} // namespace
