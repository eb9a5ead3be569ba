// Formation placement through the script machine, on the open realm of the path functions' tests.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfPlaceSample.h"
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

// The placement's length: exact while the squares fit 32 bits, then the root of the squares quartered
// into 32 bits, doubled back per quartering; worked by hand across the whole coordinate range.
TEST(PlacementLength, QuartersTheSquaresIntoThirtyTwoBitsAcrossTheWholeRange)
{
    constexpr int64_t kTwo31 = int64_t(1) << 31;
    struct Case {
        int64_t dx, dy, length;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{3, -4, 5}, Case{65535, 0, 65535},
                          // 65536^2 is 2^32: one quartering, root 32768, doubled.
                          Case{65536, 0, 65536}, Case{0, -kTwo31, kTwo31}, Case{0, kTwo31 + 300, kTwo31},
                          // (2^31 - 1400)^2 is below 2^62: quartered 15 times it is 2^32 - 5600 and a
                          // little, whose root 65535 is doubled 15 times.
                          Case{kTwo31 - 1400, 0, kTwo31 - 32768},
                          // Two components of 2^32 - 1, the farthest two coordinates lie apart: 2^65
                          // quartered 17 times is 2^31, whose root 46340 is doubled 17 times.
                          Case{(int64_t(1) << 32) - 1, -((int64_t(1) << 32) - 1), 46340 * (int64_t(1) << 17)}})
        EXPECT_EQ(KGE::PlacementLength(c.dx, c.dy), c.length) << c.dx << ", " << c.dy;
}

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
        // An offset the angle turns past the range is refused; one it turns to the range's end is not:
        // its slot lies straight ahead of the centre, and the unit goes that way as far as is reached.
        {"pf.PlaceSample(List(a, b), 0, {point(2147483647, 2147483647)}, point(0, 1000), point(1200, 2000), 45)",
         "false"},
        {"Placed(pf.PlaceSample3(List(a), 0, {point(2147483647, 0)}, point(0, 1000), point(1200, 2000), 90))",
         "(1200, 3030), nil, 100, nil, nil"},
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
    // A centre at y = 1024 - 2^31: c is 2^31 - 24 away, measured
    // 2^31 - 32768, and d 2^31 + 276, measured 2^31; the walks compare as 99 and 100.
    ExpectCalls({{"Placed(pf.PlaceSample3(List(c, d), 0, pair, point(0, 1000), point(1100, -2147482624), 0))",
                  "(1100, 1000, 100), (1100, 1300, 100), 99, 100, nil"}});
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
