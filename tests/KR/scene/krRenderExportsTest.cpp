// The renderer's script exports outside the scene parameters: post-processing switches, sky
// sprites, requests for the render thread, texture prefetching and particles. The test's thread is
// the render thread.
#include "tests/KR/dev/TextureFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/math/luaPoint.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/exports/krRenderExports.h"
#include "KR/scene/sky/krSkySprites.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/world/particles/parParticles.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace {

// Runs Lua chunks against the registered exports and reads back their results and log lines. The
// Lua state is the one behind the base fixture's settings, so nothing here closes it.
class RenderExportsTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Called with no arguments and no results kept, so the stack is as it was before. The
        // chunks need tostring because it makes a string of values Eval could not otherwise read.
        lua_pushcfunction(L, luaopen_base); // tostring
        lua_call(L, 0, 0);
        // The chunks build points and boxes as arguments, so both types have to be known before a
        // test runs.
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KR::RegisterRenderExports(L);
    }
    // A failed ASSERT leaves only this function, not the calling test. After a failing chunk Eval
    // therefore goes on and returns the Lua error message, which is then at index 1.
    void Run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }
    // The first result of an expression ("nil", "true" and "false" spelled out).
    std::string Eval(const std::string& expression)
    {
        // Emptied first, because luaL_dostring keeps all the results of the chunk and index 1 must
        // be the first of them.
        lua_settop(L, 0);
        Run("return " + expression);
        // Booleans and nil are sorted out first, since luaL_checkstring takes only strings and
        // numbers and raises a Lua error for the rest. A number comes back as its text, so 2 gives
        // "2". The copy into a std::string is made before the stack is cleared, after which Lua
        // may free its own.
        const std::string result = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? "true" : "false")
                                   : lua_isnil(L, 1)   ? "nil"
                                                       : luaL_checkstring(L, 1);
        lua_settop(L, 0);
        return result;
    }

    testsupport::LogCapture log{"kr_render_exports"};
    lua_State* L = vars.State();
};

TEST_F(RenderExportsTest, PostProcessingPredicatesByName)
{
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "false") << "no stage or script set it";
    // A number other than 1 switches the predicate on too; 0 switches it off.
    Run("SetPostProcPredicate('scriptTestGlow', 2)");
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "true");
    Run("SetPostProcPredicate('scriptTestGlow', 0)");
    EXPECT_EQ(Eval("tostring(GetPostProcPredicate('scriptTestGlow'))"), "false");
    // Asking twice for one name gives one index, and creating a predicate leaves it off.
    const int index = KR::Engine::GetOrCreatePostProcPredicate("scriptTestBeams");
    EXPECT_EQ(KR::Engine::GetOrCreatePostProcPredicate("scriptTestBeams"), index);
    EXPECT_FALSE(KR::Engine::GetPostProcPredicate("scriptTestBeams"));

    // Switched on first, so that "false" from the two malformed calls can only come from the
    // arguments: a number for the name, then one argument too many.
    Run("SetPostProcPredicate('scriptTestGlow', 1)");
    for (const char* call : {"GetPostProcPredicate(1)", "GetPostProcPredicate('scriptTestGlow', 1)"})
        EXPECT_EQ(Eval(std::string("tostring(") + call + ")"), "false") << call;
    Run("SetPostProcPredicate('scriptTestGlow')");
    EXPECT_TRUE(KR::Engine::GetPostProcPredicate("scriptTestGlow")) << "a wrong call changes nothing";
    EXPECT_NE(log.Text().find("Invalid number of arguments - 2 expected, got 1"), std::string::npos);

    // The switch may also be a boolean.
    Run("SetPostProcPredicate('scriptTestGlow', false)");
    EXPECT_FALSE(KR::Engine::GetPostProcPredicate("scriptTestGlow"));
    Run("SetPostProcPredicate('scriptTestGlow', true)");
    EXPECT_TRUE(KR::Engine::GetPostProcPredicate("scriptTestGlow"));
    // The predicates are reached through static functions of the engine and outlast this test, so
    // the name is left switched off.
    Run("SetPostProcPredicate('scriptTestGlow', 0)");
}

