/*
 * Runs the shader cache against small effects written to disk and watches what it compiles, stores
 * and hands back. Compilations are read from a process-wide timing counter, so tests compare
 * differences: an unchanged count means the request was served without a compile. Destroying a
 * cache stores its pack, and creating the next one stands for a new run of the game. That order
 * matters wherever a test edits, damages or moves files between two runs. Settings, the fallback
 * name and the shader version are globals shared by all tests, so the fixture puts back those that
 * tests change.
 */
#include "ShaderFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crTiming.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPack.h"
#include "tests/support/LogCapture.h"

#include <memory>

namespace {

using KR::Shader;
using KR::ShaderVariant;
namespace fs = std::filesystem;

// Leaves gpuFlags at its default, because a request through GetShader comes back with the flags
// the cache itself has in force.
ShaderVariant Variant(uint32_t material, uint32_t geometry = 0, uint16_t pass = 0)
{
    ShaderVariant v;
    v.materialFlags = material;
    v.geometryFlags = geometry;
    v.passFlags = pass;
    return v;
}

// Gives each test one cache that starts from empty folders, plus helpers to request shaders, count
// compilations and move on to the next run.
class ShaderCacheTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // A pack left by another test would answer requests and upset the compile counts, and
        // leftover shared headers would change the shader version. The folders must be gone before
        // the cache is created.
        fs::remove_all("AppData");
        fs::remove_all("shaders");
        fs::remove_all("write");
        saved = KR::g_FallbackShaderName;
        cache.reset(KR::ShaderCache::Create());
    }
    void TearDown() override
    {
        // The cache goes first, while the settings it ran with and the base fixture are still in
        // place.
        cache.reset();
        KR::g_FallbackShaderName = saved;
        for (KGE::LuaInt* v : {&KR::cv::kr_SoftShadows, &KR::cv::kr_UseLinearColor, &KR::cv::kr_ForceGlossMapsOff})
            vars.Set(*v, 0);
        vars.Set(KR::cv::kr_EnableZPass, 1);
        vars.Set(KR::cv::kr_UseShaderCache, 1);
        vars.Set(KR::cv::config_ShaderStatsTarget, "");
        ShaderTest::TearDown();
    }
    // Stores the current cache's pack and starts the next run's cache.
    void Restart()
    {
        // Two steps are needed. A single reset(Create()) would build the new cache before the old
        // one is destroyed, so it would start before the pack is stored.
        cache.reset();
        cache.reset(KR::ShaderCache::Create());
    }
    static uint32_t Compiles()
    {
        // The hook may not exist yet, which counts as no compilations. The counter is not reset by
        // a restart, so take a value before the requests and compare with it.
        const KSL::TimingHook* hook = KSL::FindTimingHook("Shader :: CompileEffect");
        return hook ? hook->calls.load() : 0;
    }
    // Asks with loading allowed, so an unknown key is made on the spot. The result is null only
    // when no shader could be made, the fallback included.
    KSL::RCPtr<Shader> Get(const std::string& path, const ShaderVariant& variant = {})
    {
        KSL::RCPtr<Shader> shader;
        cache->GetShader(shader, path.c_str(), variant, true);
        return shader;
    }
    // Follows the version in force at the moment of the call. Keep the result in a variable when
    // the path is needed after the version changes.
    fs::path PackPath() const { return "AppData/ShaderCache/" + KR::g_ShaderVersion + ".kpk"; }

    KSL::StrID saved;
    std::unique_ptr<KR::ShaderCache> cache;
};

} // namespace

