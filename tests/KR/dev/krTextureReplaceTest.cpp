/*
 * Checks how file content gets into texture entries that already exist, and how whole files are
 * read in the background. LoadNew makes an entry with the shape of a file, and SetTextureFile or
 * ReplaceTextureFile then fills it from a file of that same shape. On the render thread a
 * replacement happens within the call; from another thread it waits for Update. Background reads
 * advance only while Update or ServiceReads is called, so those tests run a bounded loop of
 * frames. The replacing calls return null on success and an error text otherwise.
 */
#include "TextureFixture.h"
#include "support/LogCapture.h"

#include <thread>

using KR::TextureLoadMode;
using textest::DDSFile;

namespace {
constexpr plat::GfxFormat kDXT1 = plat::GfxFormat::DXT1;
constexpr plat::GfxFormat kDXT5 = plat::GfxFormat::DXT5;
} // namespace

class TextureReplaceTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        Write("swap/a.dds", DDSFile(kDXT1, 16, 5, 10));
        Write("swap/b.dds", DDSFile(kDXT1, 16, 5, 20));
        // LoadNew takes only the shape from the file and leaves the entry without a path; the
        // SetTextureFile call below reads the content. Both are needed before FirstByte means
        // anything.
        id = Manager().LoadNew("swap/a.dds");
        ASSERT_NE(id, KR::kNoTexture);
        ASSERT_EQ(Manager().SetTextureFile(id, "swap/a.dds"), nullptr);
    }
    // Tells which file and level a texture shows, because a level is filled with the file's start
    // value plus the level number: 10 is level 0 of a.dds, 24 is level 4 of b.dds. The texture
    // must be loaded.
    uint8_t FirstByte(uint32_t level) { return LevelBytes(Manager().GetLoadedTexture(id), level).front(); }

    KR::TextureId id = KR::kNoTexture;
};

TEST_F(TextureReplaceTest, ANewEntryIsShapedLikeItsFile)
{
    EXPECT_EQ(Table().GetEntry(Manager().LoadNew("swap/b.dds")).path, KSL::g_EmptyStrID) << "the creator fills it";
    plat::GfxTexture* texture = Manager().GetLoadedTexture(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    // The level count is known here, as the entry took its shape from the file's header.
    EXPECT_EQ(Manager().GetTextureSize(id), (KR::TextureSize{16, 16, 5}));

    const size_t count = Table().GetCount();
    EXPECT_EQ(Manager().LoadNew("swap/none.dds"), KR::kNoTexture);
    EXPECT_EQ(Table().GetCount(), count) << "a failed entry is taken back";
}

TEST_F(TextureReplaceTest, SetTextureFileReadsEveryLevelOnTheRenderThread)
{
    // No Update comes between this call and the checks, so all five levels must have been read
    // before it returned.
    EXPECT_EQ(Manager().SetTextureFile(id, "swap/b.dds"), nullptr);
    for (uint32_t level = 0; level < 5; ++level)
        EXPECT_EQ(FirstByte(level), 20 + level) << "level " << level;
    EXPECT_STREQ(Manager().GetTexturePath(id), "swap/b.dds");
    EXPECT_EQ(Manager().SetTextureFile(id, "SWAP/B.DDS"), nullptr) << "the file it already shows";
}

TEST_F(TextureReplaceTest, FilesOfAnotherShapeAreRefused)
{
    Write("swap/small.dds", DDSFile(kDXT1, 8, 4));
    Write("swap/fewer.dds", DDSFile(kDXT1, 16, 3));
    Write("swap/dxt5.dds", DDSFile(kDXT5, 16, 5));
    // A DDS file starts with 128 bytes of magic number and header, so 64 bytes cannot hold one.
    Write("swap/header.dds", textest::Bytes(64, 0));
    // The level count is part of the size: fewer.dds is also 16 by 16 but has three levels instead
    // of five, and is refused with the size message.
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"swap/small.dds", "Texture size differs"},  {"swap/fewer.dds", "Texture size differs"},
        {"swap/dxt5.dds", "Texture format differs"}, {"swap/header.dds", "No texture header"},
        {"swap/nowhere.dds", "Path Not Found"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Manager().SetTextureFile(id, c.file), c.error) << c.file;
    EXPECT_EQ(FirstByte(0), 10) << "the texture keeps its content";
}

TEST_F(TextureReplaceTest, OtherThreadsQueueReplacementsForTheNextUpdate)
{
    // Null means success, so the variable starts with a text that shows whether the thread
    // assigned it at all.
    const char* result = "unset";
    std::thread([&] { result = Manager().SetTextureFile(id, "swap/b.dds"); }).join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(FirstByte(0), 10);
    Manager().Update();
    EXPECT_EQ(FirstByte(0), 20);

    // A missing file is reported by the call itself, even from another thread, and does not wait
    // for Update.
    std::thread([&] { result = Manager().SetTextureFile(id, "swap/nowhere.dds"); }).join();
    EXPECT_STREQ(result, "Path Not Found");
}

