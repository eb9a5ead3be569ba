/*
 * Exercises a block pool, which stores many growable blocks inside one outer block, through both
 * its return values and the bytes it leaves behind. Blocks are filled with a position-dependent
 * pattern by Append, then the outer block is read directly to see which extents a handle received.
 * Header and table are inspected there only after a pool flush or release, so tests call Flush or
 * close the pool in an inner scope first. A nullptr result means success. Expected offsets assume
 * eight extent slots: a 92-byte header and 64-byte table records, handle 1 first.
 */
#include "PackTestSupport.h"

#include "KSL/core/crErrorKinds.h"

#include <cstring>

using namespace KSL;
using namespace packtest;

namespace {

// The factor 7 is odd, so the values repeat only after 256 positions: index 0 gives 3, 1 gives 10,
// and 37 wraps from 262 to 6. A piece copied to the wrong place therefore shows up unless it is
// off by a multiple of 256.
uint8_t PatternByte(uint32_t index)
{
    return uint8_t(index * 7 + 3);
}

Bytes Pattern(uint32_t from, uint32_t length)
{
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = PatternByte(from + i);
    return bytes;
}

// EXPECT is used here because gtest's ASSERT macros need a void function; on failure the caller
// gets whatever the pointer holds.
RCPtr<IPool> NewPool(const RCPtr<IBlock>& outer)
{
    RCPtr<IPool> pool;
    EXPECT_EQ(CreateBlockPool(pool, outer), nullptr);
    return pool;
}

RCPtr<IBlock> OpenNew(IPool* pool, uint32_t& handle)
{
    EXPECT_EQ(pool->NewHandle(handle), nullptr);
    RCPtr<IBlock> block;
    EXPECT_EQ(pool->OpenBlock(block, handle), nullptr);
    return block;
}

// Appends pattern bytes to a block and flushes it, as a pack writes a file piece by piece.
void Append(IBlock* block, uint32_t length)
{
    // The old size is both the write position and the pattern start, so successive calls build one
    // unbroken Pattern(0, total).
    const uint32_t size = block->GetSize();
    ASSERT_EQ(block->SetSize(size + length), nullptr);
    const Bytes piece = Pattern(size, length);
    ASSERT_EQ(block->Write(size, piece.data(), length), nullptr);
    // Flushing gives back the growth slack, so the next block allocated can start directly behind
    // this piece. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(block->Flush(), nullptr);
}

// A block A whose pieces are separated by 10-byte blocks of other handles, so that each piece of A
// becomes one extent: the layout that makes growth fall through to defragmentation.
struct Comb {
    RCPtr<IBlock> outer = NewMemBlock();
    RCPtr<IPool> pool = NewPool(outer);
    // Must be declared before a: members initialize in declaration order, and OpenNew writes the
    // handle here while a is being initialized. Declared later, the 0 would overwrite it.
    uint32_t handleA = 0;
    RCPtr<IBlock> a = OpenNew(pool.Get(), handleA);
    std::vector<uint32_t> spacers;

    explicit Comb(const std::vector<uint32_t>& pieces)
    {
        for (uint32_t piece : pieces) {
            Append(a.Get(), piece);
            uint32_t spacer;
            // The spacer block is a temporary that closes at the end of this statement, which is
            // what lets a test delete its handle later to open a gap.
            Append(OpenNew(pool.Get(), spacer).Get(), 10);
            spacers.push_back(spacer);
        }
    }

    std::vector<Extent> ExtentsOfA()
    {
        // The block is flushed first to trim its slack, then the pool so that the trimmed extents
        // reach the table that StoredExtents reads.
        EXPECT_EQ(a->Flush(), nullptr);
        EXPECT_EQ(pool->Flush(), nullptr);
        return StoredExtents(BytesOf(outer.Get()), handleA);
    }

