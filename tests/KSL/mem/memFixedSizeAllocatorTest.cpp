#include "KSL/mem/memFixedSizeAllocator.h"

#include "support/LogCapture.h"
#include "support/ResidentPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using KSL::FixedSizeAllocator;

namespace {

std::string Stats(FixedSizeAllocator& pool, int bufferSize = 256, int* length = nullptr)
{
    std::vector<char> buffer(static_cast<size_t>(bufferSize) + 1, '\0');
    const int written = pool.GetStats(0.0f, 0, 1, buffer.data(), bufferSize);
    if (length)
        *length = written;
    return buffer.data();
}

} // namespace

TEST(FixedSizeAllocator, HandsOutBlocksInAddressOrderThenLastFreedFirst)
{
    unsigned char storage[3 * 476];
    FixedSizeAllocator pool(476, 3, storage, "GameRenderObj");
    void* first = pool.Alloc(0);
    void* second = pool.Alloc(0);
    void* third = pool.Alloc(0);
    EXPECT_EQ(first, storage);
    EXPECT_EQ(second, storage + 476);
    EXPECT_EQ(third, storage + 2 * 476);
    EXPECT_EQ(pool.Alloc(0), nullptr);
    pool.Free(second);
    EXPECT_EQ(pool.Alloc(0), second);
}

// Any address may be asked about: only the start of a block handed out now is issued.
TEST(FixedSizeAllocator, KnowsWhichBlocksAreHandedOut)
{
    unsigned char storage[4 * 96];
    FixedSizeAllocator pool(96, 3, storage, "objects");
    unsigned char* first = static_cast<unsigned char*>(pool.Alloc(0));
    void* second = pool.Alloc(0);
    EXPECT_TRUE(pool.IsIssued(first));
    EXPECT_TRUE(pool.IsIssued(second));
    EXPECT_FALSE(pool.IsIssued(first + 8)) << "inside a block";
    EXPECT_FALSE(pool.IsIssued(first + 2 * 96)) << "never handed out";
    EXPECT_FALSE(pool.IsIssued(first + 3 * 96)) << "past the pool";
    EXPECT_FALSE(pool.IsIssued(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(first) - 96))) << "before the pool";
    EXPECT_FALSE(pool.IsIssued(nullptr));
    pool.Free(second);
    EXPECT_FALSE(pool.IsIssued(second));
    EXPECT_EQ(pool.Alloc(0), second);
    EXPECT_TRUE(pool.IsIssued(second));
}

// The free list only ever holds blocks of the pool that were handed out: a foreign address or a
// second free of the same block is refused with a line in the log, and the pool goes on handing out
// each block once.
TEST(FixedSizeAllocator, RefusesForeignAddressesAndDoubleFrees)
{
    testsupport::LogCapture log("fixed-size-refusals");
    unsigned char storage[3 * 64];
    unsigned char outside[64];
    FixedSizeAllocator pool(64, 3, storage, "objects");
    void* first = pool.Alloc(0);
    void* second = pool.Alloc(0);
    pool.Free(outside);
    pool.Free(storage + 8);
    pool.Free(storage + 2 * 64);
    EXPECT_EQ(pool.GetFreeCount(), 1u) << "refused frees change no count";
    pool.Free(second);
    pool.Free(second);
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    EXPECT_EQ(pool.Alloc(0), second);
    EXPECT_EQ(pool.Alloc(0), storage + 2 * 64);
    EXPECT_EQ(pool.Alloc(0), nullptr) << "the second free gave no second copy of the block";
    EXPECT_TRUE(pool.IsIssued(first));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Pool objects: Free of"), std::string::npos) << text;
    EXPECT_NE(text.find("which is no block of the pool, refused"), std::string::npos) << text;
    EXPECT_NE(text.find("which is already free, refused"), std::string::npos) << text;
}

