/*
 * Checks a grid of bits placed in a coordinate space: writing and reading cells, the box around
 * the set ones, and the search for the farthest set cell along a line. Set and Get take
 * coordinates in that space, while GetSetBounds answers in cells counted from the grid's origin.
 * Boxes exclude their max edge, so a lone cell (3, 2) reaches to (4, 3).
 */
#include <gtest/gtest.h>

#include <random>

#include "KSL/math/crBitGrid.h"
#include "MathPrinters.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

} // namespace

TEST(BitGrid, LayoutAndBounds)
{
    // The expected strides fit width / 8 + 1: 16 gives 3 and 10 gives 2.
    EXPECT_EQ(BitGrid::BitGridSized(16, 2, 0, false).Stride(), 3);
    EXPECT_EQ(BitGrid::BitGridSized(10, 2, 0, false).Stride(), 2);
    BitGrid g(-5, -5, NH, 10, 10, 1, true);
    EXPECT_TRUE(g.Set(-5, -5, true));
    EXPECT_TRUE(g.Get(-5, -5));
    // A clear cell inside reads false even though this grid answers true outside.
    EXPECT_FALSE(g.Get(-4, -5));
    EXPECT_FALSE(g.Set(5, 0, true)); // reduces to x = 10: outside
    EXPECT_TRUE(g.Get(100, 100));    // outside answers `outside`
    EXPECT_TRUE(g.Set(4, 4));
    EXPECT_TRUE(g.Get(4, 4));
    // Set returns whether the cell lies in the grid, not the value written.
    EXPECT_TRUE(g.Set(4, 4, false));
    EXPECT_FALSE(g.Get(4, 4));
    EXPECT_EQ(g.GetBounds(), Box(Point(-5, -5, NH), Point(5, 5, NH)));
    BitGrid none(0, 0, 0, 0, 5, 0, false);
    EXPECT_FALSE(none.Set(0, 0));
    EXPECT_FALSE(none.Get(0, 0));
    // A grid at the far edge of the coordinates: a cell at the other edge is 2^32 - 8 cells away,
    // not cell 8 of the grid.
    BitGrid far(INT32_MAX - 7, 0, NH, 16, 1, 1, false);
    EXPECT_FALSE(far.Set(INT32_MIN, 0, true));
    EXPECT_TRUE(far.Set(INT32_MAX, 0, true));
    EXPECT_EQ(far.GetSetBounds(), Box(Point(7, 0, NH), Point(8, 1, NH)));
}

TEST(BitGrid, SetBounds)
{
    BitGrid g = BitGrid::BitGridSized(10, 10, 0, false);
    EXPECT_EQ(g.GetSetBounds(), Box());
    g.Set(3, 2);
    EXPECT_EQ(g.GetSetBounds(), Box(Point(3, 2, NH), Point(4, 3, NH)));
    g.Set(3, 2, false);
    g.Set(9, 9);
    // Clearing (3, 2) must take it out of the box again, so the bounds can shrink as well as grow.
    EXPECT_EQ(g.GetSetBounds(), Box(Point(9, 9, NH), Point(10, 10, NH)));
    g.Set(0, 0);
    EXPECT_EQ(g.GetSetBounds(), Box(Point(0, 0, NH), Point(10, 10, NH)));
    BitGrid shifted(100, 100, NH, 20, 5, 0, false);
    shifted.Set(115, 103);
    shifted.Set(108, 101);
    // The max x is 115 - 100 + 1 = 16.
    EXPECT_EQ(shifted.GetSetBounds(), Box(Point(8, 1, NH), Point(16, 4, NH))); // relative to the grid
}

TEST(BitGrid, SetBoundsMatchAScanOverRandomCells)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        int32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
        BitGrid g = BitGrid::BitGridSized(w, h, 0, false);
        Box expected;
        // A round may set no cell at all; both sides are then the empty Box.
        for (int i = 0, n = rng() % 6; i < n; ++i) {
            int32_t x = rng() % w, y = rng() % h;
            g.Set(x, y);
            expected.AddPoint(Point(x, y, NH));
        }
        ASSERT_EQ(g.GetSetBounds(), expected);
    }
}

TEST(BitGrid, FarthestSetPoint)
{
    BitGrid mask = BitGrid::BitGridSized(20, 20, 0, false);
    mask.Set(5, 0);
    // The expected points fit 50 units to a cell, so cell 5 lies at 250.
    EXPECT_EQ(BitGrid::FindFarthestSetPoint(Point(0, 0), Point(500, 0), mask), Point(250, 0, NH));
    BitGrid empty = BitGrid::BitGridSized(20, 20, 0, false);
    // With nothing set, the start comes back, height included.
    EXPECT_EQ(BitGrid::FindFarthestSetPoint(Point(0, 0, 7), Point(500, 0, 9), empty), Point(0, 0, 7));
    mask.Set(10, 0);
    EXPECT_EQ(BitGrid::FindFarthestSetPoint(Point(0, 0), Point(500, 0), mask), Point(500, 0, NH));
    BitGrid open = BitGrid::BitGridSized(2, 2, 0, true);
    // The line ends beyond this 2 by 2 grid, where cells count as set, so the end itself is
    // returned.
    EXPECT_EQ(BitGrid::FindFarthestSetPoint(Point(0, 0, 0), Point(500, 0, 10), open), Point(500, 0, 10));
}
