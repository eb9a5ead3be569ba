// The debug passability texture: the colour rule over the map's bit grids, in its order of
// precedence, and the cells a changed rectangle rewrites.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trPassabilityTexture.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using G = KGE::Terrain;

class Passability : public ::testing::Test {
protected:
    // 33 x 33 points: 6400 units, 128 x 128 passability cells, all grids cleared.
    void SetUp() override
    {
        map.SetSize(33, 33);
        for (int grid = 0; grid < G::kGridCount; ++grid)
            if (KSL::HierarchicalBitGrid64* bits = map.GetGrid(grid))
                for (uint32_t y = 0; y < bits->Height(); ++y)
                    bits->SetRange(y, 0, bits->Width() - 1, false);
    }
    uint32_t Colour(std::initializer_list<int> grids)
    {
        SetUp();
        for (int grid : grids)
            map.GetGrid(grid)->SetBit(3, 5, true);
        return KR::PassabilityTexture::CellColour(map, 5, 3);
    }

    KGE::Terrain map;
};

TEST_F(Passability, EachCellIsColouredByTheFirstRuleItMeets)
{
    EXPECT_EQ(Colour({G::kLandPassable, G::kRoad, G::kWaterPassable}), 0xff00ff00u);
    EXPECT_EQ(Colour({G::kLandPassable, G::kWaterPassable}), 0xffffff00u);
    EXPECT_EQ(Colour({G::kLandPassable, G::kGate}), 0xffffff00u);
    EXPECT_EQ(Colour({G::kLandPassable}), 0x00000000u);
    EXPECT_EQ(Colour({G::kWaterPassable, G::kDeepWater}), 0xff0000ffu);
    EXPECT_EQ(Colour({G::kDeepWater}), 0xff8000a0u);
    EXPECT_EQ(Colour({G::kGate}), 0xff800060u);
    EXPECT_EQ(Colour({}), 0xffff0000u);
    EXPECT_EQ(Colour({G::kLandPassable, G::kForcedImpassable}), 0xffff00ffu);
    EXPECT_EQ(Colour({G::kForcedImpassable, G::kForcedPassable}), 0xff00ffffu) << "forced passable is applied last";
}

TEST_F(Passability, ARectangleRewritesTheCellsAroundIt)
{
    // One cell beyond on every side, the first column rounded down to even, clamped to the grid.
    EXPECT_EQ(KR::PassabilityTexture::CellRect(map, KSL::Box(KSL::Point(275, 120), KSL::Point(400, 300))),
              KSL::Box(KSL::Point(4, 1), KSL::Point(9, 7)));
    EXPECT_EQ(KR::PassabilityTexture::CellRect(map, KSL::Box(KSL::Point(0, 0), KSL::Point(6400, 6400))),
              KSL::Box(KSL::Point(0, 0), KSL::Point(128, 128)));
}

} // namespace