// Each block answers for itself, on either side of where one word of the record ends and the next
// begins: every other block of a pool of 130 handed back, then taken again.
TEST(FixedSizeAllocator, EachBlockIsKnownOnItsOwn)
{
    constexpr uint32_t kBlocks = 130;
    std::vector<unsigned char> storage(kBlocks * 16);
    FixedSizeAllocator pool(16, kBlocks, storage.data(), "small");
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < kBlocks; ++i)
        blocks.push_back(pool.Alloc(0));
    for (uint32_t i = 1; i < kBlocks; i += 2)
        pool.Free(blocks[i]);
    for (uint32_t i = 0; i < kBlocks; ++i)
        EXPECT_EQ(pool.IsIssued(blocks[i]), i % 2 == 0) << i;
    for (uint32_t i = 1; i < kBlocks; i += 2)
        pool.Alloc(0);
    for (uint32_t i = 0; i < kBlocks; ++i)
        EXPECT_TRUE(pool.IsIssued(blocks[i])) << i;
}

TEST(FixedSizeAllocator, StatisticsLineCountsUseAndPeak)
{
    unsigned char storage[10 * 72];
    FixedSizeAllocator pool(72, 10, storage, "s_pGameObjectAllocator");
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i)
        blocks.push_back(pool.Alloc(72));
    pool.Free(blocks[0]);
    pool.Free(blocks[1]);
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 7u);
    EXPECT_EQ(Stats(pool), "s_pGameObjectAllocator: 3/10 (max 5)\n");

    int length = 0;
    EXPECT_EQ(Stats(pool, 10, &length), "s_pGameOb");
    EXPECT_EQ(length, 10);
    char buffer[8] = "x";
    EXPECT_EQ(pool.GetStats(0.0f, 0, 0, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "x");
}

TEST(FixedSizeAllocator, LongNamesAreCutAndThePoolIsASender)
{
    const std::string longName(200, 'n');
    unsigned char storage[8];
    {
        FixedSizeAllocator pool(8, 1, storage, longName.c_str());
        EXPECT_EQ(std::string(pool.GetName()), longName.substr(0, 127));
        bool registered = false;
        for (auto [priority, sender] : KSL::GetStatsSenders())
            registered |= sender == &pool && priority == 0;
        EXPECT_TRUE(registered);
    }
    for (auto [priority, sender] : KSL::GetStatsSenders())
        EXPECT_NE(sender->GetName(), longName.substr(0, 127));
}

// An empty pool, block size 0 among them, refuses every Free as no block of its own.
TEST(FixedSizeAllocator, BlocksThatCannotHoldALinkGiveAnEmptyPool)
{
    for (uint32_t blockSize : {0u, 4u}) {
        SCOPED_TRACE(blockSize);
        unsigned char storage[16] = {};
        FixedSizeAllocator pool(blockSize, 4, storage, "tiny");
        EXPECT_EQ(pool.Alloc(4), nullptr);
        EXPECT_EQ(pool.GetBlockCount(), 0u);
        pool.Free(storage);
        pool.Free(storage + 8);
        EXPECT_FALSE(pool.IsIssued(storage));
        for (unsigned char byte : storage)
            EXPECT_EQ(byte, 0);
    }
}

// Readying the next blocks backs the pages of those never handed out, after as many as the freed
// blocks that come first, and writes none of them.
TEST(FixedSizeAllocator, ReadiesThePagesOfTheNextFreshBlocks)
{
    testsupport::UntouchedPages memory(8);
    ASSERT_NE(memory.Start(), nullptr);
    const auto blockSize = uint32_t(memory.PageBytes() / 4);
    FixedSizeAllocator pool(blockSize, 32, memory.Start(), "pool");
    void* blocks[4];
    for (void*& block : blocks)
        block = pool.Alloc(0);
    pool.Free(blocks[1]);
    EXPECT_EQ(memory.Resident(), "10000000");

    pool.PrefaultNext(1);
    EXPECT_EQ(memory.Resident(), "10000000");
    pool.PrefaultNext(1 + 8);
    EXPECT_EQ(memory.Resident(), "11100000");
    pool.PrefaultNext(1000);
    EXPECT_EQ(memory.Resident(), "11111111");

    EXPECT_EQ(pool.Alloc(0), blocks[1]);
    EXPECT_EQ(pool.Alloc(0), memory.Start() + 4 * blockSize);
}
