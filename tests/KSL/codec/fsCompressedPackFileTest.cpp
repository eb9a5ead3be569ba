/*
 * Tests a stack of layers in memory: a pack over a pool over one memory block, with a
 * decompressing file system on top of the pack. Each codec first stores the same text in a pack
 * file; the files are then read decoded through the top layer, patched through the codec's paged
 * block and read again. Data has to be flushed out of the paged block, and handles released,
 * before the same file is opened another way.
 */
#include "KSL/codec/fsBlockDecompressFS.h"
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPack.h"
#include "KSL/pack/fsPool.h"

#include "support/SampleData.h"

#include <gtest/gtest.h>

using namespace KSL;

namespace {

std::vector<uint8_t> ReadAll(IBlock& block)
{
    std::vector<uint8_t> bytes(block.GetSize());
    EXPECT_EQ(block.Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

} // namespace

// A file stored compressed inside a pack reads decoded through the decompressing layer, and a
// change written through the paged block over the stored file reads back the same way.
TEST(CompressedPackFile, ReadsDecodedAndWritesBackThroughPages)
{
    const struct {
        const char* name;
        const char* (*create)(RCPtr<IBlock>&, RCPtr<IBlock>);
        const char* (*open)(RCPtr<IBlock>&, RCPtr<IBlock>);
    } codecs[] = {{"data/a.lzss", CreateLZSSBlock, OpenLZSSBlock},
                  {"data/a.lzis", CreateLZISBlock, OpenLZISBlock},
                  {"data/a.zlib", CreateZlibBlock, OpenZlibBlock}};

    RCPtr<IBlock> outer;
    CreateMemBlock(outer, 65536);
    RCPtr<IPool> pool;
    RCPtr<IFileSystem> pack;
    ASSERT_EQ(CreateBlockPool(pool, outer), nullptr);
    ASSERT_EQ(CreatePackFS(pack, pool), nullptr);
    ASSERT_EQ(pack->CreatePath("data"), nullptr);
    RCPtr<IBlockDecompressFS> fs;
    ASSERT_EQ(CreateBlockDecompressFS(fs, pack), nullptr);
    RegisterPageDecoders(*fs);

    std::vector<uint8_t> plain = testsupport::SampleText(90000, 21);
    for (const auto& codec : codecs) {
        RCPtr<IBlock> stored, block;
        ASSERT_EQ(pack->Open(stored, codec.name, FS::kRead | FS::kWrite | FS::kCreate | FS::kTruncate), nullptr);
        ASSERT_EQ(codec.create(block, stored), nullptr);
        ASSERT_EQ(block->SetSize(uint32_t(plain.size())), nullptr);
        ASSERT_EQ(block->Write(0, plain.data(), uint32_t(plain.size())), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
    }
    ASSERT_EQ(pack->Flush(), nullptr);

    const std::vector<uint8_t> patch = testsupport::SampleRandom(5000, 22);
    for (const auto& codec : codecs) {
        RCPtr<IBlock> decoded;
        ASSERT_EQ(fs->Open(decoded, codec.name, FS::kRead | FS::kShareRead), nullptr) << codec.name;
        EXPECT_EQ(ReadAll(*decoded), plain) << codec.name;
        EXPECT_EQ(fs->GetSize(codec.name), plain.size()) << codec.name;
        // This handle shares reading only, so it is released before the file is opened for
        // writing.
        decoded.Reset();

        RCPtr<IBlock> stored, block;
        // Opening for writing must hand back the stored bytes, not the decoded ones, because
        // codec.open expects the page header at their start.
        ASSERT_EQ(fs->Open(stored, codec.name, FS::kRead | FS::kWrite), nullptr);
        ASSERT_EQ(codec.open(block, stored), nullptr);
        // Bytes 40000 to 44999 lie in the second page where pages have 32768 bytes and in the
        // first where they have 65536.
        ASSERT_EQ(block->Write(40000, patch.data(), uint32_t(patch.size())), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
        // The paged block goes before the stored block it writes to, and both before the file is
        // read again.
        block.Reset();
        stored.Reset();

        std::vector<uint8_t> expected = plain;
        std::copy(patch.begin(), patch.end(), expected.begin() + 40000);
        ASSERT_EQ(fs->Open(decoded, codec.name, FS::kRead | FS::kShareRead), nullptr);
        EXPECT_EQ(ReadAll(*decoded), expected) << codec.name;
    }
}
