/*
 * Exercises the shader cache through effects written to scratch files: sharing by key, falling
 * back when an effect cannot be made, and reloading in place. Every effect differs only in its
 * number of passes, so GetPassCount tells which source a shader was built from. The fixture
 * creates a fresh cache for each test on top of the device and parameter context of ShaderTest.
 */
#include "ShaderFixture.h"

#include "KR/dev/krShaderCache.h"

#include <memory>

namespace {

using KR::Shader;

class ShaderCacheTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // The fallback name is global and one test replaces it, so the old value is put back in
        // TearDown.
        saved = KR::g_FallbackShaderName;
        cache.reset(KR::ShaderCache::Create());
    }
    void TearDown() override
    {
        // The cache goes first, while the state cache, the file system and the device that the
        // base class tears down are still there.
        cache.reset();
        KR::g_FallbackShaderName = saved;
        ShaderTest::TearDown();
    }
    KSL::StrID saved;
    std::unique_ptr<KR::ShaderCache> cache;
};

} // namespace

TEST_F(ShaderCacheTest, EqualKeysShareOneShaderMadeOnce)
{
    EXPECT_EQ(KR::g_pShaderCache, cache.get());
    const std::string a = Write("a.fx", Effect("")), b = Write("b.fx", Effect("", 2));
    KSL::RCPtr<Shader> first, again, other, variant;
    cache->GetDefaultShader(first, a.c_str());
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetName(), a.c_str());
    // With the source gone, a second request can succeed only from the cache.
    std::filesystem::remove(a);
    cache->GetDefaultShader(again, a.c_str());
    EXPECT_EQ(again, first) << "the second request reads no source";
    cache->GetDefaultShader(other, b.c_str());
    KR::ShaderVariant flags;
    // The path stays that of `other`; the flags alone make a different key and so a separate
    // shader.
    flags.materialFlags = 1;
    cache->GetShader(variant, b.c_str(), flags, true);
    ASSERT_TRUE(other && variant);
    EXPECT_NE(other, variant);
    // Queue indices follow the order of creation, and the repeated request for `a` used none up.
    EXPECT_EQ(first->GetQueueIndex(), 0);
    EXPECT_EQ(other->GetQueueIndex(), 1);
    EXPECT_EQ(variant->GetQueueIndex(), 2);

    // Starts out holding a shader, so the check below shows that a miss clears the caller's
    // pointer.
    KSL::RCPtr<Shader> notLoaded(first);
    cache->GetShader(notLoaded, Write("c.fx", Effect("")).c_str(), KR::ShaderVariant{}, false);
    EXPECT_FALSE(notLoaded) << "without loading, only existing shaders come back";
    cache.reset();
    EXPECT_EQ(KR::g_pShaderCache, nullptr);
    EXPECT_EQ(first->GetPassCount(), 1) << "handed-out shaders outlive the cache";
}

TEST_F(ShaderCacheTest, AnEffectThatCannotBeMadeFallsBack)
{
    // Three passes mark the fallback. The shader made from it still carries the name that was
    // asked for.
    KR::g_FallbackShaderName = KSL::StrID(Write("error.fx", Effect("", 3)).c_str());
    KSL::RCPtr<Shader> missing, broken;
    cache->GetDefaultShader(missing, "scratch/fx/none.fx");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetPassCount(), 3);
    EXPECT_STREQ(missing->GetName(), "scratch/fx/none.fx");
    EXPECT_EQ(missing->GetFallbackName(), KR::g_FallbackShaderName);
    cache->GetDefaultShader(broken, Write("broken.fx", "technique {").c_str());
    EXPECT_TRUE(broken);

    KR::g_FallbackShaderName = KSL::StrID("scratch/fx/absent.fx");
    KSL::RCPtr<Shader> none;
    cache->GetDefaultShader(none, "scratch/fx/other.fx");
    EXPECT_FALSE(none) << "no shader when the fallback fails too";
}

TEST_F(ShaderCacheTest, ReloadRebuildsEveryShaderInPlace)
{
    const std::string a = Write("a.fx", Effect("")), b = Write("b.fx", Effect(""));
    KSL::RCPtr<Shader> first, second;
    cache->GetDefaultShader(first, a.c_str());
    cache->GetDefaultShader(second, b.c_str());
    Write("a.fx", Effect("", 2));
    // The counter is shared by all shaders, so the test measures its growth: one step for each of
    // the two rebuilt shaders.
    const uint32_t changes = Shader::GetChangeCount();
    cache->ReloadAll();
    EXPECT_EQ(first->GetPassCount(), 2);
    EXPECT_EQ(first->GetQueueIndex(), 0);
    EXPECT_EQ(second->GetQueueIndex(), 1);
    EXPECT_EQ(Shader::GetChangeCount(), changes + 2);
    KSL::RCPtr<Shader> same;
    // The cache still answers with the same object, so pointers held from before the reload see
    // the new passes.
    EXPECT_EQ(cache->GetDefaultShader(same, a.c_str()), first);
}
