// The terrain type table as the scripts describe it, its order and remaps, and the type painting.
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using KGE::Terrain;
using KSL::Box;
using KSL::Point;

// Runs the script in a Lua state of its own and reads the type table from it through the global
// state pointer. The table is emptied before the read so that nothing from an earlier test stays
// in it, and the state is closed once the values are in the table.
void ReadTable(const char* script)
{
    KGE::g_pLuaState = KGE::LuaCreateState();
    ASSERT_NE(KGE::g_pLuaState, nullptr);
    ASSERT_EQ(luaL_dostring(KGE::g_pLuaState, script), 0);
    KGE::g_TerrainTypes = {};
    KGE::ReadTerrainTypes();
    KGE::LuaCloseState();
}

// Index 2 is left out on purpose, so the table must still count four types, the highest index
// being 3. The transitions mix letter case, name a type the table lacks ("rock") and include a key
// without a colon.
constexpr const char* kTypes = R"(
    TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds", tiles = 8 },
        [1] = { name = "Sand", vertical = 1, blur_radius = 5 },
        [3] = { name = "Shore" } } }
    TransitionTerrains = { ["grass:SAND"] = "Shore", ["rock:sand"] = "Shore", nonsense = "Grass" }
)";

TEST(TerrainTypes, ScriptTableGivesTypesDefaultsAndSymmetricTransitions)
{
    ReadTable(kTypes);
    const auto& table = KGE::g_TerrainTypes;
    ASSERT_EQ(table.types.size(), 4u);
    EXPECT_EQ(table.types[0].diffuse, "grass.dds");
    EXPECT_EQ(table.types[0].editorIcon, "UI/editor/grass.dds");
    EXPECT_FLOAT_EQ(table.types[0].tiles, 8.0f);
    EXPECT_TRUE(table.types[1].vertical);
    EXPECT_EQ(table.types[1].blurRadius, 5);
    EXPECT_EQ(table.types[2].name, ""); // a gap keeps the defaults
    EXPECT_EQ(table.types[2].blurRadius, 2);
    // Names match without regard to case but only as a whole: "Shor" finds nothing and gives 0.
    // That is also the index of Grass, so 0 alone doesn't tell a hit from a miss.
    EXPECT_EQ(KGE::GetTerrainTypeIndex("sHoRe"), 3u);
    EXPECT_EQ(KGE::GetTerrainTypeIndex("Shor"), 0u);
    EXPECT_EQ(KGE::GetTerrainTypeIndex("Lava", "Tree"), 0u);
    // Starts at a value no type has, so the 3 below must have been written by the call.
    int32_t t = -1;
    EXPECT_TRUE(table.Transition(0, 1, t));
    EXPECT_EQ(t, 3);
    EXPECT_TRUE(table.Transition(1, 0, t));
    EXPECT_EQ(t, 3);
    EXPECT_FALSE(table.Transition(0, 0, t));
    EXPECT_FALSE(table.Transition(0, 3, t));
}

TEST(TerrainTypes, OrderRemapsWhatAPositionShowsAndFlagsItOnce)
{
    ReadTable(kTypes);
    auto& table = KGE::g_TerrainTypes;
    // Reading the table leaves every position flagged. Taking the flags here clears them, so those
    // seen further down come from the remaps alone.
    for (size_t p = 0; p < table.Count(); ++p)
        EXPECT_TRUE(table.TakeChanged(p)) << p;
    table.Remap(2, 1);
    table.Remap(9, 1); // outside: nothing
    // A record below zero is refused like a position past the end; position 1 stays unflagged and
    // goes on showing Sand.
    table.Remap(1, -1);
    EXPECT_EQ(table.RecordAt(2).name, "Sand");
    EXPECT_TRUE(table.TakeChanged(2));
    EXPECT_FALSE(table.TakeChanged(2));
    EXPECT_FALSE(table.TakeChanged(1));
    // Position 2 now shows the record position 1 shows: no transition between them, and the
    // name finds the first position.
    int32_t t = -1;
    EXPECT_FALSE(table.Transition(1, 2, t));
    EXPECT_TRUE(table.Transition(0, 2, t));
    EXPECT_EQ(KGE::GetTerrainTypeIndex("sand"), 1u);
    // Position 1 now shows Grass, which leaves position 2 as the first one showing Sand.
    table.Remap(1, 0);
    EXPECT_EQ(KGE::GetTerrainTypeIndex("sand"), 2u);
    // Position 2 shows its own record again, the unnamed gap, and position 0 is flagged although
    // no remap touched it.
    table.ResetOrder();
    EXPECT_EQ(table.RecordAt(2).name, "");
    EXPECT_TRUE(table.TakeChanged(0));
}

