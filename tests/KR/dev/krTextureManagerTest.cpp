/*
 * Checks how the texture manager turns names into ids, ids into files, and files into loaded
 * textures. A test usually writes a small file through the fixture, asks the manager for an id,
 * and then watches the loaded texture across a load, a release or a change of mode.
 * GetLoadedTexture only looks at what is there, while GetTexture loads on demand, so the order of
 * these two calls carries the meaning of a check. Config variables and the dynamic manager are
 * switched on around the step that needs them and off again afterwards.
 */
#include "TextureFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureFormat.h"

#include <thread>

using KR::TextureLoadMode;
using textest::DDSFile;
using textest::TGAFile;

namespace {
// The path the manager reads its error texture from; writing a file here is what lets
// g_ErrorTextureId load.
constexpr const char* kErrorTexture = "Common/ui/system/error.dds";
}

TEST_F(TextureTest, IdsByNameAreLowerCasedAndNeverReused)
{
    // The first ask creates the entry under the lower-cased name, so the differently cased asks
    // that follow must find this entry and not add a second one.
    const KR::TextureId a = Manager().GetTextureId(TextureLoadMode::Static, "Folder/A.dds");
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, "folder/a.DDS"), a);
    EXPECT_EQ(Manager().FindTextureId("FOLDER/A.DDS"), a);
    EXPECT_STREQ(Manager().GetTextureName(a), "folder/a.dds");

    // Taken before the refused names so that they can be shown to add no entry. It is also the
    // next id to be given out, because ids follow the order in which entries are made.
    const size_t count = Table().GetCount();
    EXPECT_EQ(Manager().FindTextureId("never/asked.dds"), KR::kNoTexture);
    EXPECT_EQ(Manager().FindTexture("never/asked.dds", TextureLoadMode::Static), KR::kNoTexture);
    // A name that is empty or ends in a slash has no file part. It is refused before an entry is
    // made, as is a null name.
    for (const char* refused : {"", "folder/"})
        EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, refused), KR::kNoTexture) << refused;
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, nullptr), KR::kNoTexture);
    EXPECT_EQ(Table().GetCount(), count);

    // Releasing leaves the id to its name; the next name gets the next id.
    Manager().ReleaseTexture(a);
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, "folder/b.dds"), KR::TextureId(count));
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, "folder/a.dds"), a);
}

TEST_F(TextureTest, PathsResolveThroughListsDiskAndTextureSet)
{
    // The list mixes CRLF and LF endings, capitals and a blank line. The cases below expect clean
    // lower-case paths, so a carriage return left on a line would fail them.
    WriteText("texlst/world.lst", "Listed/X.dds\r\nlisted/other.png\n\n");
    Write("disk/y.tga", TGAFile(4, 4));
    Write("disk/plain", TGAFile(4, 4));
    Write("textures/winter/z.tga", TGAFile(4, 4));
    // The value is folded to lower case when it becomes a folder: "Winter" has to find
    // textures/winter.
    vars.Set(KR::cv::kr_TextureSet, "Winter");
    Manager().LoadTextureLists();

    // Each name is paired with the path it must resolve to, where an empty path means nothing was
    // found. disk/y.dds is in no list, so its extension is swapped and disk/y.tga is found on
    // disk; z.dds is found the same way, but below the folder of the texture set.
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"listed/x.tga", "listed/x.dds"}, // "dds" is the first substitute tried in the lists
        {"LISTED/OTHER.dds", "listed/other.png"},
        {"disk/y.dds", "disk/y.tga"},
        {"disk/plain", "disk/plain"},
        {"disk/missing", ""}, // no extension: lists and the name itself only
        {"z.tga", "textures/winter/z.tga"},
        {"z.dds", "textures/winter/z.tga"},
        {"nowhere.dds", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Table().ResolvePath(c.name).c_str(), c.path) << c.name;
    vars.Set(KR::cv::kr_TextureSet, "");
}

