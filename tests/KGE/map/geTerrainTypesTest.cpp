// The terrain type table as the scripts describe it.
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/map/geTerrainTypes.h"

#include <gtest/gtest.h>

TEST(TerrainTypes, ScriptTableGivesTypesDefaultsAndSymmetricTransitions)
{
    KGE::g_pLuaState = KGE::LuaCreateState();
    ASSERT_NE(KGE::g_pLuaState, nullptr);
    ASSERT_EQ(luaL_dostring(KGE::g_pLuaState, R"(
        TerrainTextures = { terrains = {
            [0] = { name = "Grass", diffuse = "grass.dds", tiles = 8 },
            [1] = { name = "Sand", vertical = 1, blur_radius = 5 },
            [3] = { name = "Shore" } } }
        TransitionTerrains = { ["grass:SAND"] = "Shore", ["rock:sand"] = "Shore", nonsense = "Grass" }
    )"), 0);
    KGE::g_TerrainTypes = {};
    KGE::ReadTerrainTypes();
    const auto& table = KGE::g_TerrainTypes;
    ASSERT_EQ(table.types.size(), 4u);
    EXPECT_EQ(table.types[0].diffuse, "grass.dds");
    EXPECT_FLOAT_EQ(table.types[0].tiles, 8.0f);
    EXPECT_TRUE(table.types[1].vertical);
    EXPECT_EQ(table.types[1].blurRadius, 5);
    EXPECT_EQ(table.types[2].name, "");  // a gap keeps the defaults
    EXPECT_EQ(table.types[2].blurRadius, 2);
    EXPECT_EQ(KGE::GetTerrainTypeIndex("sHoRe"), 3u);
    EXPECT_EQ(KGE::GetTerrainTypeIndex("Lava"), 0u);
    EXPECT_EQ(table.Transition(0, 1), 3);
    EXPECT_EQ(table.Transition(1, 0), 3);
    EXPECT_EQ(table.Transition(0, 0), -1);
    EXPECT_EQ(table.Transition(1, 1), -1);
    KGE::LuaCloseState();
}