TEST_F(ShaderCacheTest, EqualKeysShareOneShader)
{
    EXPECT_EQ(KR::g_pShaderCache, cache.get());
    // Tint exists in the second effect only under RIM, so finding the parameter later proves that
    // the define took part in the compilation.
    const std::string a = Write("a.fx", Effect("")),
                      b = Write("b.fx", "#ifdef RIM\nfloat4 Tint;\n#endif\n" + Effect("", 2));
    // Declarators are initialised from left to right, so the shaders are made in the order first,
    // other, rim, unused. The queue indexes 0 to 3 checked below depend on that order.
    KSL::RCPtr<Shader> first = Get(a), again, other = Get(b), rim = Get(b, Variant(0x4000)),
                       unused = Get(b, Variant(0x1));
    ASSERT_TRUE(first && other && rim && unused);
    EXPECT_STREQ(first->GetName(), a.c_str());
    // With the source gone, the second request can only succeed by finding the shader already
    // made.
    fs::remove(a);
    cache->GetDefaultShader(again, a.c_str());
    EXPECT_EQ(again, first) << "the second request reads no source";
    EXPECT_EQ(first->GetQueueIndex(), 0);
    EXPECT_EQ(other->GetQueueIndex(), 1);
    EXPECT_EQ(rim->GetQueueIndex(), 2);
    EXPECT_NE(rim->GetParameter("Tint", Shader::kFloatVector), nullptr) << "the key's defines reach the compiler";
    // Flag 0x1 changes nothing in this effect's text, yet it makes a different key and so a
    // separate shader with its own index.
    EXPECT_NE(unused, other);
    EXPECT_EQ(unused->GetQueueIndex(), 3);

    // Starts out holding a shader, so the check shows that a failed lookup clears the pointer
    // instead of leaving the old value.
    KSL::RCPtr<Shader> notLoaded(first);
    cache->GetShader(notLoaded, Write("c.fx", Effect("")).c_str(), ShaderVariant{}, false);
    EXPECT_FALSE(notLoaded) << "without loading, only existing shaders come back";
    cache.reset();
    EXPECT_EQ(KR::g_pShaderCache, nullptr);
    EXPECT_EQ(first->GetPassCount(), 1) << "handed-out shaders outlive the cache";
}

TEST_F(ShaderCacheTest, RequestsAreAdaptedToTheSettings)
{
    const std::string path = Write("adapt.fx", "#ifdef INST_METHOD\nfloat Scale;\n#endif\n" + Effect(""));
    // Geometry 0x20000 alone would write INST_METHOD 2. The request is adapted to 0x30000, which
    // writes no define, so Scale is not compiled in.
    KSL::RCPtr<Shader> inst = Get(path, Variant(0, 0x20000));
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->GetVariant().geometryFlags, 0x30000u);
    EXPECT_EQ(inst->GetParameter("Scale", Shader::kFloatScalar), nullptr) << "both bits name no method";

    // The result tells whether the flags changed. No setting has been touched since the cache was
    // made, so the first call has nothing to report.
    EXPECT_FALSE(cache->RefreshGpuFlags());
    const uint32_t gpu = cache->GetGpuFlags();
    EXPECT_EQ(gpu & KR::ShaderFlags::kGpuDX9, KR::ShaderFlags::kGpuDX9);
    vars.Set(KR::cv::kr_SoftShadows, 1);
    vars.Set(KR::cv::kr_UseLinearColor, 1);
    vars.Set(KR::cv::kr_ForceGlossMapsOff, 1);
    EXPECT_TRUE(cache->RefreshGpuFlags()) << "the soft-shadow setting changed";
    EXPECT_FALSE(cache->RefreshGpuFlags());
    // The exclusive or leaves 0x18, that is bits 3 and 4. Under the settings above both are
    // dropped and 0x300000, bits 20 and 21, is added.
    KSL::RCPtr<Shader> adapted = Get(path, Variant(0x100018 ^ 0x100000));
    ASSERT_TRUE(adapted);
    EXPECT_EQ(adapted->GetVariant().materialFlags, 0x300000u);
    EXPECT_EQ(adapted->GetVariant().gpuFlags, gpu);
}