    void ExpectContent()
    {
        Bytes content(a->GetSize());
        ASSERT_EQ(a->Read(0, content.data(), a->GetSize()), nullptr);
        EXPECT_EQ(content, Pattern(0, a->GetSize()));
    }
};

} // namespace

TEST(BlockPool, NewPoolIs92BytesAndReopensEmpty)
{
    auto outer = NewMemBlock();
    // The returned pool is dropped at once, so the outer block holds just what creating and
    // closing an unused pool writes.
    NewPool(outer);
    const Bytes bytes = BytesOf(outer.Get());
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(std::memcmp(bytes.data(), "BPUL", 4), 0);
    EXPECT_EQ(LE::Load32(&bytes[4]), 92u);
    EXPECT_EQ(LE::Load32(&bytes[8]), 8u);
    // The word at 12, the head of the deleted-handle chain, is 0 here, whereas a pool that has
    // used a handle stores 0xFFFFFFFF for an empty chain. The reopening below shows that 0 is
    // accepted too, since the first new handle is 1.
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), Bytes(80, 0));
    ExpectFixture(bytes, "new-pool.bin");

    RCPtr<IPool> pool;
    ASSERT_EQ(OpenBlockPool(pool, MemBlockOf(ReadFixture("new-pool.bin"))), nullptr);
    EXPECT_EQ(pool->GetRootHandle(), 0u);
    uint32_t handle;
    EXPECT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handle, 1u);
}

TEST(BlockPool, OpenRefusesDamagedHeaders)
{
    // The smallest valid header: 28 bytes of fixed words plus 8 slots of 8 bytes make 92. Each
    // case changes the start of the first table extent or one of the fixed words.
    Bytes good(92, 0);
    std::memcpy(good.data(), "BPUL", 4);
    LE::Store32(&good[4], 92);
    LE::Store32(&good[8], 8);
    struct Case {
        const char* what;
        uint32_t offset, value;
        const char* kind;
    };
    const Case cases[] = {
        {"magic", 0, 0x4C555043, Error::InvalidFormat},
        {"no extent slots", 8, 0, Error::InvalidFormat},
        {"too many extent slots", 8, 65, Error::InvalidFormat},
        {"header size disagrees with the slots", 4, 100, Error::InvalidFormat},
        {"table extent past the end", 28, 92, Error::PoolError},
        {"table extent inside the header", 28, 40, Error::PoolError},
        {"table without length", 28, 100, Error::PoolError},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        LE::Store32(&bytes[c.offset], c.value);
        // A table extent is a start at 28 and a length at 32. The two bad-position cases need a
        // length of 8 to count as extents; the case with 100 keeps length 0, which is its defect.
        if (c.offset == 28 && c.value != 100)
            LE::Store32(&bytes[32], 8);
        RCPtr<IPool> pool;
        EXPECT_EQ(OpenBlockPool(pool, MemBlockOf(bytes)), c.kind) << c.what;
        EXPECT_FALSE(pool) << c.what;
    }
    RCPtr<IPool> pool;
    // Four bytes cannot hold a header, so the failure is a block error, while 92 zero bytes can be
    // read and fail on the format.
    EXPECT_EQ(OpenBlockPool(pool, MemBlockOf(Bytes{'B', 'P', 'U', 'L'})), Error::BlockError);
    EXPECT_EQ(OpenBlockPool(pool, MemBlockOf(Bytes(92, 0))), Error::InvalidFormat);
    EXPECT_EQ(LastError(), "Invalid Format -> Invalid blockpool");
}

