// The cell tests of the search and its smoothing: a walk that keeps the block it is in, and a run of
// a line's cells read at once, answer as the tests do cell by cell.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridCellTest.h"
#include "KGE/pf/grid/pfGridSmoothing.h"

#include <random>

namespace {

// 128 x 128 cells, four blocks of 64, a quarter blocked and a third on the road, where a step costs
// 1 against 3 off it. Walks and runs cross the blocks' edges and reach off the grid, for the road's
// cost, the terrain's and one of neither.
TEST(GridCellTest, WalksAndRunsAnswerAsTheCellTestsDoAcrossBlocksAndOffTheGrid)
{
    pftest::Grid grid({}, 33);
    ASSERT_EQ(grid.terrain.PassCellsAcross(), 128);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            grid.Block(x, y, rng() % 4 == 0);
            grid.terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), rng() % 3 == 0);
        }
    grid.settings.classes[0].terrain = 3;
    KGE::UpdateCostTable(grid.settings, 0, &grid.terrain);
    const KGE::GridCellTest test(grid.settings);
    size_t cells = 0;
    for (const int32_t cost : {1, 3, 7})
        for (int i = 0; i < 300; ++i) {
            const KGE::PFCell from{int32_t(rng() % 148) - 10, int32_t(rng() % 148) - 10};
            const KGE::PFCell to{int32_t(rng() % 148) - 10, int32_t(rng() % 148) - 10};
            KGE::GridCellTest::Walk walk(test, cost);
            const int32_t steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
            for (int32_t k = 0; k <= steps; ++k, ++cells) {
                const KGE::PFCell cell = KGE::StepAlongLine(from, to, k);
                ASSERT_EQ(walk.Good(cell.x, cell.y), test.Good(cell.x, cell.y, cost))
                    << "cell " << cell.x << ", " << cell.y << " cost " << cost;
            }
        }
    EXPECT_GT(cells, 30000u);
    for (const int32_t cost : {1, 3, 7})
        for (int i = 0; i < 2000; ++i) {
            const int32_t x0 = int32_t(rng() % 200) - 70, y = int32_t(rng() % 140) - 6;
            const int32_t count = i < 20 ? 64 : 1 + int32_t(rng() % 64);
            const uint64_t bits = test.GoodBits(x0, y, count, cost);
            for (int32_t k = 0; k < 64; ++k)
                ASSERT_EQ(bits >> k & 1u, k < count && test.Good(x0 + k, y, cost))
                    << "cell " << x0 + k << ", " << y << " of a run of " << count << " from " << x0;
        }
}

} // namespace
