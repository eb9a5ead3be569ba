// The terrain's permutation keys and tables, and the baked terrain's fade.
#include "KR/terrain/trTerrainShaders.h"

#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/support/KrVars.h"
#include "KR/terrain/trTerrainVars.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

using namespace KR::TerrainShaders;

// c_str() can be null when a variant has no defines, and a std::string must not be built from a
// null pointer, so null reads as empty text.
std::string Defines(const KR::ShaderVariant& variant)
{
    return variant.defines.c_str() ? variant.defines.c_str() : "";
}

// The index packs the key into bit fields: splat and vertical fill the low two bits, normal adds
// 4, specular (0 to 3) counts in eights, selfIllum adds 32, envMap 64, noAO 128, shadow 256, and
// lights count in units of 512. Two keys that differ in a field must not share an index, or one
// would be handed the other's shader.
TEST(TerrainShaders, LayerKeysGiveTheirIndexDefinesAndFlags)
{
    struct Case {
        LayerKey key;
        int index;
        const char* defines;
        uint32_t material;
        uint16_t pass;
    };
    LayerKey splat, normalGloss, colour, power, env, lit, shadowed, sevenLights, bare;
    splat.splat = true;
    splat.vertical = true;
    normalGloss.normal = true;
    normalGloss.specular = 1;
    colour.specular = 2;
    power.specular = 3;
    power.selfIllum = true;
    env.envMap = true;
    env.noAO = true;
    lit.lights = 3;
    shadowed.shadow = true;
    sevenLights.lights = 7;
    sevenLights.shadow = true;
    sevenLights.noAO = true;
    bare.noAO = true;
    // Material bit 0x20 is ambient occlusion, on unless noAO is set, which is why the default key
    // expects 0x20 and the bare one 0. In the pass flags 0x2 is the shadow and the light count
    // starts at bit 5, so three lights give 3 << 5 = 96.
    const Case cases[] = {
        {LayerKey(), 0, "", 0x20, 0},
        {splat, 3, "|SPLAT|VERTICAL", 0x20, 0},
        {normalGloss, 4 + 8, "", 0x2 | 0x8 | 0x20, 0},
        {colour, 16, "|SPECCOLOR", 0x20, 0},
        {power, 24 + 32, "|SPECCOLOR", 0x1000 | 0x40000 | 0x20, 0},
        {env, 64 + 128, "", 0x200, 0},
        {lit, 3 * 512, "", 0x20, 3 << 5},
        {shadowed, 256, "", 0x20, 0x2},
        // Seven lights fill the index's top three bits.
        {sevenLights, 7 * 512 + 256 + 128, "", 0, 0x2 | 7 << 5},
        {bare, 128, "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayerIndex(c.key), c.index) << c.index;
        const KR::ShaderVariant variant = LayerVariant(c.key, false);
        EXPECT_EQ(Defines(variant), c.defines) << c.index;
        EXPECT_EQ(variant.materialFlags, c.material) << c.index;
        EXPECT_EQ(variant.passFlags, c.pass) << c.index;
    }
    // Seven lights with shadow and noAO give 3584 + 256 + 128 = 3968. Setting the low eight bits
    // as well gives 4095, the largest index a key can reach, and the table must still hold it.
    EXPECT_LT(LayerIndex(sevenLights) | 0xFF, kLayerEntries);
    EXPECT_EQ(LayerIndex(sevenLights) >> 9, 7);
    // The occlusion switch takes AO away from every layer.
    EXPECT_EQ(LayerVariant(LayerKey(), true).materialFlags, 0u);
}

// The last two arguments are the thresholds for the normal map and the gloss map. An importance
// equal to the threshold still counts: the normal map's 2 passes at 2 and fails at 3.
TEST(TerrainShaders, TypeMapsCountWhenTheirImportanceReachesTheThreshold)
{
    KGE::TerrainType type;
    type.normal = "n.tga";
    type.normalMapImportance = 2;
    type.specular = "g.tga";
    type.specularMapImportance = 1;
    // The top byte is the alpha. 0x80 there selects specular 3, a zero alpha with a colour left
    // selects 2, and a colour of zero selects none.
    type.specularColor = 0x80102030;
    type.vertical = true;
    type.envmap = "e.tga";
    EXPECT_TRUE(MakeLayerKey(type, false, 0, false, 2, 0).normal);
    EXPECT_FALSE(MakeLayerKey(type, false, 0, false, 3, 0).normal);
    EXPECT_EQ(MakeLayerKey(type, false, 0, false, 0, 1).specular, 1);
    // Below its threshold the gloss map gives way to the colour, its alpha the power.
    EXPECT_EQ(MakeLayerKey(type, false, 0, false, 0, 2).specular, 3);
    type.specularColor = 0x00102030;
    EXPECT_EQ(MakeLayerKey(type, false, 0, false, 0, 2).specular, 2);
    type.specularColor = 0;
    EXPECT_EQ(MakeLayerKey(type, false, 0, false, 0, 2).specular, 0);
    // Nine lights are cut to 7, the most the index's three light bits can hold; a larger count
    // would run past the table.
    const LayerKey key = MakeLayerKey(type, true, 9, true, 0, 0);
    EXPECT_TRUE(key.splat && key.vertical && key.envMap && key.shadow);
    EXPECT_EQ(key.lights, 7);
}

// The light count sits above the low three bits, so it counts in eights: 1 + 4 + 7 * 8 = 61 for
// the largest key tried here.
TEST(TerrainShaders, BakedKeysGiveTheirIndexDefinesAndFlags)
{
    EXPECT_EQ(BakedIndex(false, false, 0), 0);
    EXPECT_EQ(BakedIndex(true, false, 0), 1);
    EXPECT_EQ(BakedIndex(false, true, 0), 4);
    EXPECT_EQ(BakedIndex(true, true, 7), 1 + 4 + 56);
    EXPECT_LT(BakedIndex(true, true, 7), kBakedEntries);

    // The second argument asks for a shadow and the third tells whether the shadow map is on; pass
    // flag 0x2 needs both.
    KR::ShaderVariant near = BakedVariant(false, true, true, false, false, 2);
    EXPECT_EQ(Defines(near), "|BAKED");
    EXPECT_EQ(near.materialFlags, 0x20u);
    EXPECT_EQ(near.passFlags, 0x2 | 2 << 5);
    KR::ShaderVariant far = BakedVariant(true, true, false, true, true, 0);
    EXPECT_EQ(Defines(far), "|BAKED|LOD|DETAIL_NEAR");
    EXPECT_EQ(far.materialFlags, 0x2u) << "the normal map, no occlusion";
    EXPECT_EQ(far.passFlags, 0) << "no shadow while the shadow map is off";
}

// Alpha is distance * a + b, with start and end first scaled by modifier / 100. For 200 to 250 at
// modifier 100, a is 1 / 50 = 0.02 and b is -4, which gives 0 at 200 m and 1 at 250 m. At modifier
// 50 the ramp runs from 100 to 125 m, so a is 0.04 and b stays -4.
TEST(TerrainShaders, BakedFadeRampsFromTheBlendStartToTheBlendEnd)
{
    struct Case {
        float modifier, start, end;
        bool reflection, lod;
        float alphaZeroAt, alphaOneAt; // metres; 0 when opaque
    };
    const Case cases[] = {
        {100, 200, 250, false, false, 200, 250},
        {150, 200, 250, false, false, 200, 250}, // the modifier is at most 100
        {50, 200, 250, false, true, 100, 125},
        // At 0, below or not a number the modifier would take the whole ground: at least 1, and
        // 100 for no number.
        {0, 200, 250, false, false, 2, 2.5f},
        {-50, 200, 250, false, false, 2, 2.5f},
        {std::nanf(""), 200, 250, false, false, 200, 250},
        // A start on the end is a hard edge a metre wide.
        {100, 200, 200, false, false, 200, 201},
    };
    for (const Case& c : cases) {
        const BakedFade fade = ComputeBakedFade(c.modifier, c.start, c.end, c.reflection, c.lod);
        EXPECT_TRUE(fade.blend);
        // A line is fixed by two points, so checking both ends of the ramp pins a and b together.
        EXPECT_NEAR(c.alphaZeroAt * fade.a + fade.b, 0.0f, 1e-4f) << c.modifier << " " << c.end;
        EXPECT_NEAR(c.alphaOneAt * fade.a + fade.b, 1.0f, 1e-4f) << c.modifier << " " << c.end;
    }
    // With a = 0 and b = 1 the same formula gives alpha 1 at every distance. A reflection is
    // opaque even for far blocks, so it is decided ahead of the far-block ramp.
    for (const BakedFade& opaque :
         {ComputeBakedFade(100, 200, 0, false, false), ComputeBakedFade(100, 200, 250, true, false),
          ComputeBakedFade(100, 200, 250, true, true)}) {
        EXPECT_FALSE(opaque.blend);
        EXPECT_EQ(opaque.a, 0.0f);
        EXPECT_EQ(opaque.b, 1.0f);
    }
    // Far blocks fade by the ramp even without a blend end.
    EXPECT_TRUE(ComputeBakedFade(100, 200, 0, false, true).blend);
}

// A cache that makes an empty shader per request, noting what it was asked and which error effect
// was in place while it was.
class RecordingCache final : public KR::IShaderCache {
public:
    // The fallback is copied as text at the time of the request, since the caller puts the old
    // name back afterwards.
    struct Request {
        std::string effect, fallback;
        KR::ShaderVariant variant;
    };
    // Each call makes a new shader, so an equal pointer from the tables, along with an unchanged
    // request count, shows that an entry was reused.
    KSL::RCPtr<KR::Shader>& GetShader(KSL::RCPtr<KR::Shader>& out, const char* effect, const KR::ShaderVariant& variant,
                                      bool) override
    {
        requests.push_back({effect, fallback.c_str() ? fallback.c_str() : "", variant});
        out = new KR::Shader;
        return out;
    }
    KSL::RCPtr<KR::Shader>& GetDefaultShader(KSL::RCPtr<KR::Shader>& out, const char*) override { return out; }
    bool RefreshGpuFlags() override { return false; }
    KSL::StrID GetFallbackShaderName() override { return fallback; }
    void SetFallbackShaderName(KSL::StrID name) override { fallback = name; }
    const char* RecalcShaderVersion() override { return nullptr; }
    void ClearIndexes() override {}
    void ReloadAll() override {}
    void OnLateInit() override {}
    bool ProcessPending() override { return false; }
    const char* Precompile(const char*) override { return nullptr; }
    KSL::IProgressiveLoad* CreateProgressiveLoad() override { return nullptr; }

    KSL::StrID fallback{"shaders/ErrorShader.fx"};
    std::vector<Request> requests;
};

// The shader tables outlive a single test, so each test must leave them empty and the detail
// switch at 0; otherwise the request counts of the next one would be off.
class TerrainShaderTables : public ::testing::Test {
protected:
    void SetUp() override { KR::g_pShaderCache = &cache; }
    void TearDown() override
    {
        // Released while the cache pointer is still set, and before the cache member itself is
        // destroyed.
        ReleaseAllShaders();
        KR::g_pShaderCache = nullptr;
        vars.Set(KR::cv::kr_TerrainBakedDetailNear, 0);
    }
    RecordingCache cache;
    krtest::ScriptValues vars;
};

TEST_F(TerrainShaderTables, LayerPermutationsAreMadeOnceUnderTheErrorEffectAndAgainWhenTheShadowSwitchChanges)
{
    KGE::TerrainType type;
    // After the type come splat, the light count, the shadow switch and whether this is a
    // reflection.
    KR::Shader* first = GetLayerShader(type, true, 2, false, false);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(cache.requests.size(), 1u);
    EXPECT_EQ(cache.requests[0].effect, "shaders/KR/terrain.fx");
    EXPECT_EQ(cache.requests[0].fallback, "shaders/KR/TerrainError.fx");
    EXPECT_STREQ(cache.fallback.c_str(), "shaders/ErrorShader.fx") << "the error effect is put back";
    // The recording cache attaches no data of its own, so what is found here was put on by the
    // layer table.
    EXPECT_NE(dynamic_cast<KR::TeShaderData*>(first->GetShaderData()), nullptr);

    EXPECT_EQ(GetLayerShader(type, true, 2, false, false), first);
    EXPECT_EQ(cache.requests.size(), 1u);
    // A reflection never shadows: the same entry, still stamped with the switch off.
    EXPECT_EQ(GetLayerShader(type, true, 2, false, true), first);

    // Switching shadows on: the shadowed permutation is new, the unshadowed entry (a reflection's)
    // is made again for the new stamp.
    KR::Shader* shadowed = GetLayerShader(type, true, 2, true, false);
    EXPECT_NE(shadowed, first);
    // Shadow bit 0x2 plus two lights at bit 5: 2 + 64 = 66. The reflection below keeps only the
    // 64.
    EXPECT_EQ(cache.requests.back().variant.passFlags, 0x2 | 2 << 5);
    GetLayerShader(type, true, 2, true, true);
    EXPECT_EQ(cache.requests.size(), 3u);
    EXPECT_EQ(cache.requests.back().variant.passFlags, 2 << 5);

    // The call after the release repeats the last one exactly; only the emptied table makes it a
    // fourth request.
    ReleaseShaders();
    GetLayerShader(type, true, 2, true, true);
    EXPECT_EQ(cache.requests.size(), 4u);
}

TEST_F(TerrainShaderTables, BakedPermutationsAreMadeAgainWhenTheDetailSwitchChanges)
{
    KR::Shader* near = GetBakedShader(false, true, 0, true, false);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(GetBakedShader(false, true, 0, true, false), near);
    EXPECT_EQ(cache.requests.size(), 1u);
    // Baked shaders are requested with the ordinary error effect in place, unlike the layer
    // shaders.
    EXPECT_STREQ(cache.requests[0].fallback.c_str(), "shaders/ErrorShader.fx");

    // The detail switch is not part of the table index, so the entry has to notice the change and
    // be made again; otherwise the old shader would stay in use.
    vars.Set(KR::cv::kr_TerrainBakedDetailNear, 1);
    GetBakedShader(false, true, 0, true, false);
    ASSERT_EQ(cache.requests.size(), 2u);
    EXPECT_EQ(Defines(cache.requests[1].variant), "|BAKED|DETAIL_NEAR");
    // The shadow is still asked for, but with its switch off and no lights the pass flags are 0.
    GetBakedShader(false, true, 0, false, false);
    EXPECT_EQ(cache.requests.size(), 3u) << "and when the shadow switch changes";
    EXPECT_EQ(cache.requests[2].variant.passFlags, 0);
}

} // namespace