TEST_F(TextureTest, TexturesLoadOnFirstUseAndAgainAfterARelease)
{
    Write("art/wall.tga", TGAFile(32, 16));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Static, "art/wall.tga");
    EXPECT_EQ(Manager().GetLoadedTexture(id), nullptr);
    // The size comes from the file without making a texture, and for this TGA file the level count
    // stays unknown.
    EXPECT_EQ(Manager().GetTextureSize(id), (KR::TextureSize{32, 16, KR::kUnknownLevels}));
    EXPECT_EQ(Manager().GetLoadedTexture(id), nullptr) << "measuring does not load";

    plat::GfxTexture* texture = Manager().GetTexture(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 32u);
    EXPECT_EQ(Manager().GetLoadedTexture(id), texture);
    EXPECT_EQ(Manager().GetTextureFormat(id), plat::GfxFormat::A8R8G8B8);

    Manager().ReleaseTexture(id);
    EXPECT_EQ(Manager().GetLoadedTexture(id), nullptr);
    // Only non-null is checked: the file was read again into a new texture, which may or may not
    // land at the old address. The id stays usable throughout.
    EXPECT_NE(Manager().GetTexture(id), nullptr);
    EXPECT_NE(Manager().GetLoadedTexture(id), nullptr);
}

TEST_F(TextureTest, TexturesThatCannotBeMadeShowTheErrorTexture)
{
    // The error texture comes with the packs, which are mounted after the manager is made.
    Write(kErrorTexture, DDSFile(plat::GfxFormat::DXT1, 8, 1));
    Manager().LoadTextureLists();
    EXPECT_NE(Manager().GetLoadedTexture(KR::g_ErrorTextureId), nullptr) << "loaded with the lists";
    // This file exists but is no image, while art/missing.dds has no file at all, so both ways of
    // failing are covered.
    Write("art/broken.tga", textest::Bytes(40, 7));
    const KR::TextureId missing = Manager().GetTextureId(TextureLoadMode::Static, "art/missing.dds");
    const KR::TextureId broken = Manager().GetTextureId(TextureLoadMode::Static, "art/broken.tga");
    plat::GfxTexture* error = Manager().GetTexture(KR::g_ErrorTextureId);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Manager().GetTexture(missing), error);
    EXPECT_EQ(Manager().GetTexture(broken), error);
    EXPECT_EQ(Manager().GetTexture(KR::kNoTexture), error);
    // The error texture stands in for the picture only. Size and path still report nothing, so a
    // caller can tell a failed texture from a real one.
    EXPECT_EQ(Manager().GetTextureSize(missing), KR::TextureSize{});
    EXPECT_STREQ(Manager().GetTexturePath(missing), "");
}

TEST_F(TextureTest, AReleaseFromAnotherThreadWaitsForTheNextUpdate)
{
    Write("art/wall.tga", TGAFile(8, 8));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Static, "art/wall.tga");
    ASSERT_NE(Manager().GetTexture(id), nullptr);
    // Joining first means the release call has returned before the check, so a texture that is
    // still loaded shows a queued release and not a matter of timing.
    std::thread([&] { Manager().ReleaseTexture(id); }).join();
    EXPECT_NE(Manager().GetLoadedTexture(id), nullptr);
    Manager().Update();
    EXPECT_EQ(Manager().GetLoadedTexture(id), nullptr);
}

TEST_F(TextureTest, DynamicModeAppliesToDDSFilesWhileTheManagerIsOn)
{
    Write("art/big.dds", DDSFile(plat::GfxFormat::DXT5, 16, 5));
    Write("art/pic.tga", TGAFile(8, 8));
    // With dynamic management off a dynamic request makes a static entry.
    const KR::TextureId big = Manager().GetTextureId(TextureLoadMode::Dynamic, "art/big.dds");
    EXPECT_FALSE(Table().EntryAt(big).dynamic);
    // Loaded here so that the later switch to dynamic has something to unload.
    ASSERT_NE(Manager().GetTexture(big), nullptr);

    Manager().EnableDtm(true);
    // The existing entry changes mode in place, so ids already held elsewhere stay valid.
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Dynamic, "art/big.dds"), big);
    EXPECT_TRUE(Table().EntryAt(big).dynamic);
    EXPECT_EQ(Manager().GetLoadedTexture(big), nullptr) << "switching to dynamic unloads";
    const KR::TextureId pic = Manager().GetTextureId(TextureLoadMode::Dynamic, "art/pic.tga");
    EXPECT_FALSE(Table().EntryAt(pic).dynamic);

    // Both ids get the same request, but only the dynamic entry keeps it. The TGA entry stayed
    // static, and -1 stands for no request.
    Manager().RequestTexturePriority(big, 300.0f);
    Manager().RequestTexturePriority(pic, 300.0f);
    EXPECT_EQ(KR::g_pDtm->GetRequest(big), 300.0f);
    EXPECT_EQ(KR::g_pDtm->GetRequest(pic), -1.0f);
    Manager().ServiceReads();
    EXPECT_EQ(KR::g_pDtm->GetRequest(big), -1.0f) << "a new frame starts without requests";

    // Asking for the same name as static turns the entry back, again under the same id.
    EXPECT_EQ(Manager().GetTextureId(TextureLoadMode::Static, "art/big.dds"), big);
    EXPECT_FALSE(Table().EntryAt(big).dynamic);
    Manager().EnableDtm(false);
}