TEST(BlockPool, HandlesAreReusedAfterDelete)
{
    auto pool = NewPool(NewMemBlock());
    uint32_t handles[3];
    for (uint32_t& handle : handles)
        ASSERT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handles[0], 1u);
    EXPECT_EQ(handles[2], 3u);
    ASSERT_EQ(pool->DeleteHandle(2), nullptr);

    RCPtr<IBlock> block;
    EXPECT_EQ(pool->OpenBlock(block, 2), Error::PoolError);
    EXPECT_EQ(LastError(), "Pool Error -> invalid handle");
    EXPECT_EQ(pool->DeleteHandle(2), Error::PoolError);
    EXPECT_EQ(pool->DeleteHandle(0), Error::PoolError);
    EXPECT_EQ(pool->DeleteHandle(9), Error::PoolError);
    EXPECT_EQ(pool->OpenBlock(block, 9), Error::PoolError);

    uint32_t handle;
    // The freed handle 2 is used up before the numbering goes on with 4.
    ASSERT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handle, 2u);
    ASSERT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handle, 4u);
}

TEST(BlockPool, OpenBlocksAreSharedAndCannotBeDeleted)
{
    auto pool = NewPool(NewMemBlock());
    uint32_t handle;
    auto first = OpenNew(pool.Get(), handle);
    RCPtr<IBlock> second;
    ASSERT_EQ(pool->OpenBlock(second, handle), nullptr);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(pool->GetHandle(first.Get()), handle);
    EXPECT_EQ(pool->GetHandle(NewMemBlock().Get()), 0u);

    EXPECT_EQ(pool->DeleteHandle(handle), Error::PoolError);
    EXPECT_EQ(LastError(), "Pool Error -> not closed!");
    // Both references point to one shared block, so both must go before the handle counts as
    // closed.
    first.Reset();
    second.Reset();
    EXPECT_EQ(pool->DeleteHandle(handle), nullptr);
}

TEST(BlockPool, ABlockOutlivesTheLastReferenceToItsPool)
{
    auto outer = NewMemBlock();
    uint32_t handle;
    // The pool reference is a temporary that ends with this statement; from here on only the open
    // block keeps the pool alive.
    RCPtr<IBlock> block = OpenNew(NewPool(outer).Get(), handle);
    Append(block.Get(), 300);
    block.Reset(); // the pool goes with it and writes its table and header

    RCPtr<IPool> pool;
    ASSERT_EQ(OpenBlockPool(pool, outer), nullptr);
    ASSERT_EQ(pool->OpenBlock(block, handle), nullptr);
    Bytes content(300);
    ASSERT_EQ(block->Read(0, content.data(), 300), nullptr);
    EXPECT_EQ(content, Pattern(0, 300));
}

