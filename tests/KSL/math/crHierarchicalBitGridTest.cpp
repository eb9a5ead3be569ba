#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "KSL/math/crHierarchicalBitGrid.h"

using namespace KSL;

namespace {

uint32_t RotateRight(uint32_t v)
{
    return v >> 1 | v << 31;
}

template <class Grid>
const uint32_t* BlockWords(const Grid& g, uint32_t index)
{
    return reinterpret_cast<const uint32_t*>(g.BlockEntry(index));
}

} // namespace

TEST(HierarchicalBitGrid, UniformBlocksExpandOnChangeAndCompactBack)
{
    HierarchicalBitGrid64 g(128, 128, true);
    EXPECT_EQ(g.BlocksPerRow(), 2u);
    EXPECT_EQ(g.BlockRows(), 2u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(g.BlockEntry(i), 1u);
    EXPECT_TRUE(g.Get(127, 127));
    g.SetBit(5, 70, true); // already set: nothing expands
    EXPECT_EQ(g.BlockEntry(1), 1u);
    g.SetBit(5, 70, false);
    ASSERT_GT(g.BlockEntry(1), 1u);
    const uint32_t* words = BlockWords(g, 1);
    EXPECT_EQ(words[10], ~(1u << 6));
    EXPECT_EQ(words[11], 0xFFFFFFFFu);
    EXPECT_FALSE(g.Get(5, 70));
    EXPECT_TRUE(g.Get(5, 71));
    g.SetBit(5, 70, true);
    g.CompactBlock(1);
    EXPECT_EQ(g.BlockEntry(1), 1u);
}

TEST(HierarchicalBitGrid, CompactKeepsMixedArrays)
{
    HierarchicalBitGrid64 g(64, 64, false);
    uint32_t* words = g.GetBlockForWrite(0, 0);
    ASSERT_NE(words, nullptr);
    for (uint32_t i = 0; i < HierarchicalBitGrid64::kWordsPerBlock; ++i)
        words[i] = 0x0000FFFFu;
    g.CompactBlock(0);
    EXPECT_GT(g.BlockEntry(0), 1u);
    EXPECT_TRUE(g.Get(0, 15));
    EXPECT_FALSE(g.Get(0, 16));
    EXPECT_TRUE(g.Get(63, 47)); // second word of the row: bits 32..47 set
    g.SetBit(0, 0, false);
    for (uint32_t i = 0; i < HierarchicalBitGrid64::kWordsPerBlock; ++i)
        words[i] = 0;
    g.CompactAll();
    EXPECT_EQ(g.BlockEntry(0), 0u);
}

TEST(HierarchicalBitGrid, SetRangeWritesWholeRowWords)
{
    HierarchicalBitGrid32 g(32, 96);
    g.SetRange(0, 30, 65, true);
    EXPECT_EQ(BlockWords(g, 0)[0], 0xC0000000u);
    EXPECT_EQ(BlockWords(g, 1)[0], 0xFFFFFFFFu);
    EXPECT_EQ(BlockWords(g, 2)[0], 0x00000003u);
    EXPECT_EQ(BlockWords(g, 1)[1], 0u);
    g.SetRange(0, 31, 32, false);
    EXPECT_EQ(BlockWords(g, 0)[0], 0x40000000u);
    EXPECT_EQ(BlockWords(g, 1)[0], 0xFFFFFFFEu);

    HierarchicalBitGrid32 h(32, 64);
    h.SetRange(3, 0, 63, false);
    EXPECT_EQ(h.BlockEntry(0), 0u); // uniform with the written value: no expansion
    EXPECT_EQ(h.BlockEntry(1), 0u);
}

TEST(HierarchicalBitGrid, SetRangeMatchesCellByCellWrites)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        HierarchicalBitGrid32 g(64, 128);
        std::vector<bool> expected(128, false);
        for (int op = 0; op < 6; ++op) {
            uint32_t a = rng() % 128, b = rng() % 128;
            if (a > b)
                std::swap(a, b);
            bool value = rng() % 2;
            g.SetRange(33, a, b, value);
            for (uint32_t x = a; x <= b; ++x)
                expected[x] = value;
        }
        for (uint32_t x = 0; x < 128; ++x)
            ASSERT_EQ(g.Get(33, x), expected[x]) << x;
        for (uint32_t x = 0; x < 128; ++x)
            ASSERT_FALSE(g.Get(32, x));
    }
}

TEST(HierarchicalBitGrid, Hash)
{
    HierarchicalBitGrid32 none;
    EXPECT_EQ(none.Hash(), 0x6f3e125du);
    HierarchicalBitGrid32 one(32, 32);
    EXPECT_EQ(one.Hash(), RotateRight(0x6f3e125du) ^ 0x12345678u);
    HierarchicalBitGrid32 set(32, 32);
    set.SetRange(0, 0, 31, true);
    uint32_t h = RotateRight(0x6f3e125du);
    h = RotateRight(h) ^ 0xFFFFFFFFu;
    for (int i = 1; i < 32; ++i)
        h = RotateRight(h);
    EXPECT_EQ(set.Hash(), h);
    set.CompactBlock(0); // not uniform (only row 0): stays an array
    EXPECT_EQ(set.Hash(), h);
}

TEST(HierarchicalBitGrid, AssignAndOr)
{
    HierarchicalBitGrid64 water(128, 128, false);
    water.SetBit(1, 1, true);
    HierarchicalBitGrid64 forced(128, 128, false);
    forced.SetBit(100, 100, true);
    forced.GetBlockForWrite(0, 64);
    std::fill_n(forced.GetBlockForWrite(0, 64), HierarchicalBitGrid64::kWordsPerBlock, 0xFFFFFFFFu);

    HierarchicalBitGrid64 mask;
    mask.Assign(water);
    EXPECT_EQ(mask.Width(), 128u);
    EXPECT_TRUE(mask.Get(1, 1));
    EXPECT_NE(mask.BlockEntry(0), water.BlockEntry(0)); // a deep copy
    mask.OrWith(forced);
    EXPECT_TRUE(mask.Get(1, 1));
    EXPECT_TRUE(mask.Get(100, 100));
    EXPECT_EQ(mask.BlockEntry(1), 1u); // the all-set array compacts
    EXPECT_FALSE(mask.Get(2, 2));

    HierarchicalBitGrid64 narrow(128, 64, true);
    uint32_t before = mask.Hash();
    mask.OrWith(narrow);
    EXPECT_EQ(mask.Hash(), before);
    mask.Free();
    EXPECT_EQ(mask.Width(), 0u);
    EXPECT_EQ(mask.Hash(), 0x6f3e125du);
}
