#pragma once
// The terrain's shader permutations: the variant keys of the layer and baked effects, the fixed
// tables of shaders made for them (rebuilt when the settings a key was made with change), and the
// binders of the terrain's own effect parameters. Device thread.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/dev/shaders/krShaderKey.h"

#include <cstdint>

namespace KGE {
struct TerrainType;
}

namespace KR {

// The parameters of "terrain.fx" and of the debug and shadow shaders of "terrainMisc.fx".
class TeShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle diffuseMap = nullptr, splatMap = nullptr, normalMap = nullptr, glossMap = nullptr, isoMap = nullptr,
                   patchInfo = nullptr, angleInfo = nullptr, splatCoef = nullptr, bakedData = nullptr,
                   invWorldSize = nullptr, debugInfo = nullptr, heightFogCoef = nullptr, splatRemap = nullptr,
                   aoMap = nullptr, envMap = nullptr, noiseMap = nullptr, specularColor = nullptr;
};

// The parameters of the influence overlays of "terrainMisc.fx".
class InfShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle gridTexture = nullptr, paletteTexture = nullptr, texRemap = nullptr, waterHeight = nullptr,
                   patternTexture = nullptr;
};

namespace TerrainShaders {

constexpr int kLayerEntries = 4096;
constexpr int kBakedEntries = 128;
constexpr int kMaxLights = 7;

// What a layer's permutation depends on.
struct LayerKey {
    bool splat = false, vertical = false, normal = false;
    // 0 none, 1 gloss map, 2 specular colour, 3 specular colour with its power in alpha.
    int specular = 0;
    bool selfIllum = false, envMap = false, noAO = false, shadow = false;
    int lights = 0;
};

// The key of a terrain type: its maps count when their importance reaches the thresholds.
LayerKey MakeLayerKey(const KGE::TerrainType& type, bool splat, int lights, bool shadow, int normalImportance,
                      int specularImportance);
int LayerIndex(const LayerKey& key);
ShaderVariant LayerVariant(const LayerKey& key, bool forceAOOff);
// `shadow` asks for shadows, `shadowSwitch` is whether the shadow map is drawn at all.
int BakedIndex(bool lod, bool shadow, int lights);
ShaderVariant BakedVariant(bool lod, bool shadow, bool shadowSwitch, bool detailNear, bool forceAOOff, int lights);

// How far the baked terrain shows: alpha = distance x a + b (metres from the eye), ramping from the
// blend start to the blend end scaled by the distance modifier (at most 100). In a reflection, and
// for the near patches (not `lod`) with the blend end 0, it is opaque everywhere and `blend` is off.
struct BakedFade {
    float a = 0, b = 1;
    bool blend = false;
};
BakedFade ComputeBakedFade(float distanceModifier, float blendStart, float blendEnd, bool reflection, bool lod);

// The cached permutations; made (with a TeShaderData) on first use and again when the shadow
// switch, or for the baked ones kr.TerrainBakedDetailNear, changed since. Null without a cache.
// A layer permutation that cannot be made is the "TerrainError.fx" effect.
Shader* GetLayerShader(const KGE::TerrainType& type, bool splat, int lights, bool shadowSwitch, bool reflection);
Shader* GetBakedShader(bool lod, bool shadow, int lights, bool shadowSwitch, bool reflection);
// The single shaders of "terrainMisc.fx", made on first use.
Shader* GetDebugShader();
Shader* GetShadowShader();
Shader* GetInfluenceShader(bool lod);
// Both tables (when the shader cache changed).
void ReleaseShaders();
// Both tables and the single shaders.
void ReleaseAllShaders();

} // namespace TerrainShaders
} // namespace KR
