/*
 * Reads DDS files into textures through the asynchronous reader and checks the header cache that
 * supplies sizes and formats. A read is a request that is polled until it ends, either straight
 * into the target or by way of a staging texture. Test files carry a different fill byte in each
 * level, so a level that lands in the wrong place shows up in its bytes. The later tests build the
 * two cache files byte by byte, first whole and then with one thing damaged at a time.
 */
#include "TextureFixture.h"

#include "KR/dev/textures/krAsyncDDSReader.h"
#include "KR/dev/textures/krDDSHeaderManager.h"
#include "KSL/io/ioSyncReader.h"

using textest::Bytes;
using textest::DDSFile;
using textest::DDSHeader;

namespace {
constexpr plat::GfxFormat kDXT1 = plat::GfxFormat::DXT1;
constexpr plat::GfxFormat kDXT5 = plat::GfxFormat::DXT5;
} // namespace

class DDSReaderTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // The base fixture has to be set up first: the reader is given its header manager here and
        // the device just below.
        reader = std::make_unique<KR::CAsyncDDSReader>(KSL::CreateSyncReader(), Table().Headers());
        reader->SetDevice(KR::s_pDevice);
    }
    void TearDown() override
    {
        // The reader goes first, while the targets it was reading into, the header manager and the
        // device are still there.
        reader.reset();
        for (plat::GfxTexture* texture : targets)
            texture->Release();
        TextureTest::TearDown();
    }
    plat::GfxTexture* Target(plat::GfxFormat format, uint32_t size, uint32_t levels = 0)
    {
        plat::GfxTexture* texture = nullptr;
        EXPECT_TRUE(
            plat::GfxOk(KR::s_pDevice->CreateTexture(size, size, levels, 0, format, plat::GfxPool::Managed, &texture)));
        // The fixture keeps the reference and releases it in TearDown, so callers must not release
        // the texture themselves.
        targets.push_back(texture);
        return texture;
    }
    // Reads a file into a target and answers the final poll.
    int ReadInto(plat::GfxTexture* target, const char* name, bool direct)
    {
        const int32_t request = reader->Request(direct, target, name);
        // A refused request has no number to poll, so -1 is passed on as the answer.
        if (request == -1)
            return -1;
        int status;
        // A request can stay pending for several polls. The first other status is the final one,
        // and it is handed out once, as the next check shows.
        while ((status = reader->Poll(request)) == KR::CAsyncDDSReader::kPending) {}
        EXPECT_EQ(reader->Poll(request), KR::CAsyncDDSReader::kLost) << "an ended request is forgotten";
        return status;
    }

    std::unique_ptr<KR::CAsyncDDSReader> reader;
    std::vector<plat::GfxTexture*> targets;
};

TEST_F(DDSReaderTest, OnlyTheLevelsThatFitTheTargetAreRead)
{
    // Levels 1024 and 512 are skipped; the file's 256 down to 1 fill the target's levels 0 to 8.
    Write("big.dds", DDSFile(kDXT5, 1024, 11, 1));
    // The file's level n is filled with 1 + n. With two levels skipped, the target's level 0 is
    // the file's level 2 and holds 3, its level 1 holds 4, and so on. Both paths must give the
    // same result.
    for (bool direct : {false, true}) {
        plat::GfxTexture* target = Target(kDXT5, 256);
        ASSERT_EQ(ReadInto(target, "big.dds", direct), KR::CAsyncDDSReader::kDone) << direct;
        for (uint32_t level = 0; level < target->GetLevelCount(); ++level) {
            const Bytes bytes = LevelBytes(target, level);
            EXPECT_EQ(bytes.front(), 3 + level) << "level " << level << (direct ? " direct" : " staged");
            EXPECT_EQ(bytes.back(), 3 + level);
        }
    }
    // The staged pass made one staging texture and the direct pass none. It is kept after its read
    // has ended.
    EXPECT_EQ(reader->StagingCount(), 1u);
}