TEST_F(ShaderCacheTest, ALaterRunLoadsStoredFormsWithoutCompiling)
{
    const std::string a = Write("a.fx", Effect("")), b = Write("b.fx", Effect("", 3));
    const uint32_t before = Compiles();
    // Neither text mentions the define of flag 0x1, so both variants of b compile to the same
    // form. With a this makes three compilations, since keys are not compared by result while
    // compiling.
    KSL::RCPtr<Shader> plain = Get(b), flagged = Get(b, Variant(0x1));
    ASSERT_TRUE(Get(a) && plain && flagged);
    EXPECT_EQ(Compiles(), before + 3);
    EXPECT_NE(flagged->GetEffect(), plain->GetEffect()) << "a first compilation makes its own effect";
    // The old shaders are still held here, which is allowed because they outlive their cache. They
    // are replaced by the next run's shaders below.
    Restart();
    ASSERT_TRUE(fs::exists(PackPath()));
    plain = Get(b);
    flagged = Get(b, Variant(0x1));
    ASSERT_TRUE(plain && flagged && Get(a));
    EXPECT_EQ(plain->GetPassCount(), 3);
    EXPECT_EQ(Compiles(), before + 3) << "every key was loaded from the pack";
    EXPECT_EQ(flagged->GetEffect(), plain->GetEffect()) << "keys stored as one compiled form share its effect";
    // The queue index goes with the shared effect here, whereas shaders compiled from source get
    // an index for each key.
    EXPECT_EQ(flagged->GetQueueIndex(), plain->GetQueueIndex());

    // Index lines are read without regard to the case of the source hash; lines this cache
    // never writes are skipped.
    Restart();
    // The pack is edited in memory: its bytes are copied into a block, which is then opened as a
    // pool and as a pack file system. The calls return an error, so nullptr means success.
    KSL::RCPtr<KSL::IBlock> file;
    KSL::CreateMemBlock(file, 4096);
    const std::string bytes = testsupport::ReadFile(PackPath());
    ASSERT_EQ(file->SetSize(uint32_t(bytes.size())), nullptr);
    ASSERT_EQ(file->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    KSL::RCPtr<KSL::IPool> pool;
    KSL::RCPtr<KSL::IFileSystem> pack;
    ASSERT_EQ(KSL::OpenBlockPool(pool, file), nullptr);
    ASSERT_EQ(KSL::CreatePackFS(pack, pool), nullptr);
    std::string index;
    {
        KSL::RCPtr<KSL::IBlock> block;
        ASSERT_EQ(pack->Open(block, "binary.idx", KSL::FS::kRead), nullptr);
        index.resize(block->GetSize());
        ASSERT_EQ(block->Read(0, index.data(), uint32_t(index.size())), nullptr);
    }
    // Only the key of the first line, up to its equals sign, is changed to upper case; the value
    // behind it stays as stored. The cast to uint8_t keeps toupper defined for bytes above 127.
    for (size_t i = 0; i < index.size() && index[i] != '='; ++i)
        index[i] = char(std::toupper(uint8_t(index[i])));
    // The added lines cover one without a separator and one whose two sides are paths leading out
    // of the folder. They stand in front, so the reader must get past them to reach the real
    // entries.
    index = "junk without equals\n../x=../y\n" + index;
    {
        // The inner scope releases the block before the pack is flushed.
        KSL::RCPtr<KSL::IBlock> block;
        ASSERT_EQ(pack->Open(block, "binary.idx", KSL::FS::kWrite | KSL::FS::kTruncate), nullptr);
        ASSERT_EQ(block->SetSize(uint32_t(index.size())), nullptr);
        ASSERT_EQ(block->Write(0, index.data(), uint32_t(index.size())), nullptr);
    }
    // Brings the edited index into the memory block. The bytes written to disk below would
    // otherwise not be sure to hold it.
    ASSERT_EQ(pack->Flush(), nullptr);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next cache opens it.
    std::ofstream(PackPath(), std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(file->GetMemory()), file->GetSize());
    Restart();
    ASSERT_TRUE(Get(a) && Get(b));
    // No new compilation means the upper-case key was still matched and the added lines did no
    // harm.
    EXPECT_EQ(Compiles(), before + 3);
}

// The user's folder mounted after the cache was made (the scripts set it up when they like): the
// cache takes the pack kept there at its next request, with what it compiled before, and stores it
// there.
TEST_F(ShaderCacheTest, AUserFolderMountedLaterHoldsThePack)
{
    const std::string a = Write("a.fx", Effect("")), b = Write("b.fx", Effect("", 2)), c = Write("c.fx", Effect("", 3));
    ASSERT_TRUE(Get(a));
    Restart();
    ASSERT_TRUE(fs::exists(PackPath()));
    // A start before the folder is there: the pack is not found.
    cache.reset();
    // The cache is destroyed before the folder is renamed, so its pack is stored and no longer in
    // use when the files move.
    fs::rename("AppData", "UserFolder");
    cache.reset(KR::ShaderCache::Create());
    const uint32_t before = Compiles();
    // The renamed folder is out of reach, so c has to be compiled, which is the first of the two
    // compilations counted in this test.
    ASSERT_TRUE(Get(c));
    EXPECT_EQ(Compiles(), before + 1);

    // Mounted, the user's folder hides the one the cache made in the game's folder.
    fs::remove_all("AppData");
    fs::rename("UserFolder", "AppData");
    // Only announces the folder. The pack in it is taken up by the requests that follow.
    KR::OnUserFolderMounted();
    ASSERT_TRUE(Get(a) && Get(b));
    EXPECT_EQ(Compiles(), before + 2) << "a comes from the user's pack, b is new";
    Restart();
    ASSERT_TRUE(Get(a) && Get(b) && Get(c));
    EXPECT_EQ(Compiles(), before + 2) << "the user's pack holds all three, c compiled before the folder was there";
}

TEST_F(ShaderCacheTest, EditingAnIncludeStartsANewPack)
{
    // Write places files two folders below the working directory, so ../../shaders ends up as the
    // shaders folder there.
    Write("../../shaders/common.fh", "float4 Tint;\n");
    Write("../../shaders/KR/light.fh", "float Scale;\n");
    const std::string path = Write("inc.fx", Effect(""));
    // The fixture's cache was made before these headers existed. A new one is needed for the
    // version to cover them.
    Restart();
    ASSERT_TRUE(Get(path));
    // Both values are copied now, because the globals behind them change with the next version.
    const std::string firstVersion = KR::g_ShaderVersion;
    const fs::path firstPack = PackPath();

    Write("../../shaders/KR/light.fh", "float Scale2;\n");
    Restart();
    EXPECT_NE(KR::g_ShaderVersion, firstVersion);
    // Read only after the restart has stored the first pack. These bytes are the reference for
    // showing that later runs leave it alone.
    const std::string firstBytes = testsupport::ReadFile(firstPack);
    ASSERT_FALSE(firstBytes.empty());
    const uint32_t before = Compiles();
    ASSERT_TRUE(Get(path));
    EXPECT_EQ(Compiles(), before + 1) << "the new pack starts empty";
    Restart();
    EXPECT_EQ(testsupport::ReadFile(firstPack), firstBytes) << "the old pack is left as it was";
    EXPECT_TRUE(fs::exists(PackPath()));

    // A change noticed while running stores the current pack and opens the other one.
    Write("../../shaders/common.fh", "float4 Tint2;\n");
    ASSERT_EQ(cache->RecalcShaderVersion(), nullptr);
    EXPECT_EQ(cache->GetPackPath(), PackPath().string());
    // A folder under the header's name gives an entry that is present but cannot be read as a
    // file.
    fs::remove("shaders/common.fh");
    fs::create_directories("shaders/common.fh");
    const std::string version = KR::g_ShaderVersion;
    EXPECT_NE(cache->RecalcShaderVersion(), nullptr) << "an unreadable include is an error";
    // A failed recalculation must keep the version in force, or the cache would go on under a name
    // that matches no set of headers.
    EXPECT_EQ(KR::g_ShaderVersion, version);
}

// An effect's own include, not only the shared headers, decides its compiled form.
TEST_F(ShaderCacheTest, EditingAnEffectsOwnIncludeCompilesItAgain)
{
    Write("parts/tint.fxh", "float4 Tint;\n");
    const std::string path = Write("tinted.fx", Effect("#include \"parts/tint.fxh\"\n"));
    ASSERT_TRUE(Get(path));
    ASSERT_TRUE(Get(path)->GetEffect()->GetParameterByName(nullptr, "Tint"));
    // Only the include changes; the text of the effect itself stays the same. A key built from
    // that text alone would find the old form in the pack.
    Write("parts/tint.fxh", "float4 Shade;\n");
    Restart();
    const uint32_t before = Compiles();
    KSL::RCPtr<Shader> shader = Get(path);
    ASSERT_TRUE(shader);
    // Compiling once more shows that the stored form was passed over, and Shade below shows that
    // the new text was used.
    EXPECT_EQ(Compiles(), before + 1) << "the stored form of the old include was used";
    EXPECT_TRUE(shader->GetEffect()->GetParameterByName(nullptr, "Shade"));
}

TEST_F(ShaderCacheTest, ADamagedPackIsRebuiltNotTrusted)
{
    const std::string path = Write("dmg.fx", Effect("", 2));
    ASSERT_TRUE(Get(path));
    Restart();
    const std::string good = testsupport::ReadFile(PackPath());
    // Makes sure the pack has enough content for the cuts in the middle to destroy something.
    ASSERT_GT(good.size(), 64u);
    std::string flipped = good;
    // Inverting only the second half leaves the start intact, so this damage need not show until
    // later parts of the pack are read.
    for (size_t i = good.size() / 2; i < good.size(); ++i)
        flipped[i] = char(~flipped[i]);
    // Four kinds of damage: right length with wrong bytes, cut in half, intact start with a ruined
    // end, and an empty file.
    const std::string damages[] = {std::string(good.size(), '\xEE'), good.substr(0, good.size() / 2), flipped,
                                   std::string()};
    for (const std::string& damaged : damages) {
        // The cache must be gone before the file is overwritten, otherwise storing its pack could
        // replace the damage.
        cache.reset();
        std::ofstream(PackPath(), std::ios::binary | std::ios::trunc) << damaged;
        testsupport::LogCapture log("shader_pack_damage");
        cache.reset(KR::ShaderCache::Create());
        KSL::RCPtr<Shader> shader = Get(path);
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->GetPassCount(), 2) << "made again, not the fallback";
        // Counted after the damaged run, since how much that run compiles depends on what was
        // still readable. The rule tested is that the run after it compiles nothing.
        const uint32_t before = Compiles();
        Restart();
        ASSERT_TRUE(Get(path));
        EXPECT_EQ(Compiles(), before) << "the rebuilt pack serves the next run";
    }
}

