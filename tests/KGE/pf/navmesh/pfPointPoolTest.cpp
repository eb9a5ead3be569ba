#include <algorithm>

#include "NavMeshFixture.h"

using KGE::g_PointPool;
using KGE::PointPool;

using PointPoolTest = NavMeshTest;

TEST_F(PointPoolTest, WeldsWithinThreeUnitsIn3D)
{
    int32_t origin = P(0, 0, 0);
    EXPECT_EQ(P(1, 1, 1), origin);    // squared distance 3
    EXPECT_EQ(P(0, 0, 2.9f), origin); // only z differs
    EXPECT_NE(P(2, 2, 2), origin);    // squared distance 12
    EXPECT_NE(P(3, 0, 0), origin);    // exactly 3 units: not closer than the weld distance
    EXPECT_EQ(g_PointPool.Count(), 3);
}

TEST_F(PointPoolTest, CellsTruncateTowardZeroAndWindowsSpanTwoCells)
{
    EXPECT_EQ(PointPool::CellOf(-9.5), 0);
    EXPECT_EQ(PointPool::CellOf(9.5), 0);
    EXPECT_EQ(PointPool::CellOf(9.9), 0);
    EXPECT_EQ(PointPool::CellOf(10.0), 1);
    EXPECT_EQ(PointPool::CellOf(-10.5), -1);
    // 10.0 and 9.9 sit in different cells but still weld.
    int32_t a = P(10.0f, 0);
    EXPECT_EQ(P(9.9f, 0), a);
    EXPECT_GE(PointPool::HashCell(-5, 123456), 0);
    EXPECT_LT(PointPool::HashCell(-5, 123456), PointPool::kBucketCount);
}

TEST_F(PointPoolTest, FirstFoundWinsNotNearest)
{
    // Both stored points lie within 3 of (10.2, 0); the lower x cell is searched first even though
    // the other point is nearer.
    int32_t low = P(8, 0);
    int32_t high = P(12, 0);
    ASSERT_NE(low, high);
    EXPECT_EQ(P(10.2f, 0), low);
    // Within a bucket the newest point comes first.
    int32_t newer = g_PointPool.AppendToBucket({9.0f, 2.5f, 0}, PointPool::HashCell(0, 0));
    EXPECT_EQ(P(10.2f, 0), newer);
}

TEST_F(PointPoolTest, CollectNear2DListsEveryPointWithinRangeAndEmptiesFirst)
{
    std::vector<int32_t> near{42};
    g_PointPool.CollectNear2D(near, 0, 0);
    EXPECT_TRUE(near.empty());
    int32_t a = P(1, 0, 0), b = P(1, 0, 500), c = P(-2.5f, 0), far = P(4, 0);
    (void)far;
    g_PointPool.CollectNear2D(near, 0, 0);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, (std::vector<int32_t>{a, b, c}));
}

TEST_F(PointPoolTest, FindInBucketReportsMiss)
{
    P(0, 0);
    int32_t index = 7;
    EXPECT_FALSE(g_PointPool.FindInBucket(PointPool::HashCell(3, 3), {0, 0, 0}, index));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(g_PointPool.FindInBucket(PointPool::HashCell(0, 0), {0.5f, 0, 0}, index));
    EXPECT_EQ(index, 0);
}

TEST_F(PointPoolTest, GrowsPastTheOldMillionPointTable)
{
    // Points 4 units apart never weld; the link table grows with them.
    const int32_t count = 1000100;
    for (int32_t i = 0; i < count; ++i)
        g_PointPool.AppendToBucket({static_cast<float>(i % 1000) * 4, static_cast<float>(i / 1000) * 4, 0},
                                   PointPool::HashCell(i % 1000 * 4 / 10, i / 1000 * 4 / 10));
    EXPECT_EQ(g_PointPool.Count(), count);
    EXPECT_EQ(P(4.0f * 99, 4.0f * 1000), count - 1);
    EXPECT_EQ(P(1e6f, 1e6f), count);
}
