// The grid search's map of free cells: it answers as the cell test does on the grid and never off
// it, a reached cell keeps the step it was reached by, and the next search sees every cell free
// again as the terrain stands then, without a clearing pass.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridCellTest.h"
#include "KGE/pf/grid/pfGridSearchCells.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace {

// 128 x 128 cells of terrain, a quarter blocked and a third on the road; the searches run over the
// first 100 x 90 of them, so that the map's last blocks lie partly past its edge.
TEST(GridSearchCells, AnswersAsTheCellTestOnTheGridAndStartsEachSearchFree)
{
    pftest::Grid grid({}, 33);
    ASSERT_EQ(grid.terrain.PassCellsAcross(), 128);
    // Cells on the blocks' edges and inside them, which the search reaches.
    const KGE::PFCell reached[] = {{63, 10}, {64, 10}, {0, 0}, {99, 89}, {40, 63}, {40, 64}, {70, 30}};
    std::mt19937 rng(11);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            grid.Block(x, y, rng() % 4 == 0);
            grid.terrain.GetGrid(KGE::Terrain::kRoad)->SetBit(uint32_t(y), uint32_t(x), rng() % 3 == 0);
        }
    for (const KGE::PFCell& c : reached)
        grid.Block(c.x, c.y, false);
    grid.settings.classes[0].terrain = 3;
    KGE::UpdateCostTable(grid.settings, 0, &grid.terrain);
    KGE::GridCellTest test(grid.settings);
    KGE::GridSearchCells cells;
    constexpr int32_t kAcross = 100, kDown = 90;
    const auto onGrid = [](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < kAcross && y < kDown; };
    const auto freeAsTested = [&](int32_t x, int32_t y) { return onGrid(x, y) && test.Passable(x, y); };

    // Every free cell as the cell test sees it, and each cell's neighbours; off the grid none.
    auto expectFreeAsTested = [&](const char* when) {
        for (int32_t y = 0; y < kDown; ++y)
            for (int32_t x = 0; x < kAcross; ++x) {
                cells.Load(x, y);
                cells.LoadAround(x, y);
            }
        for (int32_t y = -1; y <= kDown; ++y)
            for (int32_t x = -1; x <= kAcross; ++x) {
                ASSERT_EQ(cells.Free(x, y), freeAsTested(x, y)) << when << ": cell " << x << ", " << y;
                if (!onGrid(x, y))
                    continue;
                EXPECT_EQ(cells.Road(x, y), test.Cost(x, y) == test.RoadCost()) << when << ": cell " << x << ", " << y;
                uint32_t neighbours = 0;
                for (int32_t d = 0; d < 4; ++d)
                    neighbours |= uint32_t(freeAsTested(x + KGE::GridSearchCells::kSteps[d][0],
                                                        y + KGE::GridSearchCells::kSteps[d][1]))
                                  << d;
                ASSERT_EQ(cells.FreeNeighbours(x, y), neighbours) << when << ": around " << x << ", " << y;
            }
    };

    cells.Restart(test, kAcross, kDown);
    expectFreeAsTested("first search");
    // Reached cells keep their steps and are free no more; the cells beside them are untouched.
    for (size_t k = 0; k < std::size(reached); ++k)
        cells.Reach(reached[k].x, reached[k].y, int32_t(k % 4));
    for (int32_t y = 0; y < kDown; ++y)
        for (int32_t x = 0; x < kAcross; ++x) {
            const auto* hit = std::find(std::begin(reached), std::end(reached), KGE::PFCell{x, y});
            ASSERT_EQ(cells.Free(x, y), hit == std::end(reached) && freeAsTested(x, y)) << x << ", " << y;
            if (hit != std::end(reached))
                EXPECT_EQ(cells.StepTo(x, y), int32_t(hit - reached) % 4) << x << ", " << y;
        }

    // The next search, after the terrain changed, reads it anew: the reached cells are free again.
    for (int32_t x = 0; x < 128; ++x)
        grid.Block(x, 64, x % 2 == 0);
    test.Restart(grid.settings);
    cells.Restart(test, kAcross, kDown);
    expectFreeAsTested("next search");
}

} // namespace