TEST_F(ShaderCacheTest, AnEffectThatCannotBeMadeFallsBack)
{
    // Three passes set the fallback apart from the one-pass effects used for the failures below.
    KR::g_FallbackShaderName = KSL::StrID(Write("error.fx", Effect("", 3)).c_str());
    testsupport::LogCapture log("shader_fallback");
    // The file does not exist. The shader handed out carries the name and variant that were asked
    // for but has the passes of the fallback effect.
    KSL::RCPtr<Shader> missing = Get("scratch/fx/none.fx", Variant(0x1)), broken, wrongKind;
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetPassCount(), 3);
    EXPECT_STREQ(missing->GetName(), "scratch/fx/none.fx");
    EXPECT_EQ(missing->GetFallbackName(), KR::g_FallbackShaderName);
    EXPECT_EQ(missing->GetVariant().materialFlags, 0x1u) << "the fallback is built for the same variant";
    cache->GetDefaultShader(broken, Write("broken.fx", "technique {").c_str());
    EXPECT_TRUE(broken);
    // The text is a valid effect, so the extension alone causes this failure.
    cache->GetDefaultShader(wrongKind, Write("effect.txt", Effect("")).c_str());
    EXPECT_TRUE(wrongKind);
    EXPECT_NE(log.Text().find("Unknown shader extension '.txt'"), std::string::npos);

    // Neither the requested effect nor the fallback exists now, which is the case where callers
    // get null and must check for it.
    KR::g_FallbackShaderName = KSL::StrID("scratch/fx/absent.fx");
    KSL::RCPtr<Shader> none;
    cache->GetDefaultShader(none, "scratch/fx/other.fx");
    EXPECT_FALSE(none) << "no shader when the fallback fails too";
}

