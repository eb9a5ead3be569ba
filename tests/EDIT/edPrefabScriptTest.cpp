// The map-generation scripts' prefabs: type grids stamped where a region grid has a value, and
// stored objects placed with the chance the region grid gives them.
#include "EDIT/EditorFixture.h"

#include "EDIT/mapgen/edPrefabScript.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/map/grids/geFloatGrid.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/core/crText.h"
#include "KSL/core/crTiming.h"

namespace {

using namespace edtest;

class PrefabScriptTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        KGE::RegisterGridLua(L);
        KGE::LuaRegisterBox(L);
        regions = KGE::FloatGrid::Create(16);
        *KGE::LuaPushGrid(L) = regions;
        lua_setglobal(L, "regions");
        std::fill_n(terrain->Types(), terrain->TypeCount(), uint8_t(0));
        std::fill_n(terrain->VisibleTypes(), terrain->TypeCount(), uint8_t(0));
    }
    void Fill(float value) { std::fill_n(regions->data, regions->count, value); }
    // The completed calls a timing hook has counted so far (the engine reports them when it ends).
    static uint32_t Calls(const char* hook)
    {
        const KSL::TimingHook* found = KSL::FindTimingHook(hook);
        return found ? found->calls.load() : 0;
    }

    KGE::FloatGrid* regions = nullptr;
};

TEST_F(PrefabScriptTest, TypeGridsGoWhereTheRegionGridHoldsTheValue)
{
    Fill(1.0f);
    regions->data[8 * 16 + 8] = 2.0f;
    const uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    lua_pushstring(L, KSL::Base64Encode(bytes, 9, false).c_str());
    lua_setglobal(L, "text");
    const uint32_t rasterized = Calls("RasterizePrefabGrid");
    Run("p = PrefabCreate(text, point(3, 3)) p:ApplyPrefabTerrain(regions, 1, point(1700, 1700), point(3, 3), 0)");
    EXPECT_EQ(Calls("RasterizePrefabGrid") - rasterized, 1u);
    const auto type = [this](int32_t x, int32_t y) { return int(terrain->Types()[y * 16 + x]); };
    EXPECT_EQ(type(8, 8), 0); // another region
    EXPECT_EQ(type(9, 8), 6);
    EXPECT_EQ(type(8, 9), 8);
    EXPECT_EQ(terrain->VisibleTypes()[9 * 16 + 8], 8);
    EXPECT_EQ(type(10, 8), 0);

    EXPECT_NE(luaL_dostring(L, "PrefabCreate(text, point(-3, 3))"), 0); // refused, not allocated
    lua_settop(L, 0);
    EXPECT_NE(luaL_dostring(L, "p.ApplyPrefabTerrain(regions, regions, 1, point(0, 0), point(3, 3), 0)"), 0);
    lua_settop(L, 0);

    *KGE::LuaPushGrid(L) = KGE::FloatGrid::Create(8);
    lua_setglobal(L, "small");
    ASSERT_NE(luaL_dostring(L, "CalculateRamps(regions, small)"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("the size of second grid must be the same as the first"),
              std::string::npos);
    lua_settop(L, 0);
    // Cliff marks go into the third grid, which must not be smaller than the others.
    ASSERT_NE(luaL_dostring(L, "PlaceCliffs(regions, regions, small)"), 0);
    lua_settop(L, 0);

    // The walks go along the grid's columns (direction 1 + 90 degrees): the cells whose column
    // climbs to the peak at (8, 8) measure the highest ramp, all others the lowest.
    Run("ramps = CalculateRamps(regions, regions)");
    lua_getglobal(L, "ramps");
    const KGE::FloatGrid* ramps = KGE::LuaCheckGrid(L, -1);
    lua_settop(L, 0);
    ASSERT_NE(ramps, nullptr);
    ASSERT_EQ(ramps->side, 16);
    EXPECT_EQ(ramps->Get(8, 2), 1.0f);
    EXPECT_EQ(ramps->Get(8, 13), 1.0f);
    EXPECT_EQ(ramps->Get(3, 3), 0.0f);
    EXPECT_EQ(ramps->Get(12, 8), 0.0f);

    // No share of the candidates cuts no line.
    Run("lines = CutRampLines(regions, regions, 0, 10)");
    lua_getglobal(L, "lines");
    const KGE::FloatGrid* lines = KGE::LuaCheckGrid(L, -1);
    lua_settop(L, 0);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->side, 16);
    EXPECT_EQ(lines->MinMax().max, 0.0f);

    // Beside the peak's cliff cell the walk marks where a cliff would stand; this realm knows no
    // cliff classes, so nothing is placed.
    KGE::FloatGrid* marks = KGE::FloatGrid::Create(16);
    std::fill_n(marks->data, marks->count, 0.0f);
    *KGE::LuaPushGrid(L) = marks;
    lua_setglobal(L, "marks");
    KGE::ObjectVector before;
    map->CollectAll(before, 1, 0xFFFFFFFFu);
    Run("PlaceCliffs(regions, regions, marks)");
    EXPECT_EQ(marks->MinMax().max, 1.0f);
    KGE::ObjectVector after;
    map->CollectAll(after, 1, 0xFFFFFFFFu);
    EXPECT_EQ(after.size(), before.size());
    const uint32_t rampCalls = Calls("GenerateRamp");
    Run("ramps = CalculateRamps(regions, regions) lines = CutRampLines(regions, regions, 0, 10) "
        "PlaceCliffs(regions, regions, regions) ramp = GenerateRamp(regions, regions, regions, 10, 1, 2, 1)");
    EXPECT_EQ(Calls("GenerateRamp") - rampCalls, 1u);
}

