// The texture, synthetic-texture and blend-image script globals over the null device; the test's
// thread is the render thread, so queued work runs when the test processes the queue.
#include "tests/KR/dev/TextureFixture.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/math/luaPoint.h"
#include "KR/dev/textures/krBlendImages.h"
#include "KR/scene/exports/krTextureScript.h"
#include "KR/ui/krSynthTextures.h"
#include "support/LogCapture.h"

#include <filesystem>
#include <string>

namespace {

// Runs script snippets against the registered functions and compares their results as text. Calls
// that touch device textures queue their work, so tests check what the script sees at once, then
// process the queue and check what the render thread did. The captured log shows the refusals of
// both stages.
class TextureScriptTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        lua_pushcfunction(L, luaopen_base); // tostring
        lua_call(L, 0, 0);
        // MeasureBlendImage answers with a point, which scripts can hold and print only once the
        // type is registered.
        KGE::LuaRegisterPoint(L);
        KR::RegisterTextureScriptFunctions(L);
    }
    void TearDown() override
    {
        // Work a test left in the queue runs while the textures and images it may refer to still
        // exist, and none is carried over into the next test.
        KR::ProcessSynthTextureQueue();
        KR::ReleaseBlendImages();
        TextureTest::TearDown();
    }
    // A chunk that raises an error fails the test with Lua's own message, but the ASSERT leaves
    // only this function and the test body goes on.
    void Run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }
    // The results of an expression list, joined by ',' (nil, booleans and points spelled out).
    std::string Eval(const std::string& expressions)
    {
        // Clears what earlier chunks left on the stack, so the top counts just the results of this
        // expression.
        lua_settop(L, 0);
        Run("return " + expressions);
        std::string joined;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            if (i > 1)
                joined += ',';
            // Booleans and nil are picked out first because luaL_checkstring raises an error on
            // them, and no protected call is there to catch it. A point has to go through tostring
            // in the expression. No result at all joins to an empty string, while false and an
            // empty string give "false,".
            if (lua_isboolean(L, i))
                joined += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i))
                joined += "nil";
            else
                joined += luaL_checkstring(L, i);
        }
        lua_settop(L, 0);
        return joined;
    }
    // Takes the leading number of the results; std::stoi throws if there is none, as for nil.
    int Int(const std::string& expression) { return std::stoi(Eval(expression)); }

    testsupport::LogCapture log{"kr_texture_script"};
    lua_State* L = vars.State();
};

TEST_F(TextureScriptTest, SyntheticTexturesByFormatName)
{
    const int argb = Int("CreateSynthTex(16, 8, 'argb32', false)");
    const int dxt5 = Int("CreateSynthTex(32, 32, 'dxt5', true)");
    ASSERT_GE(argb, 0);
    // Searching from position 0 backwards finds the text only at the very start, so this is a test
    // for the prefix.
    EXPECT_EQ(std::string(Manager().GetTextureName(argb)).rfind(":synth_", 0), 0u);
    EXPECT_EQ(Eval("GetTextureSize(" + std::to_string(argb) + ")"), "16,8");
    EXPECT_EQ(Eval("GetTextureFormat(" + std::to_string(argb) + ")"), "argb32");
    EXPECT_EQ(Eval("GetTextureFormat(" + std::to_string(dxt5) + ")"), "dxt5");
    // Made from C++ in a format that has no script name, so its format reads as unknown, as it
    // does for an id that names no texture.
    const KR::TextureId other = KR::CreateSynthTexture(4, 4, plat::GfxFormat::X8R8G8B8, false);
    EXPECT_EQ(Eval("GetTextureFormat(" + std::to_string(other) + ")"), "unknown");
    EXPECT_EQ(Eval("GetTextureFormat(-1)"), "unknown");

    // The id is valid from the call on, but the device texture exists only after the queue has
    // run. Destroying is queued in the same way, hence the second run.
    KR::ProcessSynthTextureQueue();
    EXPECT_NE(Manager().GetLoadedTexture(argb), nullptr);
    Run("DestroySynthTex(" + std::to_string(argb) + ")");
    KR::ProcessSynthTextureQueue();
    EXPECT_EQ(Manager().GetLoadedTexture(argb), nullptr);
}

// A synthetic texture has no file: making it logs no missing file, and before and after the render
// thread made it, its size is the one it was made with.
TEST_F(TextureScriptTest, SyntheticTexturesAnswerTheirSizeBeforeTheyAreMade)
{
    // The whole log is compared at the end, so any line written by making or measuring the texture
    // would fail the test.
    const std::string before = log.Text();
    const std::string id = std::to_string(Int("CreateSynthTex(16, 8, 'dxt5', true)"));
    EXPECT_EQ(Eval("GetTextureSize(" + id + ")"), "16,8");
    EXPECT_EQ(Eval("GetTextureFormat(" + id + ")"), "dxt5");
    KR::ProcessSynthTextureQueue();
    EXPECT_EQ(Eval("GetTextureSize(" + id + ")"), "16,8");
    EXPECT_EQ(log.Text(), before);
}

