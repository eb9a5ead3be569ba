// Formation placement through the script machine, on the open realm of the path functions' tests.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "GridFixture.h"

namespace {

using KSL::Point;

class PlaceSampleTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        KGE::RegisterPathLua(L);
        lua_settop(L, 0);
        KGE::GetRealmPathfinding(realm)->Settings() = pftest::OpenSettings();
        Run(R"(
          pair = {point(-100, 0), point(100, 0)}
          function List(...) return setmetatable({...}, {__index = {userdatatype__ = "objlist"}}) end
          function Placed(t, p, extra) return t[1], t[2], p and p[1], p and p[2], extra end
        )");
    }
};

TEST_F(PlaceSampleTest, TheTurnThatShortensTheWalkWins)
{
    // Standing the wrong way round: the formation turned by 180 degrees needs no walk at all.
    Named("a", "Soldier", Point(1300, 2000));
    Named("b", "Soldier", Point(1100, 2000));
    ExpectCalls({
        {"Placed(pf.PlaceSample(List(a, b), 0, pair, point(0, 1000), point(1200, 2000), 0))",
         "(1300, 2000), (1100, 2000), 100, 100, 1"},
        {"Placed(pf.PlaceSample2(List(a, b), 0, pair, point(0, 1000), point(1200, 2000), 0))",
         "(1300, 2000), (1100, 2000), 100, 100, 1"},
        // Without turning each walks 200: both at the average.
        {"Placed(pf.PlaceSample3(List(a, b), 0, pair, point(0, 1000), point(1200, 2000), 0))",
         "(1100, 2000), (1300, 2000), 100, 100, nil"},
        // Offsets turn with the angle.
        {"Placed(pf.PlaceSample3(List(a, b), 0, pair, point(0, 1000), point(1200, 2000), 90))",
         "(1200, 1900), (1200, 2100), 100, 100, nil"},
        {"select('#', pf.PlaceSample(List(), 0, pair, point(0, 1000), point(1200, 2000), 0))", "0"},
        {"pf.PlaceSample(List(a, b), 0, pair, point(0, 1000))", "false"},
    });
}

TEST_F(PlaceSampleTest, PercentagesCompareTheWalksAndUnreachableSlotsKeepTheUnitsInPlace)
{
    Named("a", "Soldier", Point(1100, 2600));
    Named("b", "Soldier", Point(1100, 2000));
    ExpectCalls({{"Placed(pf.PlaceSample3(List(a, b), 0, pair, point(0, 1000), point(1200, 2000), 0))",
                  "(1100, 2000), (1300, 2000), 150, 50, nil"}});
    // A centre on a blocked cell reaches nothing: the units stay, measured against the centre.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 18; x < 26; ++x)
            realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->SetBit(y, x, false);
    Named("c", "Soldier", Point(1100, 1000));
    Named("d", "Soldier", Point(1100, 1300));
    ExpectCalls({{"Placed(pf.PlaceSample3(List(c, d), 0, pair, point(0, 1000), point(1100, 1000), 0))",
                  "(1100, 1000, 100), (1100, 1300, 100), 100, 150, nil"}});
}

TEST_F(PlaceSampleTest, ThePreviewPlacesTheUnitsOfAGroupObject)
{
    Named("a", "Soldier", Point(500, 500));
    Named("b", "Soldier", Point(600, 500));
    Named("g", "Scripted", Point(700, 500));
    ExpectCalls({{"pf.PlaceSamplePreview(g, pair, point(0, 1000), point(1200, 2000), 0)", ""}});
    Run("g.units = {a, b}");
    ExpectCalls({
        {"Placed(pf.PlaceSamplePreview(g, pair, point(0, 1000), point(1200, 2000), 0))",
         "(1100, 2000), (1300, 2000), nil, nil, nil"},
    });
    Run("g.units = {a, 5}");
    ExpectCalls({{"pf.PlaceSamplePreview(g, pair, point(0, 1000), point(1200, 2000), 0)", "false"}});
}

} // namespace