// A first argument that is not a grid is reported and the script goes on.
TEST_F(RenderExportsTest, InfluenceGridOfAnotherValueIsReported)
{
    for (const char* first : {"5", "'grid'", "nil", "{}", "point(1, 2)"}) {
        SCOPED_TRACE(first);
        // Both statements are in one chunk: had the call raised an error, the assignment after it
        // would not run.
        Run(std::string("UpdateInfluenceGrid(") + first + ", 'influence', 0, 1024, 1) went_on = true");
        EXPECT_EQ(Eval("tostring(went_on)"), "true");
        // Cleared so that the next value cannot pass on this one's result.
        Run("went_on = nil");
    }
    EXPECT_NE(log.Text().find("'grid' expected"), std::string::npos);
}

TEST_F(RenderExportsTest, SkySpritesKeepTheirOrderAndKeys)
{
    Run("ClearSkySprites()");
    // The key is read rather than assumed to be a fixed number, since earlier additions have moved
    // the counter; later checks count from it. The colour -1 arrives as 0xFFFFFFFF, with all 32
    // bits set.
    const int first = std::stoi(Eval("AddSkySprite('sky/moon.dds', box(0, 0, 0, 100, 50, 0), "
                                     "box(200, 10, 0, 300, 60, 0), -1, 16777215, 1000, 5000, 1)"));
    Run("AddSkySprite('sky/sun.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 0)");
    Run("AddSkySprite('sky/star.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 2)");
    std::vector<KR::SkySprite> sprites = KR::GetSkySprites();
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[1].key, first + 1);
    EXPECT_EQ(sprites[0].endBox.min.x, 200);
    EXPECT_EQ(sprites[0].startColour, 0xFFFFFFFFu);
    EXPECT_EQ(sprites[0].endTime, 5000);
    EXPECT_EQ(sprites[0].blendMode, 1);

    // Removing the middle sprite leaves the others in order with keys first and first + 2. The key
    // -7 belongs to no sprite and changes nothing.
    Run("RemoveSkySprite(" + std::to_string(first + 1) + ") RemoveSkySprite(-7)");
    sprites = KR::GetSkySprites();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].key, first);
    EXPECT_EQ(sprites[1].key, first + 2);
    // The 3 stands where the second box belongs, so nothing is added. The inner parentheses cut
    // the call to one value, which makes nil of an empty result; tostring alone would raise an
    // error for it.
    EXPECT_EQ(Eval("tostring((AddSkySprite('sky/moon.dds', box(0, 0, 0, 1, 1, 0), 3)))"), "nil");
    EXPECT_EQ(KR::GetSkySprites().size(), 2u);
    Run("ClearSkySprites()");
    EXPECT_TRUE(KR::GetSkySprites().empty());
    Run("AddSkySprite('sky/sun.dds', box(0, 0, 0, 1, 1, 0), box(0, 0, 0, 1, 1, 0), 0, 0, 0, 0, 0)");
    // The three sprites above took first to first + 2. The refused call used up no key, and
    // neither removing nor clearing turned the counter back.
    EXPECT_EQ(KR::GetSkySprites().front().key, first + 3) << "keys are never reused";
    Run("ClearSkySprites()");
}

TEST_F(RenderExportsTest, RequestsForTheRenderThread)
{
    // Cleared beforehand, so a flag found set can only come from the script call; exchange reads
    // it and clears it again in one step.
    KR::g_bGenerateBillboards = false;
    KR::g_bPrecompileShaders = false;
    Run("GenerateBillboards() PrecompileShaders()");
    EXPECT_TRUE(KR::g_bGenerateBillboards.exchange(false));
    EXPECT_TRUE(KR::g_bPrecompileShaders.exchange(false));
    Run("ReloadShadowBias() ParticlesReload()"); // without an engine or particle definitions: nothing to do
    Run("SetParticleDetail(2)");
    EXPECT_EQ(Eval("GetParticleDetail()"), "2");
    // The text must not raise an error, or the second call in the chunk would not run and the
    // detail would stay at 2.
    Run("SetParticleDetail('high') SetParticleDetail(0)");
    EXPECT_EQ(KR::Particles::GetParticleDetail(), 0);
}

