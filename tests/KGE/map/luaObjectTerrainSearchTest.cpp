// Lines of sight, straight walks towards a target, open directions and free places over the
// terrain's passability cells, called as the scripts call them.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/luaObjectTerrainSearch.h"

#include <memory>

namespace {

using KSL::Point;

// Pathfinding class 0 walks on land.
class LandClass final : public KGE::IRealmPathfinders {
public:
    void InvalidateArea(const KSL::Box&) override {}
    const char* PersistPathfinders(KGE::PersistFields&) override { return nullptr; }
    bool GetPassFlags(int32_t pfClass, uint32_t& flags) const override
    {
        flags = 1;
        return pfClass == 0;
    }
};

class TerrainSearchTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterObjectTerrainSearchLua(L);
        KGE::SetRealmPathfindersMaker(
            [](KGE::Realm&) -> std::unique_ptr<KGE::IRealmPathfinders> { return std::make_unique<LandClass>(); });
        realm->MakePathfinders();
        KGE::SetRealmPathfindersMaker(nullptr);
        land = realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable);
        OpenAllLand();
    }

    void OpenAllLand()
    {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                land->SetBit(y, x, true);
    }

    void Block(uint32_t cellX, uint32_t cellY) { land->SetBit(cellY, cellX, false); }

    KSL::HierarchicalBitGrid64* land = nullptr;
};

TEST_F(TerrainSearchTest, LinesOfSightStopAtTheFirstBlockedCell)
{
    for (uint32_t y = 10; y < 40; ++y)
        Block(30, y);
    Block(10, 10);
    Named("a", "Soldier", Point(1000, 1000));
    Named("b", "Soldier", Point(2000, 1000));
    Named("c", "Soldier", Point(1000, 2200));
    ExpectCalls({
        {"HasLOS(point(1000, 1000), point(2000, 1000), 0)", "false, (1525, 1025)"},
        {"HasLOS(a, b), HasLOS(a, c)", "false, true"},
        // The object functions carry them too, so an object asks as a method.
        {"a:HasLOS(b), a:HasLOS(c)", "false, true"},
        {"g_CObjectFuncs.LinePassableOnWater(point(1000, 1000), point(1010, 1010))", "true"},
        {"g_CObjectFuncs.IsPassableOnWater(point(1000, 1000))", "false"},
        {"HasLOS(a, point(1400, 1000))", "true"},
        // Within one cell nothing is tested; a blocked start cell is reported itself.
        {"HasLOS(point(510, 510), point(540, 540), 0)", "true"},
        {"HasLOS(point(510, 510), point(800, 510), 0)", "false, (525, 525)"},
        // Off the terrain every cell blocks.
        {"HasLOS(point(100, 3000), point(100, 3300), 0)", "false, (125, 3225)"},
        // The lowest cell's corner lies below the range's bottom; its centre does not.
        {"HasLOS(point(-2147483648, -2147483648), point(0, 0), 0)", "false, (-2147483625, -2147483625)"},
        {"HasLOS(7)", "false"},
        {"LinePassableOnWater(point(1000, 1000), point(1010, 1010))", "true"},
        {"IsPassableOnWater(point(1000, 1000)), IsPassableOnWater(point(-60, 0))", "false, false"},
    });
}

TEST_F(TerrainSearchTest, StraightWalksAndOpenDirections)
{
    Named("a", "Soldier", Point(1000, 1600));
    Named("t", "Soldier", Point(1600, 1600));
    ExpectCalls({
        // In the open the walk reaches the point straight between them.
        {"a:CalculateLOS(t, 300)", "(1300, 1600)"},
        {"a:DetachFromMap()", ""},
        {"a:CalculateLOS(t, 300)", "false"},
    });
    // Walled in but for the east: only that direction has a long run.
    for (uint32_t y = 28; y <= 36; ++y)
        for (uint32_t x = 28; x <= 36; ++x)
            if (!(y == 32 && x >= 32) && !(y == 32 && x == 32))
                Block(x, y);
    ExpectCalls({
        {"t:FindPassableSpace(500, 90, 90, 0)", "(1875, 1625)"},
        {"t:FindPassableSpace(500, 0, 90, 0), t:FindPassableSpace(500, 361, 90, 0)", "false, false"},
        // A window of 2^31 - 1 goes round the circle millions of times: it weighs the east as well.
        {"t:FindPassableSpace(500, 90, 2147483647, 0)", "(1875, 1625)"},
        {"t:FindPassableSpace(500, 1, 2147483647, 0):x() > 1600", "true"},
    });
}

TEST_F(TerrainSearchTest, FreePlacesKeepClearOfVisibleBuildings)
{
    Named("tower", "Tower", Point(1600, 1600));
    OpenAllLand(); // the tower's own surfaces close the ground under it; here only the building counts
    ExpectCalls({
        {"FindPlace(point(1600, 1600), 0)", "(0, 0)"},
        // An invisible building is no obstacle: the first candidate of the first ring, 60 degrees on.
        {"FindPlace(point(1600, 1600), 100)", "(1650, 1686, 100)"},
        // A visible one is: the candidates of the ring whose circles still hold it are passed over,
        // (1500, 1600) too, which has it on its rim.
        {"tower:SetEnumFlags(const.efVisible)", ""},
        {"FindPlace(point(1600, 1600), 100)", "(1881, 1702, 100)"},
    });
}

} // namespace
