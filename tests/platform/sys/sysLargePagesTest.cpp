#include "platform/sys/sysLargePages.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace plat;

// The memory starts on a large-page boundary and holds whole large pages, zeroed and writable to the
// last byte of the last one, also when fewer bytes were asked for.
TEST(LargePages, WholeZeroedPagesOnTheirBoundary)
{
    for (const size_t asked : {size_t(1), kLargePageBytes, kLargePageBytes + 1}) {
        SCOPED_TRACE(asked);
        auto* memory = static_cast<unsigned char*>(ReserveLargePages(asked));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kLargePageBytes, 0u);
        const size_t whole = (asked + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
        EXPECT_EQ(memory[0], 0);
        EXPECT_EQ(memory[whole - 1], 0);
        memory[0] = 1;
        memory[whole - 1] = 2;
        EXPECT_EQ(memory[0] + memory[whole - 1], 3);
    }
}

TEST(LargePages, NothingAndTooMuchGiveNull)
{
    EXPECT_EQ(ReserveLargePages(0), nullptr);
    EXPECT_EQ(ReserveLargePages(SIZE_MAX), nullptr);
    EXPECT_EQ(ReserveLargePages(SIZE_MAX - kLargePageBytes), nullptr);
}
