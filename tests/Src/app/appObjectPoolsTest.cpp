// The memory of the fixed-size object pools: where each pool starts inside its reservation.
#include "Src/app/appObjectPools.h"

#include <gtest/gtest.h>

#include <cstdint>

// Checks where a pool starts inside raw memory and what a reservation holds. The start lies 1 to
// 128 bytes past the given pointer, so an aligned pointer moves a whole 128: offset 128 gives 256,
// not 128.
TEST(ObjectPools, PoolStartsAtTheNextBoundaryAndSkipsAFullStepWhenAligned)
{
    alignas(128) static unsigned char memory[512];
    const struct {
        size_t offset, start;
    } cases[] = {{0, 128}, {1, 128}, {127, 128}, {128, 256}, {129, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(KGE::Game::PoolStart(memory + c.offset), memory + c.start) << "offset " << c.offset;
}

TEST(ObjectPools, ReservationHoldsEveryBlockAfterTheStart)
{
    const KGE::Game::PoolMemory pool = KGE::Game::ReservePool(3, 476, "test");
    ASSERT_NE(pool.block, nullptr);
    EXPECT_EQ(pool.count, 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.start) % 128, 0u);
    EXPECT_GT(pool.start, pool.block.get());
    EXPECT_LE(pool.start - pool.block.get(), 128);
    // A count of zero or below gives no block and a count of 0; -5 must not wrap to a huge
    // unsigned number.
    for (int count : {0, -5}) {
        const KGE::Game::PoolMemory empty = KGE::Game::ReservePool(count, 72, "test");
        EXPECT_EQ(empty.block, nullptr);
        EXPECT_EQ(empty.count, 0u);
    }
}
