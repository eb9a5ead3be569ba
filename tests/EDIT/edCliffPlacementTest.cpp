// Cliff objects placed along the cliff cells of a float grid on the small realm's terrain.
#include "KGE/obj/WorldFixture.h"

#include "EDIT/mapgen/edCliffPlacement.h"
#include "EDIT/mapgen/edPrefabScript.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/map/grids/geFloatGrid.h"
#include "KGE/map/terrain/geTerrain.h"

#include <memory>

namespace {

using Grid = std::unique_ptr<KGE::FloatGrid>;
using KSL::Point;

Grid Filled(int32_t side, float value)
{
    Grid grid(KGE::FloatGrid::Create(side));
    std::fill_n(grid->data, grid->count, value);
    return grid;
}

class CliffPlacementTest : public objtest::WorldTest {
protected:
    static constexpr int32_t kSide = 12;

    // The cliff classes stand on the tower's entity, whose Top spot is 500 above its origin.
    void DefineCliffClasses()
    {
        Run("for i = 1, 5 do g_Classes['Cliffs_0' .. i] = {__parents = {'CObject'}, __ancestors = {CObject = true}, "
            "__enumflags = 0x110, entity = 'Tower', __gameflags = 0, __classflags = 0} end "
            "local all = ClassDescendants('CObject') for i = 1, 5 do all['Cliffs_0' .. i] = true end "
            "function ClassDescendants(name) return name == 'CObject' and all or {} end");
        KGE::ReloadStaticClasses();
    }

    // A cliff along column 5 with the far area to its right; every cell has the direction 0.
    void StraightCliff()
    {
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 5; x < kSide; ++x)
                cliffs->Set(x, y, x == 5 ? 1.0f : 2.0f);
    }

    std::vector<KGE::GameObject*> Placed()
    {
        KGE::ObjectVector all;
        map->CollectAll(all, 1, 0xFFFFFFFFu);
        return {all.begin(), all.end()};
    }

    void Walk() { KGE::PlaceCliffs(*cliffs, *directions, *marks, *realm->GetTerrain()); }

    Grid cliffs = Filled(kSide, 0.0f), directions = Filled(kSide, 0.0f), marks = Filled(kSide, 0.0f);
};

TEST_F(CliffPlacementTest, CliffsStandAlongTheLineWithTheirTopOnTheGroundFacingAcrossIt)
{
    DefineCliffClasses();
    StraightCliff();
    Walk();

    const std::vector<KGE::GameObject*> placed = Placed();
    ASSERT_FALSE(placed.empty());
    KGE::Terrain& terrain = *realm->GetTerrain();
    for (KGE::GameObject* object : placed) {
        EXPECT_EQ(std::string(object->classInfo->name.c_str()).substr(0, 8), "Cliffs_0");
        // Halfway between a chain cell beside the line and a cell on it.
        EXPECT_TRUE(object->pos.x == 900 || object->pos.x == 1000 || object->pos.x == 1100) << object->pos.x;
        EXPECT_EQ(object->pos.z, int32_t(terrain.GetHeight(object->pos)) - 500);
        // Flat ground stands them upright, turned across the line one way or the other.
        EXPECT_EQ(object->axis[2], 4096);
        EXPECT_TRUE(object->angle == 90 * 60 || object->angle == 270 * 60) << object->angle;
    }
    int32_t marked = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            if (marks->Get(x, y) != 0.0f) {
                ++marked;
                EXPECT_EQ(cliffs->Get(x, y), 1.0f) << x << "," << y;
            }
    EXPECT_GT(marked, 0);
}

TEST_F(CliffPlacementTest, ACliffTurnsByItsCellsDirectionAndAwayFromItsSideCell)
{
    DefineCliffClasses();
    StraightCliff();
    // A chain of the one cell (4, 5): its first cliff neighbour (5, 4) with the side cell (5, 5).
    const struct {
        float direction;
        int32_t heading;
    } cases[] = {{0.0f, 90}, {180.0f, 270}, {270.0f, 180}}; // at 270 the cliff would face its side cell
    for (const auto& c : cases) {
        for (KGE::GameObject* object : Placed())
            KGE::GameObject::Destroy(object);
        Frames(2);
        directions = Filled(kSide, -1.0f);
        directions->Set(4, 5, c.direction);
        marks = Filled(kSide, 0.0f);
        Walk();
        const std::vector<KGE::GameObject*> placed = Placed();
        ASSERT_EQ(placed.size(), 1u) << c.direction;
        EXPECT_EQ(placed[0]->pos.x, 900);
        EXPECT_EQ(placed[0]->pos.y, 900);
        // An upright object keeps its heading turned by half a turn.
        EXPECT_EQ(placed[0]->angle, (c.heading + 180) % 360 * 60) << c.direction;
        EXPECT_EQ(marks->Get(5, 5), 1.0f);
        EXPECT_EQ(marks->MinMax().max - marks->MinMax().min, 1.0f);
    }
}

