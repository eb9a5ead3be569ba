/*
 * Checks how texture names are resolved through atlas indexes and how normal maps are compressed.
 * The atlas tests write page images and a binary index, let the manager load them, then look names
 * up and compare ids, rectangles and sizes. One group runs with dtmOn set and covers fallback
 * images, which stand in for managed textures and can be shared or read late. The files must be
 * written before ApplyTextureSet or LoadIndex is called, since those calls read the index.
 */
#include "TextureFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krDynamicTextureManager.h"

#include <cstring>

using KR::TextureLoadMode;
using textest::Bytes;
using textest::DDSHeader;

namespace {
// The rectangle is left, top, right, bottom as fractions of the page. The page name is relative to
// the directory of the index.
struct AtlasRecord {
    std::string image, page;
    float rect[4];
};

// Builds an index in memory: 8 bytes of header, then for each record two names and four raw
// floats. No record count is stored, so a reader can only go on until the bytes run out.
Bytes AtlasIndex(const std::vector<AtlasRecord>& records, uint32_t version = 1)
{
    Bytes bytes(8, 0);
    textest::PutU32(bytes, 0, 0x41544c53);
    textest::PutU32(bytes, 4, version);
    // A name is its 32-bit length followed by its characters, without a terminator. The buffer
    // grows by 4 first so that PutU32 has room to write the length.
    const auto text = [&](const std::string& s) {
        bytes.resize(bytes.size() + 4);
        textest::PutU32(bytes, bytes.size() - 4, uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    };
    for (const AtlasRecord& record : records) {
        text(record.image);
        text(record.page);
        const auto* floats = reinterpret_cast<const uint8_t*>(record.rect);
        bytes.insert(bytes.end(), floats, floats + sizeof(record.rect));
    }
    return bytes;
}
} // namespace

TEST_F(TextureTest, TextureSetAtlasMeasuresAndShowsImagesWithoutFiles)
{
    Write("Textures/Summer/page0.dds", DDSHeader(plat::GfxFormat::DXT1, 512, 256, 1));
    Bytes index = AtlasIndex({{"ui/icon.tga", "page0.dds", {0.0f, 0.0f, 0.5f, 0.5f}},
                              {"ui/icon.tga", "page0.dds", {0.25f, 0.5f, 0.75f, 1.0f}},
                              {"ui/lost.tga", "page0.dds", {0.0f, 0.0f, 1.0f, 1.0f}}});
    // Three bytes less leaves the last float of the lost.tga record incomplete, while the records
    // before it stay whole.
    index.resize(index.size() - 3); // the last record is cut short and ignored
    Write("Textures/Summer/index.bin", index);
    vars.Set(KR::cv::kr_TextureSet, "Summer");
    Manager().ApplyTextureSet();
    // The variable is put back as soon as the set is applied; the atlas already loaded goes on
    // answering the lookups below.
    vars.Set(KR::cv::kr_TextureSet, "");

    // The name differs in case from the one in the index, and no such image file is written, so
    // the id can only come from the atlas.
    const KR::TextureId icon = Manager().GetTextureId(TextureLoadMode::Static, "UI/Icon.tga");
    EXPECT_EQ(Manager().GetAtlasRect(icon), (KR::TextureRect{0.25f, 0.5f, 0.75f, 1.0f})) << "the later record wins";
    // The size is the rectangle's share of the page: (0.75 - 0.25) * 512 = 256 wide and (1 - 0.5)
    // * 256 = 128 high.
    EXPECT_EQ(Manager().GetTextureSize(icon), (KR::TextureSize{256, 128, KR::kUnknownLevels}));
    const KR::TextureId page = KR::g_pTextureSetAtlas->GetPage(icon);
    EXPECT_STREQ(Manager().GetTexturePath(page), "textures/summer/page0.dds");
    EXPECT_EQ(KR::g_pTextureSetAtlas->GetPage(Manager().FindTextureId("ui/lost.tga")), KR::kNoTexture);
    // An id far beyond those handed out gives an empty rectangle.
    EXPECT_EQ(KR::g_pTextureSetAtlas->GetRect(100000), KR::TextureRect{});
}

TEST_F(TextureTest, AtlasIndexesOfAnotherVersionAreIgnored)
{
    Write("Textures/Set2/page0.dds", DDSHeader(plat::GfxFormat::DXT1, 64, 64, 1));
    // The record itself is well formed, so only the version number can be the reason for ignoring
    // it.
    Write("Textures/Set2/index.bin", AtlasIndex({{"ui/one.tga", "page0.dds", {0, 0, 0.5f, 0.5f}}}, 2));
    KR::g_pTextureSetAtlas->LoadIndex("Textures/Set2/", TextureLoadMode::Static);
    EXPECT_EQ(Manager().FindTextureId("ui/one.tga"), KR::kNoTexture);
}

class DtmTextureTest : public TextureTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp.
    DtmTextureTest() { dtmOn = true; }
};