TEST_F(PrefabScriptTest, ObjectsArePlacedTurnedAndMovedInsideTheAreaByTheirChance)
{
    Fill(0.0f);
    regions->data[2 * 16 + 2] = regions->data[3 * 16 + 2] = regions->data[2 * 16 + 3] = 3.0f;
    EXPECT_EQ(KGE::GetPrefabPlaceChance(*regions, Point(500, 500, 0), 3), 100);
    EXPECT_EQ(KGE::GetPrefabPlaceChance(*regions, Point(700, 500, 0), 3), 75);
    EXPECT_EQ(KGE::GetPrefabPlaceChance(*regions, Point(-10, 500, 0), 3), 0);

    Fill(1.0f);
    KGE::LuaPushBox(L, -100, -100, Point::NoHeight, 100, 100, Point::NoHeight);
    lua_setglobal(L, "area");
    const uint32_t applied = Calls("PrefabApply"), read = Calls("PrefabApply - Lua Travesty"),
                   placed = Calls("PrefabApply - PlaceObject");
    Run("list = { {point(50, 0), point(0, 0, 4096), 10, 150, 'Scripted'}, "
        "         {point(100, 0), point(0, 0, 4096), 0, 100, 'Scripted'}, "
        "         {point(0, 0), point(0, 0, 4096), 0, 100, 'NoSuchClass'} } "
        "PrefabApply(list, area, point(1600, 1600), 90, regions, 1) "
        "PrefabApply('not a table', area, point(1600, 1600), 90, regions, 1)");
    KGE::ObjectVector all;
    map->CollectAll(all, 1, 0xFFFFFFFFu);
    ASSERT_EQ(all.size(), 1u); // the second stands on the area's edge, the third has no class
    EXPECT_EQ(all[0]->pos.x, 1600);
    EXPECT_EQ(all[0]->pos.y, 1650);
    EXPECT_EQ(all[0]->scale, 150);
    EXPECT_EQ(all[0]->angle / 60, 100);
    EXPECT_TRUE(all[0]->flags & KGE::gofPermanent);
    // Both calls are timed; the two elements inside the area with a chance are read and placed.
    EXPECT_EQ(Calls("PrefabApply") - applied, 2u);
    EXPECT_EQ(Calls("PrefabApply - Lua Travesty") - read, 2u);
    EXPECT_EQ(Calls("PrefabApply - PlaceObject") - placed, 2u);
}

} // namespace