TEST_F(ShaderCacheTest, ReloadRebuildsEveryShaderInPlace)
{
    const std::string a = Write("a.fx", Effect("")), b = Write("b.fx", Effect("", 3));
    KSL::RCPtr<Shader> first = Get(a), second = Get(b);
    // Only a has new text, but both shaders are rebuilt, so the change count grows by two and not
    // by one.
    Write("a.fx", Effect("", 2));
    const uint32_t changes = Shader::GetChangeCount();
    cache->ClearIndexes();
    cache->ReloadAll();
    // The pointers taken before the reload show the new pass count, so holders need not request
    // their shaders again. The queue indexes come out as 0 and 1 once more.
    EXPECT_EQ(first->GetPassCount(), 2);
    EXPECT_EQ(first->GetQueueIndex(), 0);
    EXPECT_EQ(second->GetQueueIndex(), 1);
    EXPECT_EQ(Shader::GetChangeCount(), changes + 2);
    KSL::RCPtr<Shader> same;
    EXPECT_EQ(cache->GetDefaultShader(same, a.c_str()), first);
}

TEST_F(ShaderCacheTest, EffectsThatAskForThemGetShadowAndDepthVariants)
{
    // The effect opts in through this variable. ShadowOnly is compiled only with RT_SHADOWMAP,
    // which shows that the shadow variant has its own defines.
    const std::string path = Write("self.fx", "int UseSelfForShadowAndZPass = 1;\n"
                                              "#ifdef RT_SHADOWMAP\nfloat4 ShadowOnly;\n#endif\n" +
                                                  Effect(""));
    // Requests material 0x1000003 with pass flags 0x4. Both variants drop 0x2 and keep 0x1000001;
    // the shadow one adds 0x400000, giving 0x1400001, and the depth one adds 0x800000, giving
    // 0x1800001.
    KSL::RCPtr<Shader> main = Get(path, Variant(0x1000001 | 0x2, 0, 0x4));
    ASSERT_TRUE(main && main->GetShadowVariant() && main->GetZPassVariant());
    const ShaderVariant& shadow = main->GetShadowVariant()->GetVariant();
    EXPECT_EQ(shadow.materialFlags, 0x1400001u);
    EXPECT_EQ(shadow.passFlags, 0);
    EXPECT_NE(main->GetShadowVariant()->GetParameter("ShadowOnly", Shader::kFloatVector), nullptr);
    EXPECT_EQ(main->GetZPassVariant()->GetVariant().materialFlags, 0x1800001u);
    EXPECT_FALSE(main->GetShadowVariant()->GetShadowVariant()) << "variants have no variants of their own";

    vars.Set(KR::cv::kr_EnableZPass, 0);
    // A new material flag makes a new key, so this shader is built under the changed setting
    // instead of being found with its depth variant.
    KSL::RCPtr<Shader> noZ = Get(path, Variant(0x10000));
    ASSERT_TRUE(noZ && noZ->GetShadowVariant());
    EXPECT_FALSE(noZ->GetZPassVariant());
    KSL::RCPtr<Shader> plain = Get(Write("plain.fx", Effect("")), Variant(0x1));
    EXPECT_FALSE(plain->GetShadowVariant());
}

