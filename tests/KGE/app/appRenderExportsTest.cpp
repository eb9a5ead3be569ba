// The renderer's script exports outside the scene parameters: post-processing switches, sky
// sprites, requests for the render thread, the minimap, texture prefetching and particles.
#include "AppFixture.h"

#include "KGE/app/appRenderExports.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KR/dev/krRenderDevice.h"
#include "KR/dev/krTextureManager.h"
#include "KR/scene/krEngine.h"
#include "KR/scene/krSkySprites.h"
#include "KR/world/krBillboardRenderer.h"
#include "KR/world/parParticles.h"
#include "platform/image/imgTGA.h"

#include <memory>
#include <vector>

namespace {

// Adds the Lua point and box types that the sprite, minimap and particle calls take as arguments,
// and captures the log, since several wrong calls can be told apart only by their message.
class RenderExportsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
    }
    testsupport::LogCapture log{"app_render_exports"};
};

TEST_F(RenderExportsTest, PostProcessingPredicatesByName)
{
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "false") << "no stage or script set it";
    // A number other than zero turns the predicate on: 2 reads back as true, 0 as false.
    Run("SetPostProcPredicate('scriptTestGlow', 2)");
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "true");
    Run("SetPostProcPredicate('scriptTestGlow', 0)");
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "false");
    const int index = KR::Engine::GetOrCreatePostProcPredicate("scriptTestBeams");
    // Asking for the same name again gives the same index, and creating a predicate leaves it off.
    EXPECT_EQ(KR::Engine::GetOrCreatePostProcPredicate("scriptTestBeams"), index);
    EXPECT_FALSE(KR::Engine::GetPostProcPredicate("scriptTestBeams"));

    // The predicate is on from here, so the false results below come from the wrong argument type
    // or count and not from its value.
    Run("SetPostProcPredicate('scriptTestGlow', 1)");
    for (const char* call : {"GetPostProcPredicate(1)", "GetPostProcPredicate('scriptTestGlow', 1)"})
        EXPECT_EQ(Eval((std::string("tostring(") + call + ")").c_str()), "false") << call;
    Run("SetPostProcPredicate('scriptTestGlow')");
    EXPECT_TRUE(KR::Engine::GetPostProcPredicate("scriptTestGlow")) << "a wrong call changes nothing";
    EXPECT_NE(log.Text().find("Invalid number of arguments - 2 expected, got 1"), std::string::npos);
}

TEST_F(RenderExportsTest, SkySpritesKeepTheirOrderAndKeys)
{
    Run("ClearSkySprites()");
    // The returned key is the base for the rest of the test: the next two sprites get first + 1
    // and first + 2.
    const int first = std::stoi(Eval("AddSkySprite('sky/moon.dds', box(0, 0, 0, 100, 50, 0), "
                                     "box(200, 10, 0, 300, 60, 0), -1, 16777215, 1000, 5000, 1)"));
    Run("AddSkySprite('sky/sun.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 0)");
    Run("AddSkySprite('sky/star.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 2)");
    std::vector<KR::SkySprite> sprites = KR::GetSkySprites();
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[1].key, first + 1);
    EXPECT_EQ(sprites[0].endBox.min.x, 200);
    // The script passes -1 as the colour, which becomes 0xFFFFFFFF as an unsigned 32-bit value.
    EXPECT_EQ(sprites[0].startColour, 0xFFFFFFFFu);
    EXPECT_EQ(sprites[0].endTime, 5000);
    EXPECT_EQ(sprites[0].blendMode, 1);

    // Removes the middle sprite. The key -7 belongs to none, and removing it must leave the list
    // alone.
    Run(("RemoveSkySprite(" + std::to_string(first + 1) + ") RemoveSkySprite(-7)").c_str());
    sprites = KR::GetSkySprites();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].key, first);
    EXPECT_EQ(sprites[1].key, first + 2);
    // The inner parentheses cut the call to exactly one value in Lua, so tostring gets nil even if
    // the function returns nothing. Without them tostring could fail for want of an argument.
    EXPECT_EQ(Eval("tostring((AddSkySprite('sky/moon.dds', box(0, 0, 0, 1, 1, 0), 3)))"), "nil");
    EXPECT_EQ(KR::GetSkySprites().size(), 2u);
    Run("ClearSkySprites()");
    EXPECT_TRUE(KR::GetSkySprites().empty());
    Run("AddSkySprite('sky/sun.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 0)");
    // Three sprites were added before, so the next key is first + 3. Neither the rejected call nor
    // clearing the list moves the counter.
    EXPECT_EQ(KR::GetSkySprites().front().key, first + 3) << "keys are never reused";
    Run("ClearSkySprites()");
}

