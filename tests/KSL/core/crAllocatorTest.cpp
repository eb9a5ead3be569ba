/*
 * Tests the process-wide allocator through MemAlloc and MemFree, through global new and delete,
 * and through the counters that the helper below reaches by a downcast. The counters belong to the
 * whole process and are not reset here, so the tests compare differences and bounds, not fixed
 * totals. The last test closes the leak window and opens it again, which leaves it open for
 * whatever runs next.
 */
#include "KSL/core/crAllocator.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

using namespace KSL;

namespace {
// The cast is to a reference, so an allocator of another type throws std::bad_cast instead of
// yielding a null pointer.
CStdAllocator& Std()
{
    return dynamic_cast<CStdAllocator&>(*GetStdAllocator());
}
} // namespace

TEST(Allocator, ExistsBeforeMainAndIsTheStandardOne)
{
    ASSERT_NE(g_pAllocator, nullptr);
    EXPECT_EQ(g_pAllocator, GetStdAllocator());
    EXPECT_EQ(GetStdAllocator(), GetStdAllocator());
    // The window opened by the first allocation of the process, before any test code ran.
    EXPECT_LT(Std().GetLeakWindowBegin(), 16u);
}

TEST(Allocator, CountsEveryAllocationPathStandardContainersIncluded)
{
    const uint64_t before = Std().GetAllocationCount();
    void* raw = MemAlloc(10);
    int* single = new int(5);
    std::vector<int> vector(100);
    // A hundred characters do not fit inside the string object, so the text needs heap storage of
    // its own.
    std::map<int, std::string> map{{1, std::string(100, 'x')}};
    const uint64_t after = Std().GetAllocationCount();
    EXPECT_GE(after - before, 5u); // raw, single, vector storage, map node, string storage
    delete single;
    MemFree(raw);
}

TEST(Allocator, NullAndFailureCases)
{
    MemFree(nullptr);
    operator delete(nullptr);

    char* block = static_cast<char*>(MemAlloc(32));
    ASSERT_NE(block, nullptr);
    MemFreeAndNull(block);
    EXPECT_EQ(block, nullptr);

    // 2^62 bytes exceed what a process can map, so each request below fails without using up
    // memory.
    const size_t impossible = size_t(1) << 62;
    EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(MemAlloc(impossible), nullptr);
}

TEST(Allocator, StandardAllocatorKeepsNoBlockData)
{
    void* block = MemAlloc(64);
    EXPECT_EQ(g_pAllocator->GetAllocatedSize(), 0u);
    EXPECT_TRUE(g_pAllocator->CheckBlock(block));
    EXPECT_TRUE(g_pAllocator->CheckHeap());
    MemFree(block);
}

TEST(Allocator, LeakWindowClosesAtTheCurrentCount)
{
    Std().EndLeakWindow();
    const uint64_t end = Std().GetLeakWindowEnd();
    EXPECT_EQ(end, Std().GetAllocationCount());
    Std().BeginLeakWindow();
    EXPECT_EQ(Std().GetLeakWindowEnd(), UINT64_MAX);
}
