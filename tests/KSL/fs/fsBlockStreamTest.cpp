/*
 * Checks the sequential streams over blocks and the copying of one block to another. The read
 * stream moves a position through a block and refuses to pass its end. The write stream enlarges
 * its block in big steps and cuts it to the written length when closed or destroyed, so the size
 * of the block is final only after that. Two special blocks provoke what a plain memory block does
 * not: a failing trim and a size close to the 32-bit limit.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsMemBlock.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KSL;

namespace {

RCPtr<IBlock> MemBlockWith(const std::string& bytes)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 256);
    // The size is set first, so that the write lies inside the block.
    EXPECT_EQ(block->SetSize(uint32_t(bytes.size())), nullptr);
    EXPECT_EQ(block->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return block;
}

// A block that can grow but refuses to shrink, like a disk that fails the final trim.
class NoShrinkBlock : public CMemBlock {
public:
    NoShrinkBlock() : CMemBlock(256) {}
    const char* SetSize(uint32_t size) override
    {
        // Growing still works, so the stream gets through its writes and meets the error at the
        // trim.
        return size < GetSize() ? Error::DiskFull : CMemBlock::SetSize(size);
    }
};

} // namespace

TEST(ReadBlockStream, ReadsInOrderAndRefusesThePastEnd)
{
    RCPtr<IReadStream> stream;
    CreateReadBlockStream(stream, MemBlockWith("abcdef"));
    char out[4] = {};
    EXPECT_EQ(stream->Read(out, 2), nullptr);
    EXPECT_EQ(stream->Skip(1), nullptr);
    EXPECT_EQ(stream->Read(out + 2, 2), nullptr);
    // The skip passed over "c".
    EXPECT_EQ(std::string(out, 4), "abde");
    // One byte is left and two are asked for: the read is refused as a whole instead of giving a
    // part.
    EXPECT_EQ(stream->Read(out, 2), Error::BlockError);
    EXPECT_EQ(fstest::LastError(), "Block Error -> boundary check error");
    EXPECT_EQ(stream->Read(out, 1), nullptr); // the failed read kept the position
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(stream->Skip(1), Error::BlockError);

    CreateReadBlockStream(stream, MemBlockWith(""));
    // Reading nothing at the end is allowed, as it does not pass the boundary.
    EXPECT_EQ(stream->Read(out, 0), nullptr);
    EXPECT_EQ(stream->Read(out, 1), Error::BlockError);
}

TEST(WriteBlockStream, GrowsByOneMebibyteAndTrimsOnClose)
{
    RCPtr<IBlock> block = MemBlockWith("");
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
    // Ten bytes were written, but the block has already grown to a full mebibyte, which spares a
    // resize for each small write.
    EXPECT_EQ(block->GetSize(), 0x100000u);
    ASSERT_EQ(stream->Skip(2), nullptr);
    ASSERT_EQ(stream->Write("ab", 2), nullptr);
    EXPECT_EQ(stream->Close(), nullptr);
    // 10 written, 2 skipped and 2 written make 14; the rest of the mebibyte is cut off.
    EXPECT_EQ(block->GetSize(), 14u);
    EXPECT_EQ(fstest::Bytes(*block).substr(0, 10), "0123456789");
    // Bytes 10 and 11 were skipped and are not compared.
    EXPECT_EQ(fstest::Bytes(*block).substr(12), "ab");
    EXPECT_EQ(stream->Write("x", 1), Error::BlockError); // closed
}

TEST(WriteBlockStream, DestructionTrimsLikeClose)
{
    RCPtr<IBlock> block = MemBlockWith("");
    {
        // The inner scope drops the last reference to the stream, while the block outlives it and
        // can be examined.
        RCPtr<IWriteStream> stream;
        CreateWriteBlockStream(stream, block);
        ASSERT_EQ(stream->Write("abc", 3), nullptr);
    }
    EXPECT_EQ(fstest::Bytes(*block), "abc");
}

TEST(WriteBlockStream, OverwritesAnExistingBlockWithoutChangingItsSize)
{
    RCPtr<IBlock> block = MemBlockWith(std::string(100, '.'));
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
    ASSERT_EQ(stream->Close(), nullptr);
    // The write stayed inside the 100 bytes, so the block never grew and closing must not trim it
    // to 10.
    EXPECT_EQ(block->GetSize(), 100u);
    EXPECT_EQ(fstest::Bytes(*block), "0123456789" + std::string(90, '.'));
}

TEST(WriteBlockStream, AppendStartsAtTheEnd)
{
    RCPtr<IBlock> block = MemBlockWith(std::string(100, '.'));
    RCPtr<IWriteStream> stream;
    CreateAppendWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("tail", 4), nullptr);
    ASSERT_EQ(stream->Close(), nullptr);
    EXPECT_EQ(fstest::Bytes(*block), std::string(100, '.') + "tail");
}

TEST(WriteBlockStream, CloseReportsAFailedTrim)
{
    RCPtr<IBlock> block(new NoShrinkBlock);
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("abc", 3), nullptr);
    // The failure is reported once, and the stream counts as closed all the same.
    EXPECT_EQ(stream->Close(), Error::DiskFull);
    EXPECT_EQ(stream->Close(), nullptr); // nothing left to do
}

TEST(WriteBlockStream, RefusesToPassFourGibibytes)
{
    // A block that claims to be nearly 4 GiB long and accepts every write inside that.
    class HugeBlock : public IBlock, public CRefCounted {
    public:
        const char* Read(uint32_t, void*, uint32_t) override { return nullptr; }
        const char* Write(uint32_t, const void*, uint32_t) override { return nullptr; }
        uint32_t GetSize() override { return 0xFFFFFFF0u; }
        const char* SetSize(uint32_t) override { return nullptr; }
        const char* Flush() override { return nullptr; }
    };
    RCPtr<IWriteStream> stream;
    CreateAppendWriteBlockStream(stream, RCPtr<IBlock>(new HugeBlock));
    // The end moves from 0xFFFFFFF0 to 0xFFFFFFFF, the largest size 32 bits can hold.
    EXPECT_EQ(stream->Write("0123456789abcdef", 15), nullptr);
    // Two more bytes would wrap the size round, so the stream has to refuse before it asks the
    // block, which accepts any size.
    EXPECT_EQ(stream->Write("0123456789abcdef", 2), Error::BlockError);
    EXPECT_EQ(fstest::LastError(), "Block Error -> block size is restricted to uint32!");
}

TEST(CopyBlock, CopiesInChunksAndSetsTheSize)
{
    std::string bytes(0x280000, '\0'); // 2.5 MiB: three chunks
    // The second term shifts the pattern from one stretch of 4096 bytes to the next; i * 31 alone
    // would repeat every 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / 4096);
    RCPtr<IBlock> target = MemBlockWith("old contents");
    EXPECT_EQ(CopyBlock(MemBlockWith(bytes), target), nullptr);
    EXPECT_EQ(fstest::Bytes(*target), bytes);

    // The target shrinks as well as grows: copying nothing empties it.
    EXPECT_EQ(CopyBlock(MemBlockWith(""), target), nullptr);
    EXPECT_EQ(target->GetSize(), 0u);

    char fixed[4] = {};
    RCPtr<IBlock> small;
    CreateStaticMemBlock(small, fixed, 4);
    // The static block has room for 4 bytes and cannot be resized to the 7 of the source.
    EXPECT_EQ(CopyBlock(MemBlockWith("toolong"), small), Error::MemoryBlockNotSizable);
}