TEST_F(RenderExportsTest, RequestsForTheRenderThread)
{
    KR::g_bGenerateBillboards = false;
    Run("GenerateBillboards()");
    // The exchange reads the request and takes it back in one step, so it does not stay set for
    // later tests.
    EXPECT_TRUE(KR::g_bGenerateBillboards.exchange(false));
    Run("ReloadShadowBias() TexLLDump() ParticlesReload()");  // without an engine or textures: nothing to do
    Run("SetParticleDetail(2)");
    EXPECT_EQ(Eval("GetParticleDetail()"), "2");
    // The valid call after the one with a string shows that the wrong argument does not get in the
    // way of the next setting.
    Run("SetParticleDetail('high') SetParticleDetail(0)");
    EXPECT_EQ(KR::Particles::GetParticleDetail(), 0);
}

TEST_F(RenderExportsTest, MinimapInvalidatedInTheCurrentRealm)
{
    Run("InvalidateMinimap(point(10, 20))");  // no realm: nothing to do
    const char* error = nullptr;
    KGE::Realm* realm = KGE::CreateRealm(MakeWorld() + "meadow/", error);
    ASSERT_NE(realm, nullptr) << error;
    KGE::g_pGameSession->StartRealm(realm);
    KGE::IMap& map = *realm->GetMap();
    KSL::Box dirty;
    // Taking the box also empties it. Without this first take, the whole-map box of the new map
    // would hide the single point checked below.
    ASSERT_TRUE(map.TakeMinimapDirtyBox(dirty));  // a new map is dirty all over
    Run("InvalidateMinimap(point(300, 400)) InvalidateMinimap(5) InvalidateMinimap()");
    ASSERT_TRUE(map.TakeMinimapDirtyBox(dirty));
    // The calls with a number and with no argument add nothing, so the box is exactly the one
    // point.
    EXPECT_EQ(dirty, KSL::Box::FromPoint(KSL::Point(300, 400)));
    EXPECT_FALSE(map.TakeMinimapDirtyBox(dirty));
    KGE::g_pGameSession->ReleaseRealm();
    // With the realm released, the call must do nothing again, as at the start.
    Run("InvalidateMinimap(point(1, 1))");
}

