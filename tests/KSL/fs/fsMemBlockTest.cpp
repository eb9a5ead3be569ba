/*
 * Pins down the IBlock rules for blocks held in memory: one that allocates its own storage, one
 * laid over a caller's array of fixed length, and one over a large caller buffer whose logical
 * size can change. Growing is always a separate SetSize call; the allocating block refuses a write
 * past its size. The BlockMove tests use that same block to check copying inside it. Error texts
 * are read through fstest::LastError straight after the call that failed.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsMemBlock.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KSL;

TEST(MemBlock, GrowsByGranularityAndKeepsBytes)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 256);
    auto* mem = static_cast<CMemBlock*>(block.Get());
    EXPECT_EQ(block->GetSize(), 0u);
    EXPECT_EQ(block->GetMemory(), nullptr);
    // Reading nothing from an empty block is allowed, even with a null buffer.
    EXPECT_EQ(block->Read(0, nullptr, 0), nullptr);

    struct Step {
        uint32_t size, capacity;
    };
    // Capacity rises in steps of 256 and stays when the size shrinks: 257 needs 512, and 100 keeps
    // it. Size 0 gives the storage up, so 10 starts again at 256.
    for (const Step& step : {Step{1, 256}, Step{256, 256}, Step{257, 512}, Step{100, 512}, Step{0, 0}, Step{10, 256}}) {
        ASSERT_EQ(block->SetSize(step.size), nullptr);
        EXPECT_EQ(block->GetSize(), step.size);
        EXPECT_EQ(mem->GetCapacity(), step.capacity) << "size " << step.size;
        if (step.size == 1) {
            ASSERT_EQ(block->Write(0, "x", 1), nullptr);
        }
        // This step takes the capacity from 256 to 512, so the byte written at size 1 survives
        // only if growth carries the old contents over.
        if (step.size == 257) {
            EXPECT_EQ(static_cast<char*>(block->GetMemory())[0], 'x');
        }
    }
}

TEST(MemBlock, GranularityBecomesAPowerOfTwo)
{
    struct Case {
        uint32_t granularity, capacity;
    };
    // A granularity of 300 becomes 512, so 700 bytes take two steps, 1024. Both 0 and 1 act as
    // steps of one byte and give exactly 700.
    for (const Case& c : {Case{0, 700}, Case{1, 700}, Case{300, 1024}}) {
        RCPtr<IBlock> block;
        CreateMemBlock(block, c.granularity);
        ASSERT_EQ(block->SetSize(5), nullptr);
        ASSERT_EQ(block->Write(0, "abcde", 5), nullptr);
        ASSERT_EQ(block->SetSize(700), nullptr);
        EXPECT_EQ(fstest::Bytes(*block).substr(0, 5), "abcde");
        EXPECT_EQ(static_cast<CMemBlock*>(block.Get())->GetCapacity(), c.capacity) << c.granularity;
    }
}

TEST(MemBlock, RefusesAccessPastTheSize)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 256);
    ASSERT_EQ(block->SetSize(4), nullptr);
    ASSERT_EQ(block->Write(0, "abcd", 4), nullptr);

    // Byte 3 lies inside the size of 4 but byte 4 does not. The limit is the size, not the
    // capacity of 256, and a refused write leaves byte 3 alone as well.
    EXPECT_EQ(block->Write(3, "zz", 2), Error::BlockError);
    EXPECT_EQ(fstest::LastError(), "Block Error -> block size is exceeded");
    char out[2] = {};
    EXPECT_EQ(block->Read(3, out, 2), Error::BlockError);
    EXPECT_EQ(fstest::LastError(), "Block Error -> boundary check error");
    // In 32 bits 0xFFFFFFFF plus 2 wraps round to 1, so a check that merely compared that sum with
    // the size would let this read through.
    EXPECT_EQ(block->Read(0xFFFFFFFFu, out, 2), Error::BlockError);
    EXPECT_EQ(fstest::Bytes(*block), "abcd");
}

TEST(MemBlock, StaticBlockKeepsItsLength)
{
    char memory[] = "fixed";
    RCPtr<IBlock> block;
    CreateStaticMemBlock(block, memory, 5);
    // The block works on the caller's array itself, without a copy, which is why the write below
    // shows up in memory.
    EXPECT_EQ(block->GetMemory(), memory);
    // Asking for the size it already has succeeds; only a real change is refused.
    EXPECT_EQ(block->SetSize(5), nullptr);
    EXPECT_EQ(block->SetSize(6), Error::MemoryBlockNotSizable);
    EXPECT_EQ(fstest::LastError(), "Memory block is not sizable -> trying to change size of static memory block");
    ASSERT_EQ(block->Write(0, "F", 1), nullptr);
    EXPECT_STREQ(memory, "Fixed");
}

TEST(MemBlock, SizeableBlockUsesTheWholeBuffer)
{
    // The buffer belongs to the test and is declared before the block, so it is destroyed after
    // it.
    std::vector<char> buffer(CStaticMemBlockSizeable::kSizeableBufferBytes);
    RCPtr<IBlock> block;
    CreateStaticMemBlockSizeable(block, buffer.data());
    EXPECT_EQ(block->GetSize(), 0u);
    EXPECT_EQ(block->Write(1000, "x", 1), nullptr); // past the logical size, inside the buffer
    // This is the largest size accepted; one more is refused below and the block reports an error.
    EXPECT_EQ(block->SetSize(0x1FFFFFF), nullptr);
    EXPECT_EQ(block->GetSize(), 0x1FFFFFFu);
    EXPECT_EQ(block->SetSize(0x2000000), Error::BlockError);
    EXPECT_EQ(block->Write(0x1FFFFFF, "xy", 2), Error::BlockError);
}

TEST(BlockMove, OverlappingRangesCopyLikeADisjointCopy)
{
    struct Case {
        uint32_t target, source, length;
        const char* expected;
    };
    // Moving 6 bytes from 0 to 2 must give "ab" + "abcdef" + "ij"; copying byte by byte from the
    // front would read bytes already overwritten and give "ababababij". The last case shows that a
    // move of length 0 may start right at the end.
    for (const Case& c : {Case{2, 0, 6, "ababcdefij"}, Case{0, 2, 6, "cdefghghij"}, Case{10, 10, 0, "abcdefghij"}}) {
        RCPtr<IBlock> block;
        CreateMemBlock(block, 16);
        ASSERT_EQ(block->SetSize(10), nullptr);
        ASSERT_EQ(block->Write(0, "abcdefghij", 10), nullptr);
        EXPECT_EQ(block->Move(c.target, c.source, c.length), nullptr);
        EXPECT_EQ(fstest::Bytes(*block), c.expected);
    }
}

TEST(BlockMove, LargeBackwardMoveCrossesChunks)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 4096);
    const uint32_t size = 200000;
    ASSERT_EQ(block->SetSize(size), nullptr);
    auto* bytes = static_cast<uint8_t*>(block->GetMemory());
    // The pattern repeats every 256 bytes, and the distance of 1000 is no multiple of that, so
    // bytes left in the wrong place show up in the comparison.
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7);
    std::vector<uint8_t> expected(bytes, bytes + size);
    memmove(expected.data() + 1000, expected.data(), 150000);
    // 150000 bytes make two full chunks and 18928 bytes more. The target is only 1000 bytes
    // further on, so going front to back would overwrite source bytes of the next chunk before
    // they were read.
    ASSERT_EQ(block->Move(1000, 0, 150000), nullptr); // several 64 KiB chunks, back to front
    EXPECT_EQ(memcmp(bytes, expected.data(), size), 0);
}

TEST(BlockMove, RangePastTheSizeChangesNothing)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 16);
    ASSERT_EQ(block->SetSize(4), nullptr);
    ASSERT_EQ(block->Write(0, "abcd", 4), nullptr);
    // Target and source are checked separately: each of these two calls has one side ending at 3 +
    // 2 = 5, past the size of 4.
    EXPECT_EQ(block->Move(3, 0, 2), Error::BlockError);
    EXPECT_EQ(block->Move(0, 3, 2), Error::BlockError);
    EXPECT_EQ(fstest::LastError(), "Block Error -> boundary check error");
    EXPECT_EQ(fstest::Bytes(*block), "abcd");
}
