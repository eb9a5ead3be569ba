/*
 * Chooses, makes and keeps the shader permutations of the terrain. A terrain type and the pass's
 * state become a LayerKey, the key becomes a slot in a fixed table, and an empty or outdated slot
 * is filled from the shader cache with the defines and flags of that key. Baked shaders take the
 * same path without a key, and the debug, shadow and overlay shaders have one slot each. Stamps
 * beside a table shader record settings its index does not fully tell, so a change of those
 * replaces the shader at its next request.
 */
#include "KR/terrain/trTerrainShaders.h"

#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/terrain/trTerrainVars.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace KR {

namespace {

constexpr const char* kTerrainEffect = "shaders/KR/terrain.fx";
constexpr const char* kMiscEffect = "shaders/KR/terrainMisc.fx";
constexpr const char* kErrorEffect = "shaders/KR/TerrainError.fx";

constexpr uint32_t kNormalMap = 0x2, kGlossMap = 0x8, kAO = 0x20, kEnvMap = 0x200, kSpecPower = 0x1000,
                   kSelfIllum = 0x40000;
constexpr uint16_t kShadowPass = 0x2;
constexpr int kLightShift = 5;

// Reflections ask for the key without shadows even while the shadow switch is on, so one slot can
// be filled under either state of the switch. The stamp holds the state it was filled under.
struct LayerEntry {
    KSL::RCPtr<Shader> shader;
    bool shadowStamp = false;
};
struct BakedEntry {
    KSL::RCPtr<Shader> shader;
    bool shadowStamp = false;
    bool detailStamp = false;
};

LayerEntry s_layers[TerrainShaders::kLayerEntries];
BakedEntry s_baked[TerrainShaders::kBakedEntries];
KSL::RCPtr<Shader> s_debug, s_shadow, s_influence, s_lodInfluence;

Shader::Handle Texture(Shader& shader, const char* name)
{
    return shader.GetTextureParam(name);
}
Shader::Handle Vector(Shader& shader, const char* name)
{
    return shader.GetVectorParam(name);
}

// A shader that already carries data keeps it, so handles bound earlier are not replaced. The new
// binder is handed to the shader; nothing here deletes it.
template <class Binder>
void AttachBinder(Shader& shader)
{
    if (!shader.GetShaderData())
        shader.SetShaderData(new Binder);
}

// The light count sits above the low five bits: shadow with two lights gives 0x2 | 2 << 5 = 0x42.
// Clamping keeps a larger count from spilling into higher bits.
uint16_t PassFlags(bool shadow, int lights)
{
    return uint16_t((shadow ? kShadowPass : 0) | std::clamp(lights, 0, TerrainShaders::kMaxLights) << kLightShift);
}

// A filled slot is returned without looking at the other arguments, so each combination of defines
// and flags needs a slot of its own. Without a cache, or when making fails, the slot stays empty,
// null is returned and the next call tries again.
Shader* GetMiscShader(KSL::RCPtr<Shader>& slot, const char* defines, uint32_t materialFlags, bool influence)
{
    if (!slot && g_pShaderCache) {
        ShaderVariant variant;
        if (defines)
            variant.defines = KSL::StrID(defines);
        variant.materialFlags = materialFlags;
        g_pShaderCache->GetShader(slot, kMiscEffect, variant, true);
        if (slot) {
            if (influence)
                AttachBinder<InfShaderData>(*slot);
            else
                AttachBinder<TeShaderData>(*slot);
        }
    }
    return slot.Get();
}

} // namespace

// Serves the layer, baked, debug and shadow shaders alike. The strings have to match the parameter
// names in the effects.
void TeShaderData::BindParameters(Shader& shader)
{
    diffuseMap = Texture(shader, "DiffuseMap");
    splatMap = Texture(shader, "SplatMap");
    normalMap = Texture(shader, "NormalMap");
    glossMap = Texture(shader, "GlossMap");
    isoMap = Texture(shader, "IsoMap");
    patchInfo = Vector(shader, "PatchInfo");
    angleInfo = Vector(shader, "AngleInfo");
    splatCoef = Vector(shader, "SplatCoef");
    bakedData = Vector(shader, "BakedData");
    invWorldSize = shader.GetFloatParam("InvWorldSize");
    debugInfo = Vector(shader, "DebugInfo");
    heightFogCoef = Vector(shader, "THeightFogCoef");
    splatRemap = Vector(shader, "SplatRemap");
    aoMap = Texture(shader, "AOMap");
    envMap = Texture(shader, "EnvMap");
    noiseMap = Texture(shader, "NoiseMap");
    specularColor = Vector(shader, "SpecularColor");
}

