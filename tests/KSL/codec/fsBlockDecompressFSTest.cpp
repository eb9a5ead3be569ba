/*
 * Tests a file system layered over a native one that recognises compressed files by their leading
 * tag and serves their plain bytes. The fixture writes files through the base or directly to disk
 * and reads them back through the upper layer. Decoders have to be registered first; until then
 * files come back as stored. Raw and writing modes bypass decoding as well.
 */
#include "KSL/codec/fsBlockDecompressFS.h"
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeFS.h"

#include "support/LogCapture.h"
#include "support/SampleData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace KSL;

namespace {

class DecompressFS : public testing::Test {
protected:
    // Both layers work on the same files, so a test can compare what each of them sees. The folder
    // is made fresh for every test.
    void SetUp() override
    {
        testsupport::FreshFolder("decompress");
        ASSERT_EQ(CreateNativeFS(base), nullptr);
        ASSERT_EQ(CreateBlockDecompressFS(fs, base), nullptr);
    }

    static std::string P(const std::string& name) { return "scratch/decompress/" + name; }

    void MakeFile(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the function returns.
        std::ofstream(P(name), std::ios::binary) << bytes;
    }

    // Stores `plain` through a codec into a new native file.
    void MakeCompressed(const std::string& name, const std::string& plain,
                        const char* (*create)(RCPtr<IBlock>&, RCPtr<IBlock>))
    {
        RCPtr<IBlock> file, block;
        ASSERT_EQ(base->Open(file, P(name).c_str(), FS::kRead | FS::kWrite | FS::kCreate | FS::kTruncate), nullptr);
        ASSERT_EQ(create(block, file), nullptr);
        ASSERT_EQ(block->SetSize(uint32_t(plain.size())), nullptr);
        ASSERT_EQ(block->Write(0, plain.data(), uint32_t(plain.size())), nullptr);
        // Flushed with its error checked here, before both blocks are dropped at the end of the
        // function.
        ASSERT_EQ(block->Flush(), nullptr);
    }

    std::string Contents(const std::string& name, uint32_t mode = FS::kRead | FS::kShareRead)
    {
        RCPtr<IBlock> block;
        EXPECT_EQ(fs->Open(block, P(name).c_str(), mode), nullptr);
        if (!block)
            return {};
        // The size has to be the decoded one for compressed files, or the text would be cut short.
        std::string bytes(block->GetSize(), '\0');
        EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
        return bytes;
    }

    static std::string Text(size_t size, uint32_t seed)
    {
        const auto bytes = testsupport::SampleText(size, seed);
        return {bytes.begin(), bytes.end()};
    }

    RCPtr<IFileSystem> base;
    RCPtr<IBlockDecompressFS> fs;
};

const char* FailingDecoder(RCPtr<IBlock>&, RCPtr<IBlock>)
{
    // An error the real decoder has no reason to give for a good file, so seeing it proves which
    // decoder ran.
    return Error::PersistError;
}

} // namespace

TEST_F(DecompressFS, CompressedFilesReadAsTheirPlainBytes)
{
    RegisterPageDecoders(*fs);
    const std::string plain = Text(100000, 1);
    MakeCompressed("a.lzs", plain, CreateLZSSBlock);
    MakeCompressed("a.lzi", plain, CreateLZISBlock);
    MakeCompressed("a.zl", plain, CreateZlibBlock);
    for (const char* name : {"a.lzs", "a.lzi", "a.zl"}) {
        EXPECT_EQ(Contents(name), plain) << name;
        EXPECT_EQ(fs->GetSize(P(name).c_str()), plain.size()) << name;
        // Shows that the file on disk really is compressed and the plain size above was not just
        // the stored one.
        EXPECT_LT(base->GetSize(P(name).c_str()), plain.size()) << name;
    }
}