TEST_F(RenderExportsTest, PrefetchedTexturesByIdOrName)
{
    const uint32_t savedRenderThread = KR::g_RenderThreadId;
    // The test creates the device and services the texture reads itself, so it takes the role of
    // the render thread and gives the id back at the end.
    KR::g_RenderThreadId = plat::CurrentThreadId();
    auto device = std::make_unique<KR::RenderDevice>();
    ASSERT_TRUE(device->Init(64, 64, 0, 0));
    KR::TextureManager::Create(false);
    KR::g_pTextureManager->SetDevice(KR::s_pDevice);
    // Sixteen grey pixels make the 4 by 4 image written to the test's folder.
    std::vector<uint32_t> pixels(16, 0xff808080);
    std::vector<uint8_t> tga;
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), 16, 4, 4, true, &tga);
    std::ofstream(folder / "flag.tga", std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), tga.size());

    const std::string name = base + "flag.tga";
    const std::string id = Eval(("PrefetchTexture('" + name + "')").c_str());
    // Prefetching hands out the same id that the texture manager gives for that name.
    EXPECT_EQ(std::stoi(id), KR::g_pTextureManager->FindTexture(name.c_str(), KR::TextureLoadMode::Async));
    EXPECT_EQ(Eval(("tostring(IsTexturePrefetched(" + id + "))").c_str()), "false") << "not loaded yet";
    // The render thread finishes the background read.
    for (int pass = 0; pass < 2000 && !KR::g_pTextureManager->GetLoadedTexture(std::stoi(id)); ++pass) {
        // The read completes in the background, so it is polled. After 2000 passes of at least a
        // millisecond each the loop gives up, and a failed load shows up as wrong results below
        // instead of a hang.
        KR::g_pTextureManager->ServiceReads();
        plat::SleepMs(1);
    }
    struct Case {
        std::string argument, result;
    };
    // An id works as a number or as a numeric string, and a name works too. Unknown names and ids
    // give false, while a wrong type or a missing argument gives nil.
    const Case cases[] = {
        {id, "true"},
        {"'" + id + "'", "true"},
        {"'" + name + "'", "true"},
        {"'nowhere.tga'", "false"},
        {"-1", "false"},
        {"123456", "false"},
        {"{}", "nil"},
        {"", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(("tostring((IsTexturePrefetched(" + c.argument + ")))").c_str()), c.result) << c.argument;
    EXPECT_EQ(Eval("tostring((PrefetchTexture()))"), "nil");
    Run("TexLLDump()");
    // The dump lists the path in lower case, including the folder named after the test.
    EXPECT_NE(log.Text().find("K - scratch/prefetchedtexturesbyidorname/flag.tga"), std::string::npos)
        << "the dump lists the loaded texture";

    // The manager was given the device, so it goes first, while the device still exists.
    KR::TextureManager::Destroy();
    device.reset();
    KR::g_RenderThreadId = savedRenderThread;
}

TEST_F(RenderExportsTest, ParticleEffectsByName)
{
    // No particle definitions or game objects exist yet, so both report or give nil.
    EXPECT_EQ(Eval("tostring((ParticlePlace('fx/fire', point(100, 200, 0))))"), "nil");
    EXPECT_NE(log.Text().find("pObj"), std::string::npos);
    EXPECT_EQ(Eval("tostring(PlaceParticles('Fx/Fire.PAR.XML'))"), "nil");
    EXPECT_EQ(Eval("tostring(PlaceParticles('fx/fire', 'Torch'))"), "nil");
    Run("PlaceParticles('')");
    // The empty name and the empty class are told apart by the failed condition that each leaves
    // in the log.
    EXPECT_NE(log.Text().find("strlen(pchName) > 0"), std::string::npos);
    Run("PlaceParticles('fx/fire', '')");
    EXPECT_NE(log.Text().find("strlen(pchClass) > 0"), std::string::npos);
}

TEST(ParticleFileId, LowerCasedWithoutTheDefinitionEnding)
{
    const KSL::StrID fire("fx/fire");
    EXPECT_EQ(KGE::ParticleFileId("Fx/Fire.PAR.XML"), fire);
    EXPECT_EQ(KGE::ParticleFileId("fx/fire"), fire);
    EXPECT_EQ(KGE::ParticleFileId("FX/FIRE.par.xml"), fire);
    // The ending is removed only at the very end of the name, so a further suffix keeps it whole.
    EXPECT_STREQ(KGE::ParticleFileId("fx/fire.par.xml.bak").c_str(), "fx/fire.par.xml.bak");
    // The two bytes are a capital A with umlaut in UTF-8. They stay as they are while the X after
    // them is lowered.
    EXPECT_STREQ(KGE::ParticleFileId("\xC3\x84X.par.xml").c_str(), "\xC3\x84x") << "A to Z only";
    EXPECT_STREQ(KGE::ParticleFileId(".par.xml").c_str(), "");
}

} // namespace