TEST(TerrainTypes, SurfaceRemapsRewriteThroughTheSelectedTable)
{
    EXPECT_EQ(KGE::RemapTerrainType(7), 7);
    KGE::AddSurfacesTerrainRemap({{7, 9}}, "winter");
    EXPECT_EQ(KGE::RemapTerrainType(7), 7); // added, not selected
    KGE::SetSurfacesTerrainRemap("winter");
    EXPECT_EQ(KGE::RemapTerrainType(7), 9);
    EXPECT_EQ(KGE::RemapTerrainType(8), 8);
    KGE::AddSurfacesTerrainRemap({{8, 1}}, "winter"); // replaced while selected
    // Adding under an existing name replaces the whole table instead of merging, so the 7 to 9
    // pair is gone.
    EXPECT_EQ(KGE::RemapTerrainType(7), 7);
    EXPECT_EQ(KGE::RemapTerrainType(8), 1);
    // No table was added under this name, so types pass through unchanged again.
    KGE::SetSurfacesTerrainRemap("summer");
    EXPECT_EQ(KGE::RemapTerrainType(8), 8);
}

// A 33 x 33-point flat terrain of type 1 everywhere.
struct Painted {
    Terrain terrain;
    Painted()
    {
        terrain.SetSize(33, 33);
        std::fill(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), 1000);
        std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), 1000);
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
        std::fill(terrain.Types(), terrain.Types() + terrain.TypeCount(), 1);
        std::fill(terrain.VisibleTypes(), terrain.VisibleTypes() + terrain.TypeCount(), 1);
        Box dirty;
        // Takes any dirty box left by the setup, so the boxes the tests read come from their own
        // painting.
        terrain.TakeTypeDirty(dirty);
    }
    // Types belong to cells, not points: 33 points make 32 cells in a row.
    uint8_t Visible(int32_t column, int32_t row) { return terrain.VisibleTypes()[row * 32 + column]; }
    uint8_t Proper(int32_t column, int32_t row) { return terrain.Types()[row * 32 + column]; }
};

TEST(TerrainTypePainting, TrianglesSkipCliffCellsAndRestoreFromTheProperTypes)
{
    Painted p;
    // A cliff at height point (5, 5): 80 units over one 200-unit cell is 40 percent.
    p.terrain.VisibleHeights()[5 * 33 + 5] = 1080;
    const Point corners[3] = {Point(0, 0), Point(2400, 0), Point(0, 2400)};
    const uint8_t type = 4;
    // Only the visible grid is painted. The proper types keep their 1, which is what the call with
    // true further down restores from.
    p.terrain.SetTypeInTriangles(1, corners, &type, false);
    EXPECT_EQ(p.Visible(2, 2), 4);
    EXPECT_EQ(p.Proper(2, 2), 1);
    for (const auto& [c, r] : {std::pair{4, 4}, {5, 5}, {6, 4}, {4, 6}})
        EXPECT_EQ(p.Visible(c, r), 1) << c << "," << r;
    // The raised point is a corner of cells (4, 4) and (5, 5). Cells (6, 4) and (4, 6) don't touch
    // it and still stay unpainted, while (3, 3) is painted.
    EXPECT_EQ(p.Visible(3, 3), 4);
    EXPECT_EQ(p.Visible(20, 20), 1);
    Box dirty;
    ASSERT_TRUE(p.terrain.TakeTypeDirty(dirty));
    EXPECT_EQ(dirty.min.x, 0);
    EXPECT_EQ(dirty.max.x, 2400 + 300 + 1); // boxes grown by a point end one past it
    p.terrain.SetTypeInTriangles(1, corners, &type, true);
    EXPECT_EQ(p.Visible(2, 2), 1);
}