TEST_F(DDSReaderTest, SmallestLevelsAreOneBlockOfTheTargetFormat)
{
    // The files end exactly after their last level, so a read of the wrong size fails.
    Write("small1.dds", DDSFile(kDXT1, 16, 5, 1));
    // A block covers 4 x 4 pixels and takes 8 bytes in DXT1 and 16 in DXT5, and the 2 x 2 and 1 x
    // 1 levels still take a whole one. The DXT1 levels are 128 + 32 + 8 + 8 + 8 = 184 bytes, the
    // DXT5 ones twice that.
    Write("small5.dds", DDSFile(kDXT5, 16, 5, 1));
    EXPECT_EQ(ReadInto(Target(kDXT1, 16), "small1.dds", true), KR::CAsyncDDSReader::kDone);
    EXPECT_EQ(ReadInto(Target(kDXT5, 16), "small5.dds", true), KR::CAsyncDDSReader::kDone);
    // One byte missing from the last level is enough to fail the whole read.
    Bytes cut = DDSFile(kDXT1, 16, 5);
    cut.pop_back();
    Write("short.dds", cut);
    EXPECT_EQ(ReadInto(Target(kDXT1, 16), "short.dds", true), KR::CAsyncDDSReader::kFailed);
}

TEST_F(DDSReaderTest, HeadersThatDoNotMatchTheTargetAreRefused)
{
    Write("dxt1.dds", DDSFile(kDXT1, 64, 7));
    // Refused at the poll after the header read, then at once once the header is cached.
    EXPECT_EQ(ReadInto(Target(kDXT5, 64), "dxt1.dds", true), KR::CAsyncDDSReader::kFailed);
    EXPECT_NE(Table().Headers().FindCached(KSL::StrID("dxt1.dds")), nullptr);
    EXPECT_EQ(reader->Request(true, Target(kDXT5, 64), "dxt1.dds"), -1);

    // Uncompressed pixels are not read, and a level larger than its header promises never
    // reaches past the target's memory.
    Bytes argb = DDSHeader(kDXT1, 64, 64, 1);
    // The pixel format sits at 76 in a DDS file: its flags at 80 become uncompressed RGB, the
    // format code at 84 is cleared and the bit count at 88 is 32. The pixels are all present, so
    // the refusal is not due to a short file.
    textest::PutU32(argb, 80, 0x40);
    textest::PutU32(argb, 84, 0);
    textest::PutU32(argb, 88, 32);
    argb.resize(128 + 64 * 64 * 4);
    Write("argb.dds", argb);
    EXPECT_EQ(ReadInto(Target(plat::GfxFormat::A8R8G8B8, 64), "argb.dds", true), KR::CAsyncDDSReader::kFailed);
    // A 64 x 64 DXT1 level is 16 x 16 blocks of 8 bytes, 2048 in all, while this header is built
    // with 1 << 20 and the file really holds that many bytes. Reading them all would run far past
    // the level.
    Bytes oversized = DDSHeader(kDXT1, 64, 64, 1, 1 << 20);
    oversized.resize(128 + (1 << 20));
    Write("oversized.dds", oversized);
    EXPECT_EQ(ReadInto(Target(kDXT1, 64), "oversized.dds", true), KR::CAsyncDDSReader::kFailed);
}

TEST_F(DDSReaderTest, StagingTexturesAreLimitedPerFormatAndWidth)
{
    Write("a.dds", DDSFile(kDXT5, 512, 10));
    // With the header already cached, Request can decide at once, so the limit shows in its return
    // value and not in a later poll.
    Table().Headers().GetHeader("a.dds");
    const int32_t first = reader->Request(false, Target(kDXT5, 512), "a.dds");
    const int32_t second = reader->Request(false, Target(kDXT5, 512), "a.dds");
    EXPECT_NE(first, -1);
    EXPECT_NE(second, -1);
    EXPECT_EQ(reader->Request(false, Target(kDXT5, 512), "a.dds"), -1);
    reader->Cancel(first);
    EXPECT_NE(reader->Request(false, Target(kDXT5, 512), "a.dds"), -1) << "a cancelled request gives its staging back";
    // The count is still 2, so the request after the cancel took over the returned staging texture
    // and did not make a third.
    EXPECT_EQ(reader->StagingCount(), 2u);
}