void InfShaderData::BindParameters(Shader& shader)
{
    gridTexture = Texture(shader, "GridTexture");
    paletteTexture = Texture(shader, "PaletteTexture");
    texRemap = Vector(shader, "TexRemap");
    waterHeight = shader.GetFloatParam("WaterHeight");
    patternTexture = Texture(shader, "PatternTexture");
}

namespace TerrainShaders {

LayerKey MakeLayerKey(const KGE::TerrainType& type, bool splat, int lights, bool shadow, int normalImportance,
                      int specularImportance)
{
    LayerKey key;
    key.splat = splat;
    key.vertical = type.vertical;
    key.normal = !type.normal.empty() && type.normalMapImportance >= normalImportance;
    // The order sets the precedence: a specular map of enough importance wins, and one below the
    // threshold falls through to the colour. 0x20FFFFFF has a non-zero top byte and gives 3,
    // 0x00FFFFFF gives 2, and 0 leaves the key's default.
    if (!type.specular.empty() && type.specularMapImportance >= specularImportance)
        key.specular = 1;
    else if (type.specularColor >> 24)
        key.specular = 3;
    else if (type.specularColor & 0xFFFFFFu)
        key.specular = 2;
    key.selfIllum = type.selfIllum;
    key.envMap = !type.envmap.empty();
    key.noAO = type.noAO;
    key.shadow = shadow;
    key.lights = std::clamp(lights, 0, kMaxLights);
    return key;
}

// A mixed-radix number in which each field has its own weight: splat 1, vertical 2, normal 4,
// specular 8, selfIllum 32, envMap 64, noAO 128, shadow 256, lights 512. Splat with a normal map,
// specular 3 and two lights is 1 + 4 + 24 + 1024 = 1053. Specular must stay within 0 to 3 or keys
// would share slots, and a new field needs a weight here and a larger kLayerEntries.
int LayerIndex(const LayerKey& k)
{
    return int(k.splat) +
           2 * (int(k.vertical) +
                2 * (int(k.normal) +
                     2 * (k.specular +
                          4 * (int(k.selfIllum) +
                               2 * (int(k.envMap) + 2 * (int(k.noAO) + 2 * (int(k.shadow) + 2 * k.lights)))))));
}

ShaderVariant LayerVariant(const LayerKey& k, bool forceAOOff)
{
    std::string defines;
    if (k.splat)
        defines += "|SPLAT";
    if (k.vertical)
        defines += "|VERTICAL";
    if (k.specular == 2 || k.specular == 3)
        defines += "|SPECCOLOR";
    ShaderVariant variant;
    if (!defines.empty())
        variant.defines = KSL::StrID(defines.c_str());
    // Specular 1 sets only the gloss flag, 2 relies on the SPECCOLOR define alone, and 3 adds the
    // power flag to that define.
    variant.materialFlags = (k.normal ? kNormalMap : 0) | (k.specular == 1 ? kGlossMap : 0) |
                            (k.specular == 3 ? kSpecPower : 0) | (k.envMap ? kEnvMap : 0) |
                            (k.selfIllum ? kSelfIllum : 0) | (!k.noAO && !forceAOOff ? kAO : 0);
    variant.passFlags = PassFlags(k.shadow, k.lights);
    return variant;
}

// The weights are lod 1, shadow 4 and lights 8, so lod with shadow and two lights is 1 + 4 + 16 =
// 21. The count is clamped here because callers pass it raw, while LayerIndex gets one that
// MakeLayerKey has clamped.
int BakedIndex(bool lod, bool shadow, int lights)
{
    return int(lod) + 4 * (int(shadow) + 2 * std::clamp(lights, 0, kMaxLights));
}

ShaderVariant BakedVariant(bool lod, bool shadow, bool shadowSwitch, bool detailNear, bool forceAOOff, int lights)
{
    std::string defines = "|BAKED";
    if (lod)
        defines += "|LOD";
    if (detailNear)
        defines += "|DETAIL_NEAR";
    ShaderVariant variant;
    variant.defines = KSL::StrID(defines.c_str());
    variant.materialFlags = (lod ? kNormalMap : 0) | (forceAOOff ? 0 : kAO);
    // The shadow flag needs both the request and the switch, yet the index knows only the request;
    // that is why GetBakedShader stamps the switch.
    variant.passFlags = PassFlags(shadow && shadowSwitch, lights);
    return variant;
}

BakedFade ComputeBakedFade(float distanceModifier, float blendStart, float blendEnd, bool reflection, bool lod)
{
    BakedFade fade;
    // The default fade, with `blend` not set here, is the answer for reflections and for near
    // patches without a blend end. Lod blocks go on even with an end of 0.
    if (reflection || (!lod && blendEnd == 0.0f))
        return fade;
    // A blend narrower than a metre (a start on the end, say) is a hard edge a metre wide rather
    // than a division by nothing.
    constexpr float kNarrowestBlend = 1.0f;
    const float m = TerrainDistanceModifier(distanceModifier);
    const float width = blendEnd - blendStart;
    // A start beyond the end by a metre or more keeps its negative width, which turns the slope
    // round.
    fade.a = 100.0f / m / (std::fabs(width) >= kNarrowestBlend ? width : kNarrowestBlend);
    // Read as a * d / 100 + b, the fade is 0 at the scaled start and 1 at the scaled end. With m =
    // 1, start 200 and end 300, a is 1 and b is -2; with m = 2, a is 0.5 and b still -2, so the
    // range moves to 400 to 600.
    fade.b = -(m * blendStart * fade.a * 0.01f);
    fade.blend = true;
    return fade;
}

Shader* GetLayerShader(const KGE::TerrainType& type, bool splat, int lights, bool shadowSwitch, bool reflection)
{
    const LayerKey key = MakeLayerKey(type, splat, lights, shadowSwitch && !reflection,
                                      int(cv::kr_TerrainNormalmapImportance), int(cv::kr_TerrainSpecularmapImportance));
    LayerEntry& entry = s_layers[LayerIndex(key)];
    if (entry.shader && entry.shadowStamp == shadowSwitch)
        return entry.shader.Get();
    if (!g_pShaderCache)
        return nullptr;
    KSL::RCPtr<Shader> made;
    // The fallback name belongs to the shared cache, so it is swapped for this one request and put
    // back straight after; otherwise other effects would fall back to the terrain's error effect
    // too.
    const KSL::StrID error = g_pShaderCache->GetFallbackShaderName();
    g_pShaderCache->SetFallbackShaderName(KSL::StrID(kErrorEffect));
    g_pShaderCache->GetShader(made, kTerrainEffect, LayerVariant(key, cv::kr_ForceTerrainAmbientOcclusionOff != 0),
                              true);
    g_pShaderCache->SetFallbackShaderName(error);
    // A failed attempt empties the slot, and the test above then lets the next call try again. The
    // ambient occlusion override is neither in the key nor stamped, so a change of it reaches a
    // slot only when that slot is refilled.
    entry.shader = made;
    entry.shadowStamp = shadowSwitch;
    if (made)
        AttachBinder<TeShaderData>(*made);
    return made.Get();
}

Shader* GetBakedShader(bool lod, bool shadow, int lights, bool shadowSwitch, bool reflection)
{
    const bool s = shadow && !reflection;
    const bool detailNear = cv::kr_TerrainBakedDetailNear != 0;
    BakedEntry& entry = s_baked[BakedIndex(lod, s, lights)];
    // The near-detail variable has no place in the index, so its stamp is what notices a change.
    if (entry.shader && entry.shadowStamp == shadowSwitch && entry.detailStamp == detailNear)
        return entry.shader.Get();
    if (!g_pShaderCache)
        return nullptr;
    KSL::RCPtr<Shader> made;
    g_pShaderCache->GetShader(
        made, kTerrainEffect,
        BakedVariant(lod, s, shadowSwitch, detailNear, cv::kr_ForceTerrainAmbientOcclusionOff != 0, lights), true);
    entry.shader = made;
    entry.shadowStamp = shadowSwitch;
    entry.detailStamp = detailNear;
    if (made)
        AttachBinder<TeShaderData>(*made);
    return made.Get();
}

Shader* GetDebugShader()
{
    return GetMiscShader(s_debug, "|RENDER_DEBUG", 0, false);
}

Shader* GetShadowShader()
{
    return GetMiscShader(s_shadow, nullptr, ShaderFlags::kMaterialShadowMap, false);
}

Shader* GetInfluenceShader(bool lod)
{
    return lod ? GetMiscShader(s_lodInfluence, "|LOD|RENDER_INFLUENCE", 0, true)
               : GetMiscShader(s_influence, "|BAKED|RENDER_INFLUENCE", 0, true);
}

// The stamps can stay as they are, since an empty slot fails the lookup before they are compared.
// The next request refills it with the variables' current values.
void ReleaseShaders()
{
    for (LayerEntry& entry : s_layers)
        entry.shader.Reset();
    for (BakedEntry& entry : s_baked)
        entry.shader.Reset();
}

void ReleaseAllShaders()
{
    ReleaseShaders();
    s_debug.Reset();
    s_shadow.Reset();
    // The overlays too: nothing of the terrain's may outlive the device it was made on.
    s_influence.Reset();
    s_lodInfluence.Reset();
}

} // namespace TerrainShaders
} // namespace KR