TEST_F(TextureScriptTest, SyntheticTextureRequestsThatAreRefused)
{
    struct Case {
        const char* call;
        const char* report;
    };
    // Sizes must be above 0 and within a limit. Types are strict: '8' is refused although Lua
    // could turn it into a number, and the last flag may not be left out.
    const Case cases[] = {
        {"CreateSynthTex(8, 8, 'rgb565', false)", "Unknown format specified"},
        {"CreateSynthTex(0, 8, 'argb32', false)", "Invalid texture size specified"},
        {"CreateSynthTex(8, -4, 'dxt1', false)", "Invalid texture size specified"},
        {"CreateSynthTex(1000000, 8, 'dxt1', false)", "Invalid texture size specified"},
        {"CreateSynthTex('8', 8, 'dxt1', false)", "'number' expected, got 'string'"},
        {"CreateSynthTex(8, 8, 'dxt1')", "Invalid number of arguments - 4 expected, got 3"},
    };
    for (const Case& c : cases) {
        // A refused call still returns a number, -1, so scripts can test the id without catching
        // an error.
        EXPECT_EQ(Int(c.call), -1) << c.call;
        EXPECT_NE(log.Text().find(c.report), std::string::npos) << c.call;
    }
}

TEST_F(TextureScriptTest, OnlySyntheticTexturesAreDestroyed)
{
    Write("ui/plain.tga", textest::TGAFile(4, 4));
    const int plain = Int("GetTextureId('ui/plain.tga')");
    // The script's id is the one the manager gives for a static load of the same path, so both
    // sides speak of one entry.
    EXPECT_EQ(plain, Manager().GetTextureId(KR::TextureLoadMode::Static, "ui/plain.tga"));
    // Loaded first, so that there is a device texture a wrong destroy would take away.
    Manager().LoadTexture(plain);
    // A file's texture, a negative id and an id that was not handed out: none of them is
    // synthetic.
    for (const std::string& id : {std::to_string(plain), std::string("-1"), std::string("123456")})
        Run("DestroySynthTex(" + id + ")");
    KR::ProcessSynthTextureQueue();
    EXPECT_NE(Manager().GetLoadedTexture(plain), nullptr);
    EXPECT_NE(log.Text().find("Invalid synthetic texture id"), std::string::npos);
}

TEST_F(TextureScriptTest, BlendImagesLoadMeasureQueueAndFree)
{
    Write("ui/white.tga", textest::TGAFile(8, 4, 0xffffffff));
    const int image = Int("LoadBlendImage('ui/white.tga')");
    ASSERT_GE(image, 0);
    const std::string handle = std::to_string(image);
    EXPECT_EQ(Eval("tostring(MeasureBlendImage(" + handle + "))"), "(8, 4)");
    EXPECT_EQ(Int("LoadBlendImage('ui/missing.tga')"), -1);
    // The path would lead back to the same existing file, yet it is refused for climbing out with
    // "..", with the same -1 as a missing one.
    EXPECT_EQ(Int("LoadBlendImage('../ui/white.tga')"), -1);

    const int target = Int("CreateSynthTex(8, 8, 'dxt5', false)");
    // The target has to be made before its bytes can be kept for comparison.
    KR::ProcessSynthTextureQueue();
    const textest::Bytes before = LevelBytes(Manager().GetLoadedTexture(target), 0);
    // Not a number or not a table: nothing is queued, so the render thread logs nothing.
    Run("BlendImages(123456, nil) BlendImages({}, {" + handle + "})");
    KR::ProcessSynthTextureQueue();
    EXPECT_EQ(log.Text().find("Invalid blend target handle"), std::string::npos);
    // The target's id is accepted as a numeric string here, and a third argument that is no number
    // does not stop the blend: the bytes change.
    Run("BlendImages('" + std::to_string(target) + "', {" + handle + "}, 'x')");
    KR::ProcessSynthTextureQueue();
    EXPECT_NE(LevelBytes(Manager().GetLoadedTexture(target), 0), before);
    // The arguments are well formed, so the call is queued, and the unknown target is noticed only
    // when the queue runs.
    Run("BlendImages(123456, {" + handle + "}, 90)");
    KR::ProcessSynthTextureQueue();
    EXPECT_NE(log.Text().find("Invalid blend target handle"), std::string::npos) << "logged by the render thread";

    Run("FreeBlendImage(" + handle + ")");
    // Freeing takes effect without the queue, and a freed handle measures as (0, 0) instead of
    // raising an error.
    EXPECT_EQ(Eval("tostring(MeasureBlendImage(" + handle + "))"), "(0, 0)");
}