TEST(TerrainTypePainting, CirclesPaintBothGridsAndSlopePicksByTheNormal)
{
    Painted p;
    p.terrain.SetTypeInCircle(Point(1900, 1900), 250, 6);
    // Shifted centre (2000, 2000): corners within 250 are (10, 10) and its four neighbours.
    EXPECT_EQ(p.Proper(10, 10), 6);
    EXPECT_EQ(p.Visible(9, 10), 6);
    // Its corner (1800, 1800) is about 283 units from the shifted centre, beyond 250; that of (9,
    // 10) is 200 away.
    EXPECT_EQ(p.Visible(9, 9), 1);
    Box dirty;
    ASSERT_TRUE(p.terrain.TakeTypeDirty(dirty));
    // The division snaps the box to cell lines: 1550 becomes 1400 here, and 2450 becomes 2400
    // below.
    EXPECT_EQ(dirty.min.x, (2000 - 250 - 200) / 200 * 200);
    EXPECT_EQ(dirty.max.x, (2000 + 250 + 200) / 200 * 200);
    // A circle far outside clamps to the map's edge cells.
    p.terrain.SetTypeInCircle(Point(-5000, -5000), 100, 6);
    // Clamping limits which cells are looked at, not the distance test, so the corner cell is
    // still too far away to be painted.
    EXPECT_EQ(p.Proper(0, 0), 1);

    // A wall rising 2000 units per cell beyond column 20.
    for (int32_t row = 0; row < 33; ++row)
        for (int32_t column = 21; column < 33; ++column)
            p.terrain.VisibleHeights()[row * 33 + column] = static_cast<uint16_t>(1000 + (column - 20) * 2000);
    // Level ground gets the first type and steep ground the second. Column 16 lies before the wall
    // and column 22 on it.
    p.terrain.SetTypeInCircleBySlope(3000, Point(4000, 3000), 2, 3);
    EXPECT_EQ(p.Proper(16, 15), 2);
    EXPECT_EQ(p.Visible(22, 15), 3);
    EXPECT_EQ(p.Proper(30, 30), 1); // outside the circle
}

TEST(TerrainTypePainting, RemapRewritesBothGridsAndTheBaseLayerAndPointsReadCells)
{
    Painted p;
    p.terrain.Types()[3] = 2;
    p.terrain.baseLayer = 1;
    p.terrain.RemapTypes({{1, 5}});
    EXPECT_EQ(p.Proper(0, 0), 5);
    // Each grid is remapped by its own value: this cell's visible type was 1, while its proper
    // type was 2 and stays.
    EXPECT_EQ(p.Visible(3, 0), 5);
    EXPECT_EQ(p.Proper(3, 0), 2);
    EXPECT_EQ(p.terrain.baseLayer, 5);
    // 650 / 200 gives column 3, the cell whose two grids now differ; the flag chooses the visible
    // one.
    EXPECT_EQ(p.terrain.GetTerrainTypeAtPoint(Point(650, 10), false), 2);
    EXPECT_EQ(p.terrain.GetTerrainTypeAtPoint(Point(650, 10), true), 5);
    p.terrain.VisibleTypes()[32 * 32 - 1] = 9;
    // A point past the far edges reads the last cell, column 31 of row 31.
    EXPECT_EQ(p.terrain.GetTerrainTypeAtPoint(Point(99999, 99999), true), 9);
}

} // namespace
