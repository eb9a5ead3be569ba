// Ramps on small float grids: climbs along slope directions, ramps grown from seeds, and the lines
// picked for cutting them.
#include "EDIT/mapgen/edRampGeneration.h"
#include "KGE/map/grids/geFloatGrid.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Grid = std::unique_ptr<KGE::FloatGrid>;

Grid Filled(int32_t side, float value)
{
    Grid grid(KGE::FloatGrid::Create(side));
    std::fill_n(grid->data, grid->count, value);
    return grid;
}

float At(const Grid& g, int32_t x, int32_t y)
{
    return g->data[x + g->side * y];
}

void Set(const Grid& g, int32_t x, int32_t y, float v)
{
    g->data[x + g->side * y] = v;
}

TEST(RampGeneration, AClimbFollowsTheDirectionUntilTheGroundFallsAndIsScaled)
{
    const Grid directions = Filled(8, -1.0f), heights = Filled(8, 0.0f);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 8; ++x)
            Set(heights, x, y, float(y)); // rising along the rows, falling at the last one
    Set(directions, 3, 4, 0.0f);
    Set(directions, 3, 6, 0.0f);
    const Grid ramps(KGE::CalculateRamps(*directions, *heights));
    EXPECT_FLOAT_EQ(At(ramps, 3, 4), 1.0f);        // climbs to 6 ahead: the most of any cell
    EXPECT_FLOAT_EQ(At(ramps, 3, 6), 5.0f / 6.0f); // nothing ahead, 5 behind
    EXPECT_FLOAT_EQ(At(ramps, 0, 0), 0.0f);
}

TEST(RampGeneration, RampsGrowFromSeedsInsideTheMaskOnly)
{
    const Grid heights = Filled(8, 10.0f), seeds = Filled(8, 0.0f), mask = Filled(8, 1.0f);
    const Grid copy(KGE::GenerateRamp(*heights, *seeds, *mask, 10, 1, 2, 1));
    EXPECT_TRUE(std::equal(copy->data, copy->data + copy->count, heights->data)); // no seed

    Set(heights, 0, 0, 0.0f);
    Set(seeds, 0, 0, 1.0f);
    for (int32_t y = 0; y < 8; ++y)
        Set(mask, 7, y, 0.0f);
    const Grid ramp(KGE::GenerateRamp(*heights, *seeds, *mask, 10, 1, 2, 1));
    EXPECT_FLOAT_EQ(At(ramp, 0, 1), 2.0f); // the seed's height plus the largest step
    EXPECT_LT(At(ramp, 3, 3), 10.0f);
    EXPECT_GT(At(ramp, 3, 3), At(ramp, 1, 1));
    EXPECT_FLOAT_EQ(At(ramp, 7, 3), 10.0f); // outside the mask
}

TEST(RampGeneration, ALineTakesTheConnectedCellsOfItsDirectionAndClosesItsSurroundings)
{
    const Grid candidates = Filled(8, 0.0f), directions = Filled(8, -1.0f);
    for (int32_t x = 1; x <= 5; ++x) {
        Set(candidates, x, 2, float(x == 3 ? 9 : 1));
        Set(directions, x, 2, 45.0f);
        Set(candidates, x, 5, 5.0f);
        Set(directions, x, 5, 200.0f);
    }
    const Grid none(KGE::CutRampLines(*candidates, *directions, 0, 30));
    EXPECT_TRUE(std::all_of(none->data, none->data + none->count, [](float v) { return v == 0.0f; }));
    const Grid lines(KGE::CutRampLines(*candidates, *directions, 100, 30));
    for (int32_t x = 1; x <= 5; ++x) {
        EXPECT_FLOAT_EQ(At(lines, x, 2), 1.0f);
        EXPECT_FLOAT_EQ(At(lines, x, 5), 0.0f); // within the first line's reach: never started
    }
}

} // namespace
