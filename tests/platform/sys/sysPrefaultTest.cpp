#include "platform/sys/sysPrefault.h"

#include "support/ResidentPages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>

using plat::PrefaultPages;
using testsupport::UntouchedPages;

// Every page the range touches is backed, from the page it starts in to the one it ends in, and
// nothing beyond; a byte written before is still there.
TEST(Prefault, BacksThePagesTheRangeTouchesAndKeepsTheirBytes)
{
    UntouchedPages memory(8);
    ASSERT_NE(memory.Start(), nullptr);
    const size_t page = memory.PageBytes();
    unsigned char* written = memory.Start() + 2 * page + 100;
    *written = 0x5A;
    EXPECT_EQ(memory.Resident(), "00100000");
    EXPECT_TRUE(PrefaultPages(written, 2 * page));
    EXPECT_EQ(memory.Resident(), "00111000");
    EXPECT_EQ(*written, 0x5A);
    EXPECT_TRUE(PrefaultPages(memory.Start() + 7 * page + page - 1, 1));
    EXPECT_EQ(memory.Resident(), "00111001");
}

TEST(Prefault, NothingIsDoneAndWhatCannotBeWrittenIsRefused)
{
    EXPECT_TRUE(PrefaultPages(nullptr, 0));
    EXPECT_FALSE(PrefaultPages(reinterpret_cast<void*>(UINTPTR_MAX - 10), 100));

    UntouchedPages memory(4);
    ASSERT_NE(memory.Start(), nullptr);
    ASSERT_EQ(mprotect(memory.Start(), memory.Bytes(), PROT_READ), 0);
    EXPECT_FALSE(PrefaultPages(memory.Start(), memory.Bytes()));
    EXPECT_EQ(memory.Resident(), "0000");
}