TEST_F(TextureReplaceTest, AReadInFlightMakesTheTextureBusyUntilPolledOut)
{
    // With true the call returns while the read is still running, so null means started and not
    // finished.
    ASSERT_EQ(Manager().ReplaceTextureFile(id, "swap/b.dds", true), nullptr);
    EXPECT_TRUE(Table().IsReadPending(id));
    const char* result = "unset";
    std::thread([&] { result = Manager().SetTextureFile(id, "swap/a.dds"); }).join();
    EXPECT_STREQ(result, "Texture in use");
    EXPECT_STREQ(Manager().ReplaceTextureFile(id, "swap/a.dds", false), "Texture in use");

    // Update polls the running read. The frame limit keeps a read that does not finish from
    // hanging the test, and the assertion after the loop reports that case.
    for (int frame = 0; frame < 2000 && Manager().GetPollQueueSize() != 0; ++frame) {
        Manager().Update();
        plat::SleepMs(1);
    }
    ASSERT_EQ(Manager().GetPollQueueSize(), 0u);
    EXPECT_FALSE(Table().IsReadPending(id));
    // The last level is checked because it shows that the whole chain arrived: 20 + 4 = 24.
    EXPECT_EQ(FirstByte(4), 24);
    EXPECT_STREQ(Manager().GetTexturePath(id), "swap/b.dds");
}

TEST_F(TextureTest, AsyncEntriesAreReadWholeInTheBackground)
{
    Write("far/hill.tga", textest::TGAFile(16, 8));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Async, "far/hill.tga");
    EXPECT_TRUE(Table().EntryAt(id).async);
    // ServiceReads moves the read along, and GetLoadedTexture does not load by itself, so the
    // texture can only come from the background read.
    for (int frame = 0; frame < 2000 && !Manager().GetLoadedTexture(id); ++frame) {
        Manager().ServiceReads();
        plat::SleepMs(1);
    }
    ASSERT_NE(Manager().GetLoadedTexture(id), nullptr);
    EXPECT_EQ(Manager().GetTextureSize(id), (KR::TextureSize{16, 8, KR::kUnknownLevels}));
    EXPECT_TRUE(Table().ReadQueue().empty());

    const KR::TextureId missing = Manager().GetTextureId(TextureLoadMode::Async, "far/none.tga");
    EXPECT_FALSE(Table().EntryAt(missing).async) << "nothing to read: an ordinary entry";
}

// A file read in the background that is no image is named once and not read again on every frame
// that asks for it.
TEST_F(TextureTest, AnAsyncEntryWhoseFileIsNoImageIsNamedOnceAndNotReadAgain)
{
    testsupport::LogCapture log("texture-async-undecodable");
    Write("far/noise.tga", textest::Bytes(3000, 9));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Async, "far/noise.tga");
    ASSERT_TRUE(Table().EntryAt(id).async);
    for (int frame = 0; frame < 2000 && !Table().EntryAt(id).undecodable; ++frame) {
        Manager().ServiceReads();
        plat::SleepMs(1);
    }
    ASSERT_TRUE(Table().EntryAt(id).undecodable);
    // Five more frames ask for the same name. If the undecodable mark were ignored, one of them
    // would queue the read or log the line again.
    for (int frame = 0; frame < 5; ++frame) {
        Manager().ServiceReads();
        Manager().GetTextureId(TextureLoadMode::Async, "far/noise.tga");
    }
    EXPECT_FALSE(Table().IsReadPending(id));
    EXPECT_TRUE(Table().ReadQueue().empty());
    const std::string text = log.Text();
    const std::string line = "Can't get image info for texture far/noise.tga (file name: far/noise.tga)";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and last places where the line is found are the same, so it was logged exactly
    // once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

// The synchronous reader reads no whole files: with it, an asynchronous entry starts no background
// read and nothing waits in the read queue.
TEST_F(TextureTest, WithTheSynchronousReaderNoWholeFileReadIsQueued)
{
    Write("far/hill.tga", textest::TGAFile(16, 8));
    // The reader choice is a global shared with the other tests of the process, so its value is
    // kept and put back at the end.
    const bool async = KR::g_bDtmUseAsyncReader;
    KR::g_bDtmUseAsyncReader = false;
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Async, "far/hill.tga");
    Manager().ServiceReads();
    EXPECT_FALSE(Table().IsReadPending(id));
    EXPECT_TRUE(Table().ReadQueue().empty());
    KR::g_bDtmUseAsyncReader = async;
}