namespace {
// A name container listing `names` whose values are the given record numbers.
Bytes Container(const std::vector<std::pair<std::string, uint32_t>>& names)
{
    // The layout is a 32-byte head with the magic at 0 and the name count at 8, then three arrays
    // of n 32-bit values, then the names. The first array stays zero, the second holds name
    // offsets and the third the record numbers.
    const size_t n = names.size();
    Bytes bytes(32 + 12 * n, 0);
    std::copy_n(" VSS", 4, bytes.begin());
    textest::PutU32(bytes, 8, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        // Offsets count from the start of the names and are taken before the name is appended.
        // After the 12 characters and the zero of "art/rock.tga", the second name's offset is 13.
        textest::PutU32(bytes, 32 + 4 * n + 4 * i, uint32_t(bytes.size() - 32 - 12 * n));
        textest::PutU32(bytes, 32 + 8 * n + 4 * i, names[i].second);
        bytes.insert(bytes.end(), names[i].first.begin(), names[i].first.end());
        bytes.push_back(0);
    }
    return bytes;
}

// Joins the magic, a version of zero and the records back to back. A record is a 128-byte DDS
// header, so record i starts at 8 + 128 * i.
Bytes Headers(const std::vector<Bytes>& records)
{
    Bytes bytes(8, 0);
    std::copy_n("RDHT", 4, bytes.begin());
    for (const Bytes& record : records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}
} // namespace

TEST_F(TextureTest, HeaderCacheGivesSizesWithoutTouchingTheFiles)
{
    // The files on disk are tiny; the cache says what the game's build recorded.
    Write("art/rock.dds", DDSFile(kDXT1, 4, 1));
    Write("art/moss.dds", DDSFile(kDXT1, 4, 1));
    Write("Materials/world.hdrbin", Container({{"art/rock.tga", 1}, {"Art/Moss.dds", 0}, {"art/none.dds", 0}}));
    Write("Materials/world.hdrbin.headers", Headers({DDSHeader(kDXT5, 128, 64, 8), DDSHeader(kDXT1, 256, 256, 9)}));
    // The cache must be loaded before the sizes are asked for, or the answers would come from the
    // 4 x 4 files.
    Manager().LoadTextureLists();
    const KR::TextureId rock = Manager().GetTextureId(KR::TextureLoadMode::Static, "art/rock.dds");
    const KR::TextureId moss = Manager().GetTextureId(KR::TextureLoadMode::Static, "art/moss.dds");
    // The container lists this texture as .tga with record 1 and the other in mixed case with
    // record 0, yet both are found by their lower-case .dds names. The level count stays unknown
    // although the records were built with 9 and 8 levels.
    EXPECT_EQ(Manager().GetTextureSize(rock), (KR::TextureSize{256, 256, KR::kUnknownLevels}));
    EXPECT_EQ(Manager().GetTextureFormat(rock), kDXT1);
    EXPECT_EQ(Manager().GetTextureSize(moss), (KR::TextureSize{128, 64, KR::kUnknownLevels}));
    EXPECT_EQ(Manager().GetTextureFormat(moss), kDXT5);
}

TEST_F(TextureTest, DamagedHeaderCachesAreRefused)
{
    Write("art/rock.dds", DDSFile(kDXT1, 4, 1));
    const Bytes good = Container({{"art/rock.dds", 0}});
    const Bytes records = Headers({DDSHeader(kDXT5, 128, 64, 8)});
    // The bytes are taken by value, so the good files stay whole for the next case. With a single
    // name, the offset is at 36, the record number at 40 and the name itself at 44.
    const auto damaged = [](Bytes bytes, size_t at, uint32_t value) {
        textest::PutU32(bytes, at, value);
        return bytes;
    };
    Bytes unterminated = good;
    unterminated.pop_back();
    // The name count of 0x40000000 is chosen for its size: times 4 bytes it is 2^32, which would
    // wrap to 0 in 32 bits and seem to fit the file.
    struct Case {
        const char* what;
        Bytes container, headers;
    } cases[] = {
        {"container magic", damaged(good, 0, 0x12345678), records},
        {"name count past the end", damaged(good, 8, 0x40000000), records},
        {"name offset past the end", damaged(good, 36, 1000), records},
        {"name without terminator", unterminated, records},
        {"headers magic", good, damaged(records, 0, 0)},
        {"headers version", good, damaged(records, 4, 1)},
        {"record number past the records", damaged(good, 40, 1), records},
        {"record that is no DDS header", good, damaged(records, 8, 0)},
        {"headers file too short", good, Bytes(records.begin(), records.begin() + 6)},
        {"container too short", Bytes(good.begin(), good.begin() + 12), records},
    };
    for (const Case& c : cases) {
        Write("Materials/world.hdrbin", c.container);
        Write("Materials/world.hdrbin.headers", c.headers);
        // The same manager loads every case. No case may leave the name cached, so a damaged file
        // that got through would make its own check fail.
        Table().Headers().LoadCacheFolder("Materials/");
        EXPECT_EQ(Table().Headers().FindCached(KSL::StrID("art/rock.dds")), nullptr) << c.what;
    }
}
