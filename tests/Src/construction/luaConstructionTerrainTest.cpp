// Claims on the terrain's height vertices and surface outlines, called as the scripts call them.
#include "ConstructionWorldFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "Src/construction/SurfacePolygonPool.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "Src/construction/luaConstruction.h"

#include <optional>

namespace {

using KSL::Point;

class ConstructionTerrainTest : public ConstructionWorldTest {
protected:
    void SetUp() override
    {
        ConstructionWorldTest::SetUp();
        LuaRegisterConstruction(L);
    }
    KGE::Terrain& Ground() { return *realm->GetTerrain(); }
    static bool Blocked(int32_t x, int32_t y) { return CurrentBlockGrid()->Get(uint32_t(y), uint32_t(x)); }
    static uint32_t ClearGridHash()
    {
        // One block, clear: the start value turned right by one bit, with the clear block's word.
        const uint32_t start = 0x6f3e125du;
        return ((start >> 1) | (start << 31)) ^ 0x12345678u;
    }
};

TEST_F(ConstructionTerrainTest, TerrainBlockClaimsTheCellsUnderBuildSurfaces)
{
    RebuildBlockGrid(Ground());
    EXPECT_EQ(CurrentBlockGrid()->Width(), 32u);
    EXPECT_EQ(uint32_t(std::stoll(Call("TerrainBlockHash()"))), ClearGridHash());
    // The house's build surfaces span x 800 .. 1200 and y 900 .. 1100: cells 4 .. 6 and 4 .. 5.
    Object("a", "House", Point(1000, 1000, 0));
    Object("shed", "Shed", Point(2000, 2000, 0));
    ExpectCalls({{"TerrainBlock(a, true)", "true"}});
    for (int32_t x = 3; x <= 7; ++x)
        for (int32_t y = 3; y <= 6; ++y)
            EXPECT_EQ(Blocked(x, y), x >= 4 && x <= 6 && y >= 4 && y <= 5) << x << ", " << y;
    EXPECT_NE(uint32_t(std::stoll(Call("TerrainBlockHash()"))), ClearGridHash());
    // Without build surfaces nothing changes.
    const std::string hash = Call("TerrainBlockHash()");
    ExpectCalls({{"TerrainBlock(shed, true)", "false"}, {"TerrainBlockHash()", hash.c_str()}});
    ExpectCalls({{"TerrainBlock(a, false)", "true"}, {"TerrainBlock(a)", "false"}});
    EXPECT_FALSE(Blocked(5, 5));
}

// A new terrain of the same size, made where the old one lay, gets a grid of its own.
TEST(ConstructionBlockGrid, ANewTerrainAtTheOldAddressGetsAFreshGrid)
{
    std::optional<KGE::Terrain> terrain(std::in_place);
    terrain->SetSize(17, 17);
    const KGE::Terrain* address = &*terrain;
    EnsureBlockGrid(*terrain).SetBit(3, 3, true);
    ASSERT_TRUE(EnsureBlockGrid(*terrain).Get(3, 3)) << "the same terrain keeps its grid";
    terrain.emplace();
    terrain->SetSize(17, 17);
    ASSERT_EQ(&*terrain, address);
    EXPECT_FALSE(EnsureBlockGrid(*terrain).Get(3, 3));
}

// The surface pool forgets its outlines for a new terrain made where the old one lay: on ground
// raised over the house's blocking surface the house has no outline above it.
TEST_F(ConstructionTerrainTest, ANewTerrainAtTheOldAddressEmptiesTheSurfacePool)
{
    KGE::GameObject* house = Object("a", "House", Point(1000, 1000, 500));
    std::optional<KGE::Terrain> terrain(std::in_place);
    terrain->SetSize(17, 17);
    const KGE::Terrain* address = &*terrain;
    EnsureSurfacePool(*terrain);
    ASSERT_FALSE(PoolPolygon(house, *terrain).empty());
    terrain.emplace();
    terrain->SetSize(17, 17);
    ASSERT_EQ(&*terrain, address);
    std::fill(terrain->VisibleHeights(), terrain->VisibleHeights() + 17 * 17, uint16_t(60000));
    std::fill(terrain->Heights(), terrain->Heights() + 17 * 17, uint16_t(60000));
    EnsureSurfacePool(*terrain);
    EXPECT_TRUE(PoolPolygon(house, *terrain).empty());
}

TEST_F(ConstructionTerrainTest, RebuildBlocksBuildingsThatChangeTheTerrainHeight)
{
    Object("a", "House", Point(1000, 1000, 0));
    Object("b", "House", Point(2000, 2000, 0));
    Run("a.change_terrain_height = true");
    RebuildBlockGrid(Ground());
    // The blockpass surface of a (x and y 500 .. 1500) covers vertices 2 .. 8 on its side of the diagonal; b's claims nothing.
    EXPECT_TRUE(Blocked(5, 5));
    EXPECT_TRUE(Blocked(7, 3));
    EXPECT_FALSE(Blocked(10, 10));
}

TEST_F(ConstructionTerrainTest, RelativeSurfacesPolyIsTheHullOfTheHighestTypeOfTheMask)
{
    Object("a", "House", Point(1000, 1000, 0));
    ExpectCalls({
        // Build surfaces (type 2, mask 4; 0x24 selects the gate type 5, which the house lacks).
        {"#GetRelativeSurfacesPoly(a, 4, 0)", "4"},
        {"GetRelativeSurfacesPoly(a, 0x24, 0)", "false"},
        {"GetRelativeSurfacesPoly(a, 0, 0)", "false"},
        {"GetRelativeSurfacesPoly(a, 4)", "false"},
    });
    Run("p = GetRelativeSurfacesPoly(a, 4, 0) q = GetRelativeSurfacesPoly(a, 4, 50)");
    // Grown by 50 the hull reaches 50 further in x.
    ExpectCalls(
        {{"(function() local m = -100000 for _, v in ipairs(p) do if v:x() > m then m = v:x() end end return m end)()",
          "1200"},
         {"(function() local m = -100000 for _, v in ipairs(q) do if v:x() > m then m = v:x() end end return m end)()",
          "1250"}});
}

TEST_F(ConstructionTerrainTest, RoadSmoothingWithoutARoadSystemReshapesNothing)
{
    Object("a", "House", Point(1000, 1000, 0));
    RebuildBlockGrid(Ground());
    const std::string hash = Call("TerrainBlockHash()");
    ExpectCalls({
        {"RoadSmoothTerrain(a, 'setblocked')", "true"},
        {"RoadSmoothTerrain(a, 'clearblocked')", "true"},
        {"select('#', RoadSmoothTerrain(a, 'test'))", "0"},
        {"select('#', RoadSmoothTerrain(a))", "0"},
        {"select('#', CrossroadSmoothTerrain(a, 'setblocked'))", "0"},
        {"TerrainBlockHash()", hash.c_str()},
    });
}

} // namespace
