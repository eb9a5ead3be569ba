// Grids read out of the current realm's terrain and written back into it.
#include "KGE/lua/ScriptStateFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/map/grids/luaGridWorld.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crHierarchicalBitGrid.h"

#include <string>
#include <vector>

namespace {

using KGE::Terrain;

// A realm that is nothing but its terrain.
class TerrainOnlyRealm : public KGE::IRealm {
public:
    // Sizes are in points, one more than the cells: 17 points across make 16 cells of 200 units,
    // 3200 in all.
    TerrainOnlyRealm(int32_t pointsAcross, int32_t pointsDown) { terrain.SetSize(pointsAcross, pointsDown); }
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    KGE::IMap* GetMap() override { return nullptr; }
    // The one map object this realm really supplies: the grid functions under test reach their
    // data through it.
    Terrain* GetTerrain() override { return &terrain; }
    KGE::IDiplomacy* GetDiplomacy() override { return nullptr; }
    const std::string& GetName() const override { return m_name; }
    KGE::SceneParams* GetSceneParams() override { return nullptr; }
    bool IsTearingDown() const override { return false; }
    bool IsPassEditSuspended() const override { return false; }
    bool SuspendPassEdits() override { return false; }
    void ResumePassEdits(bool) override {}
    void InvalidateRect(const KSL::Box&, int32_t) override {}
    KSL::Box GetBox() override { return {}; }
    int32_t GetTerrainHeight(const KSL::Point&) override { return 0; }
    int32_t GetSurfaceHeight(const KSL::Point&) override { return 0; }

    Terrain terrain;

private:
    std::string m_name = "Test/";
};

class GridWorldTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::RegisterGridLua(L);
        // The session is published without a realm, so a test that skips StartRealm sees the state
        // before any map is loaded.
        KGE::g_pGameSession = &m_session;
    }
    void TearDown() override
    {
        // The realm goes while the global still points at the session. The pass-flags source is
        // set through a free function and would outlive the fixture, so it is cleared too; a later
        // test expects nil before it sets one.
        m_session.ReleaseRealm();
        KGE::g_pGameSession = nullptr;
        KGE::SetGridPassFlagsSource(nullptr);
        ScriptStateTest::TearDown();
    }
    // The reference points into the realm handed to the session, so it must not be used after
    // TearDown releases that realm.
    Terrain& StartRealm(int32_t pointsAcross, int32_t pointsDown)
    {
        auto* realm = new TerrainOnlyRealm(pointsAcross, pointsDown);
        m_session.StartRealm(realm);
        return realm->terrain;
    }
    // Copies the values out before popping the grid, so later scripts cannot change them. The cell
    // at column x, row y is at x + side * y.
    std::vector<float> Cells(const char* name)
    {
        lua_getglobal(L, name);
        KGE::FloatGrid* g = KGE::LuaCheckGrid(L, -1);
        std::vector<float> cells(g->data, g->data + g->count);
        lua_pop(L, 1);
        return cells;
    }
    int Int(const char* expression) { return std::stoi(Eval(expression)); }

    KGE::GameSession m_session;
};

TEST_F(GridWorldTest, HeightAndTypeGridsKeepRowsAndColumnsOnANonSquareMap)
{
    // 3200 units across (16 cells), 6400 down (32 cells).
    Terrain& terrain = StartRealm(17, 33);
    // Heights are stored per point, so a row is 17 long here, while the grid read back has rows of
    // 32.
    terrain.Heights()[3 + 17 * 20] = 7;
    terrain.Heights()[16 + 17 * 0] = 9; // the last point of a row is no cell
    terrain.Types()[2 + terrain.TypeCellsAcross() * 25] = 5;
    Run("h = GetHeightGrid() t = GetTerrainGrid()");
    const std::vector<float> h = Cells("h"), t = Cells("t");
    // The grid is square with the longer side of the map, 32. Columns 16 to 31 lie off the map and
    // stay 0, so h[16] must not pick up the 9 stored in the extra point.
    ASSERT_EQ(h.size(), 32u * 32u);
    EXPECT_EQ(h[3 + 32 * 20], 700.0f);
    EXPECT_EQ(h[16], 0.0f);
    // Types come through as raw integers in units of 1/1024, the same scale add_i uses: type 5
    // reads as 5/1024.
    EXPECT_EQ(t[2 + 32 * 25], 5.0f / 1024.0f);

    // Written back: 0.5 of the default maximum, on the covered points only.
    Run("g = grid(32) g:add_i(512) g:SetHeight()");
    EXPECT_EQ(terrain.Heights()[15 + 17 * 31], 32767);
    EXPECT_EQ(terrain.VisibleHeights()[0], 32767);
    EXPECT_EQ(terrain.Heights()[16 + 17 * 0], 9);
    KSL::Box dirty;
    ASSERT_TRUE(terrain.TakeHeightDirty(dirty));
    // The grid is 32 wide but the map only 16 cells, so the changed area stops at the map's edge.
    // Its maximum is inclusive: 3199 by 6399.
    EXPECT_EQ(dirty.max.x, 16 * 200 - 1);
    EXPECT_EQ(dirty.max.y, 32 * 200 - 1);
    // The argument is the height that a grid value of 1 stands for, so 0.5 gives 500.
    Run("g:SetHeight(1000)");
    EXPECT_EQ(terrain.Heights()[0], 500);

    // Types where the grid is above the threshold; others stay.
    Run("m = grid(32) m:set(1, 30, 1024) m:SetTerrainType(3, 0)");
    // Only column 1, row 30 of m is above 0. The comparison is strict: cells equal to the
    // threshold keep their type, as the 5 set earlier shows.
    EXPECT_EQ(terrain.Types()[1 + terrain.TypeCellsAcross() * 30], 3);
    EXPECT_EQ(terrain.VisibleTypes()[1 + terrain.TypeCellsAcross() * 30], 3);
    EXPECT_EQ(terrain.Types()[2 + terrain.TypeCellsAcross() * 25], 5);
    Run("ty = grid(32) ty:add_i(9) m:SetTerrainType(ty, 0)");
    EXPECT_EQ(terrain.Types()[1 + terrain.TypeCellsAcross() * 30], 9);
    // The low byte of the type: 265 is 9 again. A type past 32 bits, 2^31 or infinite, is the
    // processor's conversion of it, the least integer, whose low byte is 0.
    struct Case {
        const char* typeGrid;
        int type;
    } cases[] = {
        {"grid(32) + 265", 9},
        {"grid(32) + 2147483647 + 1", 0},
        {"(grid(32) + 1024) / grid(32)", 0},
    };
    // Every case writes the same cell, the only one m selects, so the expression is printed to
    // tell failures apart.
    for (const Case& c : cases) {
        Run((std::string("m:SetTerrainType(") + c.typeGrid + ", 0)").c_str());
        EXPECT_EQ(terrain.Types()[1 + terrain.TypeCellsAcross() * 30], c.type) << c.typeGrid;
    }
}