TEST_F(CliffPlacementTest, NothingIsPlacedWithoutAChainOrASideCell)
{
    DefineCliffClasses();
    const struct {
        const char* name;
        void (*prepare)(KGE::FloatGrid& cliffs, KGE::FloatGrid& directions);
    } cases[] = {
        {"a lone cliff cell has no side cell",
         [](KGE::FloatGrid& c, KGE::FloatGrid&) {
             for (int32_t y = 4; y <= 6; ++y)
                 for (int32_t x = 4; x <= 6; ++x)
                     c.Set(x, y, 2.0f);
             c.Set(5, 5, 1.0f);
         }},
        {"cells without a direction count as visited",
         [](KGE::FloatGrid& c, KGE::FloatGrid& d) {
             for (int32_t y = 0; y < kSide; ++y)
                 for (int32_t x = 0; x < kSide; ++x) {
                     c.Set(x, y, x == 5 ? 1.0f : x > 5 ? 2.0f : 0.0f);
                     d.Set(x, y, -1.0f);
                 }
         }},
        {"no chain starts within two cells of the border",
         [](KGE::FloatGrid& c, KGE::FloatGrid& d) {
             for (int32_t y = 0; y < kSide; ++y)
                 for (int32_t x = 0; x < kSide; ++x) {
                     c.Set(x, y, x == 1 ? 1.0f : x == 0 ? 2.0f : 0.0f);
                     if (x >= 2 && x <= kSide - 3 && y >= 2 && y <= kSide - 3)
                         d.Set(x, y, -1.0f);
                 }
         }},
    };
    for (const auto& c : cases) {
        cliffs = Filled(kSide, 0.0f);
        directions = Filled(kSide, 0.0f);
        marks = Filled(kSide, 0.0f);
        c.prepare(*cliffs, *directions);
        Walk();
        EXPECT_TRUE(Placed().empty()) << c.name;
        EXPECT_EQ(marks->MinMax().max, 0.0f) << c.name;
    }
}

TEST_F(CliffPlacementTest, MissingCliffClassesPlaceNothingButTheWalkStillMarks)
{
    StraightCliff();
    Walk();
    EXPECT_TRUE(Placed().empty());
    EXPECT_EQ(marks->MinMax().max, 1.0f);
}

// A cliff whose two Outline spots, a metre apart in height, measure the ground's rise under it: on
// flat ground it keeps its scale of 100, which spaces the cliffs of its chain by 8 cells.
const char kOutlinedCliff[] = R"(<entity path="Test/Cliff"><state id="idle">
  <attach name="Outline" spot_pos="-100,0,0"/><attach name="Outline" spot_pos="100,0,-100"/></state></entity>)";

TEST_F(CliffPlacementTest, EachChainStartsWithACliffAndSpacesTheRestByItsScale)
{
    CompileEntities({{"Cliff", kOutlinedCliff}});
    Run("for i = 1, 5 do g_Classes['Cliffs_0' .. i] = {__parents = {'CObject'}, __ancestors = {CObject = true}, "
        "__enumflags = 0x110, entity = 'Cliff', __gameflags = 0, __classflags = 0} end "
        "local all = ClassDescendants('CObject') for i = 1, 5 do all['Cliffs_0' .. i] = true end "
        "function ClassDescendants(name) return name == 'CObject' and all or {} end");
    KGE::ReloadStaticClasses();
    KGE::RegisterGridLua(L);
    KGE::RegisterPrefabLua(L);
    const struct {
        const char* name;
        std::vector<int32_t> chainRows; // cells of column 4 beside the cliff line in column 5
        std::vector<int32_t> cliffRows; // the chain cells whose cliffs stand
    } cases[] = {
        {"one chain of eight cells", {2, 3, 4, 5, 6, 7, 8, 9}, {2}},
        {"two chains, the second three cells after the first's last cliff", {2, 3, 4, 5, 7, 8, 9}, {2, 7}},
    };
    for (const auto& c : cases) {
        for (KGE::GameObject* object : Placed())
            KGE::GameObject::Destroy(object);
        Frames(2);
        // The grids belong to the script values made for them.
        KGE::FloatGrid* grids[3] = {KGE::FloatGrid::Create(kSide), KGE::FloatGrid::Create(kSide),
                                    KGE::FloatGrid::Create(kSide)};
        std::fill_n(grids[0]->data, grids[0]->count, 0.0f);
        std::fill_n(grids[1]->data, grids[1]->count, -1.0f);
        std::fill_n(grids[2]->data, grids[2]->count, 0.0f);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 5; x < kSide; ++x)
                grids[0]->Set(x, y, x == 5 ? 1.0f : 2.0f);
        for (int32_t row : c.chainRows)
            grids[1]->Set(4, row, 0.0f);
        const char* names[3] = {"cliffs", "directions", "marks"};
        for (int i = 0; i < 3; ++i) {
            *KGE::LuaPushGrid(L) = grids[i];
            lua_setglobal(L, names[i]);
        }
        Run("PlaceCliffs(cliffs, directions, marks)");
        std::vector<int32_t> ys;
        for (KGE::GameObject* object : Placed())
            ys.push_back(object->pos.y);
        std::sort(ys.begin(), ys.end());
        ASSERT_EQ(ys.size(), c.cliffRows.size()) << c.name;
        // A cliff stands between its chain cell and the cliff cell beside it.
        for (size_t i = 0; i < ys.size(); ++i)
            EXPECT_LE(std::abs(ys[i] - c.cliffRows[i] * 200), 200) << c.name;
        for (KGE::GameObject* object : Placed())
            EXPECT_EQ(object->scale, 100) << c.name;
    }
}

} // namespace