TEST_F(DtmTextureTest, NamesSharingAFallbackImageShareAnId)
{
    Write("Fallback/page.dds", DDSHeader(plat::GfxFormat::DXT1, 64, 64, 1));
    // The first two names have the same page and rectangle and so count as one image; the third
    // differs only in its rectangle.
    Write("Fallback/index.bin", AtlasIndex({{"art/a.dds", "page.dds", {0, 0, 0.5f, 0.5f}},
                                            {"art/b.dds", "page.dds", {0, 0, 0.5f, 0.5f}},
                                            {"art/c.dds", "page.dds", {0.5f, 0, 1, 0.5f}}}));
    for (const char* name : {"art/a.dds", "art/b.dds", "art/c.dds"})
        Write(name, DDSHeader(plat::GfxFormat::DXT1, 256, 256, 1));
    Manager().ApplyTextureSet();
    const KR::TextureId a = Manager().GetTextureId(TextureLoadMode::Dynamic, "art/a.dds");
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Dynamic, "art/b.dds"), a);
    EXPECT_NE(Manager().GetTextureId(TextureLoadMode::Dynamic, "art/c.dds"), a);

    // Until a slot holds it, a managed texture is drawn from its fallback image.
    EXPECT_EQ(Manager().GetTexture(a), KR::g_pFallbackAtlas->GetTexture(a));
    EXPECT_EQ(Manager().GetAtlasRect(a), (KR::TextureRect{0, 0, 0.5f, 0.5f}));
    // Releasing a managed texture empties its slots at the manager's next update.
    Manager().ReleaseTexture(a);
    // The release only queues the id. UpdateDtm is what works through the queue, so the order of
    // these steps matters.
    EXPECT_EQ(KR::g_pDtm->UncacheQueue(), std::vector<KR::TextureId>{a});
    Manager().UpdateDtm();
    EXPECT_TRUE(KR::g_pDtm->UncacheQueue().empty());
}

TEST_F(DtmTextureTest, SkyFallbacksAreReadWhenFirstAskedFor)
{
    Write("Fallback/Sky/page.dds", DDSHeader(plat::GfxFormat::DXT1, 64, 64, 1));
    Write("Fallback/Sky/index.bin", AtlasIndex({{"sky/clouds.tga", "page.dds", {0, 0, 1, 0.5f}}}));
    Write("sky/clouds.tga", textest::TGAFile(8, 8));
    Manager().ApplyTextureSet();
    // FindTextureId returns the id without starting the read, unlike GetTextureId further down.
    // The rectangle is known before then, since it comes from the index.
    const KR::TextureId clouds = Manager().FindTextureId("sky/clouds.tga");
    ASSERT_NE(clouds, KR::kNoTexture);
    EXPECT_TRUE(Table().EntryAt(clouds).async);
    EXPECT_FALSE(Table().IsReadPending(clouds)) << "deferred until the name is looked up";
    EXPECT_EQ(Manager().GetAtlasRect(clouds), (KR::TextureRect{0, 0, 1, 0.5f}));
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, "sky/clouds.tga"), clouds);
    EXPECT_TRUE(Table().IsReadPending(clouds));
}

TEST_F(TextureTest, NormalMapsArePackedIntoDXT5DownToFourPixels)
{
    // A flat normal (x 128, y 64): X goes to the alpha block, Y to the green of the colour block.
    Write("Textures/water/flat.norm.tga", textest::TGAFile(256, 256, 0xff8040ff));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Static, "Textures/water/flat.norm.tga");
    plat::GfxTexture* texture = Manager().GetTexture(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Format(), plat::GfxFormat::DXT5);
    // Halving 256 down to 1 gives 9 levels. Level 6 is 4 pixels wide, the size of one DXT5 block,
    // and levels 7 and 8 are smaller than a block.
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    const Bytes top = LevelBytes(texture, 0);
    EXPECT_EQ(top[0], 0x80);
    EXPECT_EQ(top[1], 0x80);
    // Bytes 8 and 9 are the block's first 5:6:5 colour. Green 0x40 keeps its top 6 bits, 16, which
    // shifted up by 5 is 512, the same as 0x40 * 8. The comparison also requires red and blue to
    // be zero.
    EXPECT_EQ(top[8] | top[9] << 8, (0x40 * 8) & 0x7e0);
    // The first byte is an alpha endpoint carrying X, about 0x80, so zero would mean the level was
    // never filled.
    for (uint32_t level = 1; level <= 6; ++level)
        EXPECT_NE(LevelBytes(texture, level)[0], 0) << "level " << level << " is written";
    for (uint32_t level = 7; level <= 8; ++level)
        EXPECT_EQ(LevelBytes(texture, level), Bytes(16, 0)) << "level " << level << " keeps its created content";
}