TEST_F(ShaderCacheTest, WithoutTheCacheEffectsComeFromSourceAndNothingIsStored)
{
    // Set after the cache was created, so the setting takes effect on a cache that is already
    // running.
    vars.Set(KR::cv::kr_UseShaderCache, 0);
    const std::string path = Write("direct.fx", Effect("", 2));
    const uint32_t before = Compiles();
    KSL::RCPtr<Shader> shader = Get(path);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->GetPassCount(), 2);
    // Effects made straight from source do not pass through the timed compile step, so the count
    // stays put although a shader was made.
    EXPECT_EQ(Compiles(), before);
    // The restart comes before the setting is turned on again, so the old cache is also destroyed
    // with storing disabled.
    Restart();
    vars.Set(KR::cv::kr_UseShaderCache, 1);
    ASSERT_TRUE(Get(path));
    EXPECT_EQ(Compiles(), before + 1) << "nothing was stored for the next run";
}

TEST_F(ShaderCacheTest, PrecompileListsAreMadeForEachGpuSetting)
{
    const std::string path = Write("pre.fx", "int UseSelfForShadowAndZPass = 1;\n" + Effect(""));
    // The lists mix both line endings, a blank line and a key repeated across files. They still
    // name only two different keys.
    Write("../../write/stats/one.txt", path + "|DIFFUSEMAP\n" + path + "|GPU_DX9|SHADOWNV|DIFFUSEMAP\r\n\n");
    Write("../../write/stats/two.txt", path + "|DIFFUSEMAP\n");
    // Entry 2 is missing on purpose: reading stops at the gap, so the GPU_DX9 entry is not used
    // and only the first one counts.
    Write("../../shaders.ini", "[Precompile]\npath_1=x.fx|GPU_DX81\npath_3=x.fx|GPU_DX9\n");
    cache->RefreshGpuFlags();
    const uint32_t flags = cache->GetGpuFlags();
    EXPECT_EQ(cache->Precompile("shaders.ini"), nullptr) << "no target folder: nothing to do";
    EXPECT_EQ(cache->GetCount(), 0u);

    vars.Set(KR::cv::config_ShaderStatsTarget, "stats");
    testsupport::LogCapture log("shader_precompile");
    EXPECT_EQ(cache->Precompile("shaders.ini"), nullptr);
    EXPECT_NE(log.Text().find("shader compilation finished in 0 seconds"), std::string::npos);
    EXPECT_EQ(cache->GetGpuFlags(), flags) << "the flags in force before come back";

    // Listed keys are made as they are written; their shadow and depth variants are requested with
    // the flags of the setting in force, the first of the file (the list ends before path_2).
    KSL::RCPtr<Shader> plain, withGpu;
    // Passing false forbids loading, so success proves that precompiling made the key. Its gpu
    // flags are still zero, as written in the list, and not adapted to the device.
    ASSERT_TRUE(cache->Get({KSL::StrID(path.c_str()), Variant(0x1)}, plain, false));
    ShaderVariant gpu = Variant(0x1);
    // 0x14 is the value of GPU_DX9 together with SHADOWNV, as in the second line of the first
    // list.
    gpu.gpuFlags = 0x14;
    ASSERT_TRUE(cache->Get({KSL::StrID(path.c_str()), gpu}, withGpu, false));
    ASSERT_TRUE(plain->GetShadowVariant());
    EXPECT_EQ(plain->GetShadowVariant()->GetVariant().gpuFlags, 0x2);
    EXPECT_EQ(withGpu->GetShadowVariant(), plain->GetShadowVariant());
    // Two listed shaders plus one shadow and one depth variant, which both of them share.
    EXPECT_EQ(cache->GetCount(), 4u);

    vars.Set(KR::cv::config_ShaderStatsTarget, "../stats");
    EXPECT_NE(cache->Precompile("shaders.ini"), nullptr) << "the lists stay below write/";
    vars.Set(KR::cv::config_ShaderStatsTarget, "stats");
    fs::remove_all("write/stats/two.txt");
    // A folder with the name of a list cannot be read as text.
    fs::create_directories("write/stats/two.txt/x");
    EXPECT_NE(cache->Precompile("shaders.ini"), nullptr) << "an unreadable list stops it";
}

TEST_F(ShaderCacheTest, WarmingUpDrawsEveryKnownVariantOnce)
{
    const std::string path = Write("warm.fx", Effect(""));
    // The vertex format field starts at bit 7, so 5 and 12 there give three keys for one effect,
    // each with a different vertex layout setting.
    ASSERT_TRUE(Get(path) && Get(path, Variant(0x1, 5u << 7)) && Get(path, Variant(0x1, 12u << 7)));
    testsupport::LogCapture log("shader_warmup");
    std::unique_ptr<KSL::IProgressiveLoad> loader(cache->CreateProgressiveLoad());
    KSL::RunProgressiveLoad(*loader);
    EXPECT_TRUE(loader->IsDone());
    // Once the load is done, a further step must report that no work is left.
    EXPECT_FALSE(loader->Step());
    EXPECT_NE(log.Text().find("shader precache done"), std::string::npos);
    EXPECT_EQ(cache->GetCount(), 3u) << "the known keys are requested again, adapted alike";
}