TEST_F(DecompressFS, OtherFilesAndOtherModesGiveTheStoredBytes)
{
    RegisterPageDecoders(*fs);
    // Three bytes, fewer than the tag has: too short to match, and still readable.
    MakeFile("short", "LZS");
    MakeFile("plain", "plain text");
    MakeCompressed("c", Text(5000, 2), CreateLZSSBlock);
    // Read with the standard library, past both file systems, as an independent reference.
    const std::string stored = [&] {
        std::ifstream in(P("c"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(Contents("short"), "LZS");
    EXPECT_EQ(Contents("plain"), "plain text");
    EXPECT_EQ(Contents("c", FS::kRead | FS::kRaw), stored);
    EXPECT_EQ(Contents("c", FS::kRead | FS::kWrite), stored);

    RCPtr<IBlock> block;
    // A writable block works on the stored bytes, so this overwrites the tag itself and not plain
    // text.
    ASSERT_EQ(fs->Open(block, P("c").c_str(), FS::kRead | FS::kWrite), nullptr);
    ASSERT_EQ(block->Write(0, "ZZZZ", 4), nullptr);
    // Drops the block, and with it the open file, before the file is opened again.
    block.Reset();
    EXPECT_EQ(Contents("c", FS::kRead | FS::kRaw), "ZZZZ" + stored.substr(4));
}

// A file whose tag matches is not handed out raw when decoding fails: the open gives the decoder's
// error, and the size is 0.
TEST_F(DecompressFS, ABrokenCompressedFileFailsWithTheDecodersError)
{
    RegisterPageDecoders(*fs);
    MakeFile("bad", "LZSS but not a paged block");
    RCPtr<IBlock> block;
    EXPECT_EQ(fs->Open(block, P("bad").c_str(), FS::kRead), Error::InvalidFormat);
    // The number is bytes 8 to 11 of the text, " not", read with the lowest byte first: 0x746F6E20
    // = 1953459744.
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Invalid Format -> page size 1953459744 out of range");
    EXPECT_EQ(fs->GetSize(P("bad").c_str()), 0u);
    EXPECT_EQ(fs->Open(block, P("missing").c_str(), FS::kRead), Error::FileNotFound);
}

TEST_F(DecompressFS, SizesWithoutDecodersAreStoredSizes)
{
    const std::string plain = Text(40000, 3);
    MakeCompressed("z", plain, CreateZlibBlock);
    EXPECT_EQ(fs->GetSize(P("z").c_str()), base->GetSize(P("z").c_str()));
    EXPECT_NE(Contents("z"), plain);
    // Registering takes effect on a file system already in use: the same path now reports its
    // plain size.
    RegisterPageDecoders(*fs);
    EXPECT_EQ(fs->GetSize(P("z").c_str()), plain.size());
}

TEST_F(DecompressFS, ATagRegisteredTwiceUsesTheLaterDecoder)
{
    MakeCompressed("s", Text(1000, 4), CreateLZSSBlock);
    fs->RegisterDecoder(CLZSSBlock::kSignature, OpenLZSSBlock);
    fs->RegisterDecoder(CLZSSBlock::kSignature, FailingDecoder);
    RCPtr<IBlock> block;
    // The file itself is valid, so the error can only come from the second registration.
    EXPECT_EQ(fs->Open(block, P("s").c_str(), FS::kRead), Error::PersistError);
}

TEST_F(DecompressFS, PathOperationsGoToTheBase)
{
    MakeFile("f", "x");
    EXPECT_TRUE(fs->Exists(P("f").c_str()));
    EXPECT_EQ(fs->Rename(P("f").c_str(), P("g").c_str()), nullptr);
    EXPECT_TRUE(base->Exists(P("g").c_str()));
    EXPECT_EQ(fs->CreatePath(P("sub/deeper").c_str()), nullptr);
    uint32_t attributes = 0;
    EXPECT_EQ(fs->GetAttributes(attributes, P("sub").c_str()), nullptr);
    // Masked, because other attribute bits may be set next to the folder bit.
    EXPECT_EQ(attributes & FS::kFolder, FS::kFolder);
    EXPECT_EQ(fs->Delete(P("g").c_str()), nullptr);
    EXPECT_FALSE(base->Exists(P("g").c_str()));
    EXPECT_EQ(fs->GetBaseFS(), base);
}