TEST_F(RenderExportsTest, PrefetchedTexturesByIdOrName)
{
    Write("ui/flag.tga", textest::TGAFile(4, 4, 0xff808080));
    const std::string name = "ui/flag.tga";
    const std::string id = Eval("PrefetchTexture('" + name + "')");
    // The script's id is the one C++ code gets for the same name, so either side can look up what
    // the other prefetched.
    EXPECT_EQ(std::stoi(id), Manager().FindTexture(name.c_str(), KR::TextureLoadMode::Async));
    EXPECT_EQ(Eval("tostring(IsTexturePrefetched(" + id + "))"), "false") << "not loaded yet";
    // The render thread finishes the background read.
    for (int pass = 0; pass < 2000 && !Manager().GetLoadedTexture(std::stoi(id)); ++pass) {
        // Polls with a short sleep instead of waiting on the read, so a texture that does not
        // arrive ends the loop after 2000 passes and fails the checks below rather than hanging
        // the test.
        Manager().ServiceReads();
        plat::SleepMs(1);
    }
    struct Case {
        std::string argument, result;
    };
    // A texture may be given by its id, by the id as text or by its name. An unknown id or name
    // gives false, while a table or no argument at all gives nil.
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
        EXPECT_EQ(Eval("tostring((IsTexturePrefetched(" + c.argument + ")))"), c.result) << c.argument;
    EXPECT_EQ(Eval("tostring((PrefetchTexture()))"), "nil");
    Run("TexLLDump()");
    EXPECT_NE(log.Text().find("K - ui/flag.tga"), std::string::npos) << "the dump lists the loaded texture";
}

TEST_F(RenderExportsTest, ParticleEffectsByName)
{
    // No particle definitions or game objects exist yet, so both report or give nil.
    EXPECT_EQ(Eval("tostring((ParticlePlace('fx/fire', point(100, 200, 0))))"), "nil");
    EXPECT_NE(log.Text().find("pObj"), std::string::npos);
    EXPECT_EQ(Eval("tostring(PlaceParticles('Fx/Fire.PAR.XML'))"), "nil");
    EXPECT_EQ(Eval("tostring(PlaceParticles('fx/fire', 'Torch'))"), "nil");
    // Run also asserts that the chunk succeeds, so the failed check is logged without stopping the
    // script.
    Run("PlaceParticles('')");
    EXPECT_NE(log.Text().find("strlen(pchName) > 0"), std::string::npos);
    // The name is valid here, so it is the check on the class that fails.
    Run("PlaceParticles('fx/fire', '')");
    EXPECT_NE(log.Text().find("strlen(pchClass) > 0"), std::string::npos);
}

// Needs no fixture: the function only turns a file name into an id.
TEST(ParticleFileId, LowerCasedWithoutTheDefinitionEnding)
{
    const KSL::StrID fire("fx/fire");
    EXPECT_EQ(KR::ParticleFileId("Fx/Fire.PAR.XML"), fire);
    EXPECT_EQ(KR::ParticleFileId("fx/fire"), fire);
    EXPECT_EQ(KR::ParticleFileId("FX/FIRE.par.xml"), fire);
    // The ending counts only at the very end of the name, so with ".bak" after it the whole name
    // is kept.
    EXPECT_STREQ(KR::ParticleFileId("fx/fire.par.xml.bak").c_str(), "fx/fire.par.xml.bak");
    EXPECT_STREQ(KR::ParticleFileId("\xC3\x84X.par.xml").c_str(), "\xC3\x84x") << "A to Z only";
    // A name that is nothing but the ending leaves an empty id.
    EXPECT_STREQ(KR::ParticleFileId(".par.xml").c_str(), "");
}

} // namespace