TEST(BlockPool, SmallBlockGetsOneExtentWithSlackReleasedAtFlush)
{
    auto outer = NewMemBlock();
    {
        auto pool = NewPool(outer);
        uint32_t handle;
        auto block = OpenNew(pool.Get(), handle);
        ASSERT_EQ(block->SetSize(100), nullptr);
        // Growth reserves 1024 bytes of slack: 100 + 1024 = 1124 after the header.
        EXPECT_EQ(outer->GetSize(), 92u + 1124u);

        const Bytes data = Pattern(0, 100);
        ASSERT_EQ(block->Write(0, data.data(), 100), nullptr);
        // The limit is the block's size, not its extent: byte 100 is refused although the reserved
        // slack would have room for it. An empty read at the very end is allowed.
        EXPECT_EQ(block->Write(100, data.data(), 1), Error::PoolError);
        EXPECT_EQ(LastError(), "Pool Error -> block boundaries check");
        EXPECT_EQ(block->Read(100, nullptr, 0), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
        EXPECT_EQ(outer->GetSize(), 192u);
        // Set after the block's flush, so it reaches the header word at 24 when the pool closes
        // with this scope.
        pool->SetRootHandle(handle);
    }
    const Bytes bytes = BytesOf(outer.Get());
    EXPECT_EQ(StoredExtents(bytes, 1), (std::vector<Extent>{{92, 100}}));
    EXPECT_EQ(LE::Load32(&bytes[12]), 0xFFFFFFFFu); // no deleted handles
    EXPECT_EQ(LE::Load32(&bytes[24]), 1u);
    ExpectFixture(bytes, "one-block.bin");
}

TEST(BlockPool, AnOnlyReadPoolIsNotWritten)
{
    auto outer = NewMemBlock();
    {
        auto pool = NewPool(outer);
        uint32_t handle;
        Append(OpenNew(pool.Get(), handle).Get(), 50);
    }
    RCPtr<CountingBlock> counting = new CountingBlock(outer);
    {
        RCPtr<IPool> pool;
        // The pool gets its own reference, so the counter outlives it and the check after the
        // scope also covers writes made while closing.
        ASSERT_EQ(OpenBlockPool(pool, RCPtr<IBlock>(counting.Get())), nullptr);
        RCPtr<IBlock> block;
        ASSERT_EQ(pool->OpenBlock(block, 1), nullptr);
        Bytes content(50);
        ASSERT_EQ(block->Read(0, content.data(), 50), nullptr);
        EXPECT_EQ(content, Pattern(0, 50));
    }
    EXPECT_EQ(counting->changes, 0);
}

TEST(BlockPool, GrowthExtendsInPlaceAtTheUsedEnd)
{
    Comb comb({100});
    comb.spacers.clear();
    // The spacer got handle 2, right after A, and lies at 192 to 202. Deleting it moves the used
    // end back to 192, where A's extent ends.
    ASSERT_EQ(comb.pool->DeleteHandle(2), nullptr); // the last extent of A ends at the used end again
    Append(comb.a.Get(), 2000);
    EXPECT_EQ(comb.ExtentsOfA(), (std::vector<Extent>{{92, 2100}}));
    comb.ExpectContent();
}

TEST(BlockPool, GrowthAddsAnExtentWhenBlockedInPlace)
{
    Comb comb({100});
    // The spacer at 192 to 202 blocks the extent, so the new bytes start behind it at 202 and take
    // a second slot.
    Append(comb.a.Get(), 200);
    EXPECT_EQ(comb.ExtentsOfA(), (std::vector<Extent>{{92, 100}, {202, 200}}));
    comb.ExpectContent();
}

TEST(BlockPool, GrowthRelocatesTheLastExtentWhenNothingMerges)
{
    // Eight pieces fill all eight slots, at 92, 112 and so on up to 232, with the used end at 252.
    // Another 10 bytes need a slot, so the last piece moves from 232 to 252 and grows there to 20.
    Comb comb(std::vector<uint32_t>(8, 10));
    Append(comb.a.Get(), 10);
    EXPECT_EQ(
        comb.ExtentsOfA(),
        (std::vector<Extent>{{92, 10}, {112, 10}, {132, 10}, {152, 10}, {172, 10}, {192, 10}, {212, 10}, {252, 20}}));
    comb.ExpectContent();
    ExpectFixture(BytesOf(comb.outer.Get()), "growth-relocate.bin");
}

TEST(BlockPool, DefragmentationMovesAPieceUpInFrontOfItsSuccessor)
{
    Comb comb(std::vector<uint32_t>(8, 10));
    // Frees 142 to 152, between the third piece at 132 and the fourth at 152. The third moves up
    // to 142 and joins the fourth as {142, 20}, which frees a slot for the new bytes at 252.
    ASSERT_EQ(comb.pool->DeleteHandle(comb.spacers[2]), nullptr);
    Append(comb.a.Get(), 10);
    EXPECT_EQ(
        comb.ExtentsOfA(),
        (std::vector<Extent>{{92, 10}, {112, 10}, {142, 20}, {172, 10}, {192, 10}, {212, 10}, {232, 10}, {252, 10}}));
    comb.ExpectContent();
    ExpectFixture(BytesOf(comb.outer.Get()), "defrag-move-up.bin");
}

TEST(BlockPool, DefragmentationSlidesAPieceDownBehindItsPredecessor)
{
    Comb comb({30, 10, 10, 10, 10, 10, 10, 10});
    // Frees 122 to 132, behind the 30-byte first piece. The second piece slides from 132 to 122
    // and the two become {92, 40}; the slot won takes the new bytes at 272.
    ASSERT_EQ(comb.pool->DeleteHandle(comb.spacers[0]), nullptr);
    Append(comb.a.Get(), 10);
    EXPECT_EQ(
        comb.ExtentsOfA(),
        (std::vector<Extent>{{92, 40}, {152, 10}, {172, 10}, {192, 10}, {212, 10}, {232, 10}, {252, 10}, {272, 10}}));
    comb.ExpectContent();
    ExpectFixture(BytesOf(comb.outer.Get()), "defrag-slide-down.bin");
}

TEST(BlockPool, DefragmentationCopiesTheSmallestPairElsewhere)
{
    // Here the last piece has 100 bytes instead of 10, and it stays in place. The first two
    // pieces, 20 bytes together, are copied to the used end at 342 and become one extent, and the
    // new bytes follow at 362.
    Comb comb({10, 10, 10, 10, 10, 10, 10, 100});
    Append(comb.a.Get(), 10);
    EXPECT_EQ(
        comb.ExtentsOfA(),
        (std::vector<Extent>{{342, 20}, {132, 10}, {152, 10}, {172, 10}, {192, 10}, {212, 10}, {232, 100}, {362, 10}}));
    comb.ExpectContent();
    ExpectFixture(BytesOf(comb.outer.Get()), "defrag-pair.bin");
}

TEST(BlockPool, ShrinkingKeepsAtMostOneSlackAndZeroFreesEverything)
{
    auto outer = NewMemBlock();
    auto pool = NewPool(outer);
    uint32_t handle;
    auto block = OpenNew(pool.Get(), handle);
    ASSERT_EQ(block->SetSize(10000), nullptr);
    ASSERT_EQ(block->SetSize(5000), nullptr);
    EXPECT_EQ(outer->GetSize(), 92u + 5000u + 1024u);
    // The extent has 6024 bytes, so 2024 are spare, just under the 2048 at which two slacks would
    // be reached.
    ASSERT_EQ(block->SetSize(4000), nullptr); // within one slack twice over: nothing is given back
    EXPECT_EQ(outer->GetSize(), 92u + 5000u + 1024u);
    ASSERT_EQ(block->SetSize(0), nullptr);
    EXPECT_EQ(outer->GetSize(), 92u);
}

TEST(BlockPool, FreedNeighboursMergeAndTheFileEndIsCut)
{
    auto outer = NewMemBlock();
    auto pool = NewPool(outer);
    uint32_t handles[4];
    for (uint32_t& handle : handles)
        Append(OpenNew(pool.Get(), handle).Get(), 10);
    EXPECT_EQ(outer->GetSize(), 132u);
    // Blocks 1 and 2 lie at 92 and 102, so freeing both leaves one span from 92 to 112. A list
    // entry is 8 bytes, start and length, and fits inside that span.
    ASSERT_EQ(pool->DeleteHandle(handles[0]), nullptr);
    ASSERT_EQ(pool->DeleteHandle(handles[1]), nullptr);
    ASSERT_EQ(pool->Flush(), nullptr);
    // One merged span of 20 bytes, stored in itself; the table went to the end.
    const Bytes bytes = BytesOf(outer.Get());
    EXPECT_EQ(LE::Load32(&bytes[16]), 92u);
    EXPECT_EQ(LE::Load32(&bytes[20]), 1u);
    EXPECT_EQ(LE::Load32(&bytes[92]), 92u);
    EXPECT_EQ(LE::Load32(&bytes[96]), 20u);

    ASSERT_EQ(pool->DeleteHandle(handles[3]), nullptr);
    ASSERT_EQ(pool->DeleteHandle(handles[2]), nullptr);
    // Read from the copy made before the last two deletions, which leave the table where it is.
    // Its four 64-byte records hold the file end in place.
    uint32_t tableStart = LE::Load32(&bytes[28]);
    EXPECT_EQ(outer->GetSize(), tableStart + 4 * 64); // everything before the table is free now
}

TEST(BlockPool, SpanListAfterTheUsedEndIsFoundAndRewrittenWhenOverwritten)
{
    auto outer = NewMemBlock();
    uint32_t end;
    {
        auto pool = NewPool(outer);
        uint32_t handles[5];
        for (uint32_t& handle : handles)
            Append(OpenNew(pool.Get(), handle).Get(), 5);
        // Blocks 1 and 3 are not neighbours, so their 5-byte spans stay separate and the list
        // needs two entries of 8 bytes.
        ASSERT_EQ(pool->DeleteHandle(handles[0]), nullptr);
        ASSERT_EQ(pool->DeleteHandle(handles[2]), nullptr);
        // Two spans of 5 bytes cannot hold the 16-byte list: it goes after the used end.
        ASSERT_EQ(pool->Flush(), nullptr);
        const Bytes bytes = BytesOf(outer.Get());
        EXPECT_EQ(LE::Load32(&bytes[20]), 2u);
        EXPECT_EQ(LE::Load32(&bytes[16]) + 16, bytes.size());
        end = uint32_t(bytes.size()) - 16;
    }
    RCPtr<IPool> pool;
    ASSERT_EQ(OpenBlockPool(pool, outer), nullptr);
    uint32_t handle;
    auto block = OpenNew(pool.Get(), handle);
    // Four bytes would fit into either 5-byte span, yet the block is expected at the used end, so
    // the list there has to move behind it.
    Append(block.Get(), 4); // lands where the list lay
    ASSERT_EQ(pool->Flush(), nullptr);
    const Bytes bytes = BytesOf(outer.Get());
    EXPECT_EQ(StoredExtents(bytes, handle), (std::vector<Extent>{{end, 4}}));
    EXPECT_EQ(LE::Load32(&bytes[16]), end + 4);
    EXPECT_EQ(bytes.size(), end + 4 + 16u);
}

TEST(BlockPool, DamagedChainsAndRecordsAreRefused)
{
    auto outer = NewMemBlock();
    {
        auto pool = NewPool(outer);
        uint32_t handles[3];
        for (uint32_t& handle : handles)
            Append(OpenNew(pool.Get(), handle).Get(), 10);
        // The deletion gives the cases below a chain to damage: its head at 12 names handle 3,
        // whose record lies at table + 128. Handle 2's record is at table + 64.
        ASSERT_EQ(pool->DeleteHandle(3), nullptr);
    }
    const Bytes bytes = BytesOf(outer.Get());
    RCPtr<IPool> pool;
    // The undamaged bytes must open, so that each refusal below comes from the one word changed.
    // It also leaves pool set, so the first case shows that a failed open clears it.
    ASSERT_EQ(OpenBlockPool(pool, MemBlockOf(bytes)), nullptr);
    const uint32_t table = LE::Load32(&bytes[28]);
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"chain head beyond the table", 12, 7},
        {"chain head is a block in use", 12, 1},
        {"chain that loops", table + 128, 3},
        {"deleted handle off the chain", 12, 0xFFFFFFFF},
        {"block runs past the file", table + 64 + 4, 0xFFFFFF00},
        {"block overlaps another", table + 64, LE::Load32(&bytes[table])},
        {"block shorter than its bytes", table + 64 + 4, 9},
        {"extent after the end of a record", table + 64 + 24, 100},
        {"root handle deleted", 24, 3},
        {"table runs past the file", 32, 0xFFFFFF00},
    };
    for (const auto& c : cases) {
        Bytes damaged = bytes;
        LE::Store32(&damaged[c.at], c.value);
        EXPECT_NE(OpenBlockPool(pool, MemBlockOf(damaged)), nullptr) << c.what;
        EXPECT_FALSE(pool) << c.what;
    }
}