TEST_F(TextureTest, MaterialRequestsScaleByAbsoluteScaleAndSkipSwitchedOffKinds)
{
    // Must be on before the ids are asked for: otherwise the dynamic asks would make static
    // entries, which keep no priority requests.
    Manager().EnableDtm(true);
    KR::TextureId slots[KR::kMaterialTextureSlots];
    for (int i = 0; i < KR::kMaterialTextureSlots; ++i) {
        const std::string name = "mat/t" + std::to_string(i) + ".dds";
        Write(name, DDSFile(plat::GfxFormat::DXT1, 8, 1));
        slots[i] = Manager().GetTextureId(TextureLoadMode::Dynamic, name.c_str());
    }
    // The variable matters only while the requests are made, so it can be put back before the
    // results are checked.
    vars.Set(KR::cv::kr_DisableAODtm, 1);
    Manager().RequestMaterialTextures(slots, -2.0f, 100.0f);
    vars.Set(KR::cv::kr_DisableAODtm, 0);
    // The absolute scale 2 times 100 gives 200, which each slot then weights: slot 1 takes 0.8 of
    // it (160), slot 2 takes 0.5 (100) and slot 6 takes 0.7 (140). Slot 5 is the kind switched off
    // above and gets 0, which differs from the -1 of an entry without a request.
    const float expected[] = {200.0f, 160.0f, 100.0f, 180.0f, 180.0f, 0.0f, 140.0f};
    for (int i = 0; i < KR::kMaterialTextureSlots; ++i)
        EXPECT_FLOAT_EQ(KR::g_pDtm->GetRequest(slots[i]), expected[i]) << "slot " << i;
    Manager().EnableDtm(false);
}

TEST(TextureFormats, NamesMapBothWays)
{
    // Names match in any case, and a null name is accepted and gives Unknown like a name not in
    // the table.
    struct Case {
        const char* name;
        plat::GfxFormat format;
    } cases[] = {{"argb32", plat::GfxFormat::A8R8G8B8}, {"DXT1", plat::GfxFormat::DXT1},
                 {"dxt3", plat::GfxFormat::DXT3},       {"Dxt5", plat::GfxFormat::DXT5},
                 {"dxt2", plat::GfxFormat::Unknown},    {nullptr, plat::GfxFormat::Unknown}};
    for (const Case& c : cases)
        EXPECT_EQ(KR::TextureFormatFromName(c.name), c.format) << (c.name ? c.name : "null");
    EXPECT_STREQ(KR::TextureFormatName(plat::GfxFormat::DXT5), "dxt5");
    EXPECT_STREQ(KR::TextureFormatName(plat::GfxFormat::R8G8B8), "unknown");
    // The result is in kilobytes: DXT1 stores 4 by 4 pixels in 8 bytes, so 1024 by 1024 pixels
    // take 524288 bytes, which is 512.
    EXPECT_EQ(KR::TextureByteSize(plat::GfxFormat::DXT1, 1024, 1024), 512u);
}

TEST_F(TextureTest, AShaderContextHoldsOneEnvironmentMapAtATime)
{
    Write("env/day.tga", TGAFile(8, 8));
    Write("env/night.tga", TGAFile(4, 4));
    KR::ShaderParams params;
    // Without a map the result is null and not the error texture, so callers have to check for it.
    EXPECT_EQ(params.GetEnvMapTexture(), nullptr);
    params.SetEnvMap("Env/Day.tga");
    const KR::TextureId day = params.GetEnvMap();
    EXPECT_EQ(day, Manager().FindTextureId("env/day.tga"));
    plat::GfxTexture* texture = params.GetEnvMapTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 8u);

    params.SetEnvMap("env/night.tga");
    EXPECT_EQ(Manager().GetLoadedTexture(day), nullptr) << "the previous map is released";
    KR::ShaderParams copy;
    // The widths tell the maps apart, 8 for day and 4 for night, so a width of 4 shows that the
    // copy took over the current map.
    params.CopyTo(copy);
    EXPECT_EQ(copy.GetEnvMapTexture()->Width(), 4u);
}