// A custom texture is an entry whose file is chosen later. LoadCustomTexture answers with an error
// text, or nothing on success, and the status gives a flag and the path.
TEST_F(TextureScriptTest, CustomTexturesPointedAtFiles)
{
    Write("ui/a.dds", textest::DDSFile(plat::GfxFormat::DXT1, 16, 5));
    const int id = Int("CreateCustomTexture()");
    const std::string entry = std::to_string(id);
    EXPECT_EQ(Eval("GetCustomTextureStatus(" + entry + ")"), "false,") << "no path yet";
    EXPECT_EQ(Eval("LoadCustomTexture(" + entry + ", 'ui/a.dds')"), "") << "no error";
    EXPECT_EQ(Eval("GetCustomTextureStatus(" + entry + ")"), "true,ui/a.dds");

    struct Case {
        std::string call, result;
    };
    // The third argument makes no difference to these refusals. A good path with an unknown entry
    // also reads "Path Not Found", while a path with ".." has an error of its own.
    const Case cases[] = {
        {"LoadCustomTexture(" + entry + ", 'ui/nowhere.dds', true)", "Path Not Found"},
        {"LoadCustomTexture(123456, 'ui/a.dds', false)", "Path Not Found"},
        {"LoadCustomTexture(" + entry + ", '../ui/a.dds')", "Access Denied"},
        {"GetCustomTextureStatus(-1)", "false,"},
        {"GetCustomTextureStatus(123456)", "false,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
    // The failed loads above named other files, so the old path shows that a refusal does not
    // overwrite the entry.
    EXPECT_EQ(Eval("GetCustomTextureStatus(" + entry + ")"), "true,ui/a.dds") << "refused files leave it as it was";
}

// The render thread writes the file after the work queued before it: a texture made, painted and
// saved by one script is saved as painted.
TEST_F(TextureScriptTest, SavedTexturesAreDDSFilesInWritableFolders)
{
    Write("ui/white.tga", textest::TGAFile(8, 4, 0xffffffff));
    std::filesystem::create_directories(std::string(kRoot) + "AppData");
    const std::string emblem = std::string(kRoot) + "AppData/emblem.dds";
    const int id = Int("CreateSynthTex(8, 8, 'dxt5', false)");
    const std::string texture = std::to_string(id);
    // Blend and save are queued by one chunk after the texture's creation, and the queue keeps
    // that order: make, paint, write.
    Run("BlendImages(" + texture + ", {LoadBlendImage('ui/white.tga')}) SaveTextureToFile(" + texture +
        ", 'AppData/emblem.dds')");
    EXPECT_FALSE(std::filesystem::exists(emblem)) << "written by the render thread";
    KR::ProcessSynthTextureQueue();
    const textest::Bytes painted = LevelBytes(Manager().GetLoadedTexture(id), 0);
    const std::string saved = testsupport::ReadFile(emblem);
    // A 128-byte header followed by the single level. 8 x 8 in DXT5 is 4 blocks of 16 bytes, so
    // the file is 192 bytes long.
    ASSERT_EQ(saved.size(), 128u + painted.size());
    EXPECT_EQ(saved.substr(0, 4), "DDS ");
    EXPECT_EQ(saved.substr(128), std::string(painted.begin(), painted.end()));

    // Refused for its folder: data is not one that scripts may write to. The next path begins with
    // AppData but leaves it through "..", so the start of a path is not enough to allow it.
    Run("SaveTextureToFile(" + texture + ", 'data/emblem.dds')");
    Run("SaveTextureToFile(" + texture + ", 'AppData/../emblem.dds')");
    Run("SaveTextureToFile(123456, 'AppData/none.dds')");
    // The destroy is queued ahead of the save, so the texture is gone by the time the save is
    // reached and no file is made.
    Run("DestroySynthTex(" + texture + ") SaveTextureToFile(" + texture + ", 'AppData/gone.dds')");
    KR::ProcessSynthTextureQueue();
    // Checked after the queue has run, since before that even an allowed save would have left no
    // file.
    EXPECT_FALSE(std::filesystem::exists(std::string(kRoot) + "data/emblem.dds"));
    EXPECT_FALSE(std::filesystem::exists(std::string(kRoot) + "emblem.dds"));
    for (const char* none : {"AppData/none.dds", "AppData/gone.dds"})
        EXPECT_FALSE(std::filesystem::exists(std::string(kRoot) + none)) << none << ": no device texture";
}

} // namespace