TEST_F(GridWorldTest, WaterAndOceanMasksSampleTheMap)
{
    Terrain& terrain = StartRealm(33, 33); // 6400 x 6400
    // Ground at 100 with water at 0 is dry; only the first row of water points, at 500, rises
    // above it.
    std::fill_n(terrain.VisibleHeights(), terrain.HeightCount(), uint16_t{100});
    std::fill_n(terrain.Water(), terrain.WaterCount(), uint16_t{0});
    for (int32_t i = 0; i < terrain.WaterPointsAcross(); ++i)
        terrain.Water()[i] = 500; // the first row of water points
    // Bit grids take the row first, so this is row 0, column 1, which reads back as o[1].
    terrain.GetGrid(Terrain::kOcean)->SetBit(0, 1, true);
    // A size of 0 gives the map's own 32 cells a side; 4 and 8 sample the map down to that many.
    Run("w = GetWaterMaskGrid(0) w4 = GetWaterMaskGrid(4) o = GetOceanWaterMaskGrid(8)");
    const std::vector<float> w = Cells("w"), w4 = Cells("w4"), o = Cells("o");
    ASSERT_EQ(w.size(), 32u * 32u);
    // Water is marked with 1024.0, whereas the ocean mask below uses 1.0.
    EXPECT_EQ(w[5], 1024.0f);
    EXPECT_EQ(w[5 + 32 * 31], 0.0f);
    ASSERT_EQ(w4.size(), 16u);
    EXPECT_EQ(w4[1], 1024.0f);
    EXPECT_EQ(w4[1 + 4], 0.0f);
    ASSERT_EQ(o.size(), 64u);
    EXPECT_EQ(o[1], 1.0f);
    EXPECT_EQ(o[0], 0.0f);

    // The ocean grid written from a grid of its size; a grid of another size is refused.
    Run("s = grid(8) s:set(3, 2, 1024) s:SetOceanWater()");
    // The script's set takes the column first and Get the row first, so (3, 2) becomes (2, 3). The
    // write replaces the whole grid, clearing the bit set earlier at (0, 1).
    EXPECT_TRUE(terrain.GetGrid(Terrain::kOcean)->Get(2, 3));
    EXPECT_FALSE(terrain.GetGrid(Terrain::kOcean)->Get(0, 1));
    Run("grid(4):SetOceanWater()");
    // Had the empty 4 x 4 grid been accepted, this bit would have been cleared.
    EXPECT_TRUE(terrain.GetGrid(Terrain::kOcean)->Get(2, 3));
}

TEST_F(GridWorldTest, PassGridFillsFromItsStartWhenClippedAtTheCorner)
{
    Terrain& terrain = StartRealm(17, 17);
    KSL::HierarchicalBitGrid64* land = terrain.GetGrid(Terrain::kLandPassable);
    land->SetBit(0, 0, true);
    land->SetBit(0, 1, false);
    land->SetBit(1, 0, false);
    land->SetBit(1, 1, true);
    land->SetBit(0, 2, true); // outside the 2 x 2 corner window
    Run("p = GetPassGrid(point(0, 0), 100, 0)");
    EXPECT_EQ(Eval("p"), "nil"); // no pathfinding settings yet
    // The return value decides whether a class is known, whatever was put in flags: class 0 gets a
    // grid and class 9 gets nil.
    KGE::SetGridPassFlagsSource([](int32_t pfClass, uint32_t& flags) {
        flags = 1;
        return pfClass == 0;
    });
    Run("p = GetPassGrid(point(0, 0), 100, 0) q = GetPassGrid(point(0, 0), 100, 9) r = GetPassGrid(1, 2)");
    // The result has room for 3 x 3 values, but the window clipped at the corner holds 2 x 2
    // cells. They are packed one after another from the start, not spaced by rows of 3, so cell
    // (1, 1) lands at index 3 instead of 4. A window one column too wide would bring in the bit at
    // (0, 2).
    EXPECT_EQ(Cells("p"), (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Eval("q"), "nil");
    EXPECT_EQ(Eval("r"), "nil");
}

TEST_F(GridWorldTest, WithoutARealmReadersGiveNilAndWritersNothing)
{
    EXPECT_EQ(Eval("GetHeightGrid()"), "nil");
    EXPECT_EQ(Eval("GetWaterMaskGrid(0)"), "nil");
    // Nothing is compared here: the writers only have to return when there is no terrain to write
    // to.
    Run("grid(4):SetHeight() grid(4):SetTerrainType(1, 0) grid(4):SetOceanWater()");
}

} // namespace
