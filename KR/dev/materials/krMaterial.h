#pragma once
// How a surface is drawn: an effect with a variant, seven textures with a texture-coordinate
// window, and options. Records live in the material manager's sets for the whole run and are
// handed out by address; meshes may hold copies of their own.
#include "KR/dev/shaders/krShaderKey.h"
#include "KR/dev/textures/krTextureTypes.h"

#include <atomic>
#include <cstdint>

namespace KR {

class Shader;

// Texture slots of a material.
namespace MaterialSlot {
enum : int { Diffuse, Normal, Gloss, Colorization, EnvironmentMask, AmbientOcclusion, SelfIllumination, Count };
}

// Option bits; the others are carried for the render objects that read them.
namespace MaterialOption {
constexpr uint32_t kTwoSided = 0x1;
constexpr uint32_t kAlphaTested = 0x2;
constexpr uint32_t kDepthWrite = 0x8;
constexpr uint32_t kWater = 0x20;
constexpr uint32_t kCastsShadows = 0x200;
constexpr uint32_t kReceivesShadows = 0x400;
constexpr uint32_t kMaskedColorization = 0x4000;
} // namespace MaterialOption

// Variant bits a material reads or sets.
namespace MaterialDefine {
constexpr uint32_t kNormalMap = 0x2, kNormalMap2 = 0x4, kColorization = 0x800, kAlphaTest = 0x10000;
constexpr uint16_t kPassShadow = 0x2, kPassStipple = 0x4, kPassRed = 0x8, kPassFlatNormals = 0x10;
constexpr int kPassLightShift = 5;
constexpr int kInstanceByteShift = 24;
} // namespace MaterialDefine

struct Material {
    Material();
    // A copy shares the source's texture ids and never releases them: only the record they were
    // requested for does.
    Material(const Material& other);
    ~Material();
    Material& operator=(const Material& other);

    // Releases the textures this record owns, zeroes the flag words and the defines, frees the
    // sub-materials.
    void Clear();

    // The shader for a drawing pass (the render operation's layer flags); null when there is no
    // shader cache or it has none for the pass yet. Only the render thread makes missing shaders.
    Shader* GetShader(uint32_t opFlags) const;
    // The instanced shader for a drawing pass: false without instancing, for colourized
    // materials and for effects that draw fewer than two instances. True with a null shader when
    // the caller is not the render thread and the shader is not made yet.
    bool GetInstancedShader(uint32_t opFlags, Shader*& shader) const;
    uint16_t ComputePassFlags(uint32_t opFlags) const;

    bool HasEffect() const { return key.effect != KSL::g_EmptyStrID; }
    // Gives a shaderless material an effect: the variant's flags are added and its defines taken
    // when the material has none.
    void SetDefaultShader(const char* effectName, const ShaderVariant& variant);
    // Null past the sub-materials.
    Material* GetSubMaterial(int index) const;
    int GetMaterialCount() const { return subMaterialCount + 1; }
    void GetUVWindow(float& u, float& v, float& width, float& height) const;
    void DisableInstancing();
    int GetInstanceByte() const { return int(key.variant.geometryFlags >> MaterialDefine::kInstanceByteShift); }

    TextureId textures[MaterialSlot::Count];
    KSL::StrID name;
    // Effect file, extra defines and the four flag words of the variant.
    TShaderKey key;
    uint32_t options = MaterialOption::kAlphaTested | MaterialOption::kDepthWrite;
    int32_t opacity = 100;
    int32_t instanceCount = 1;
    uint32_t reserved = 0;
    int32_t textureScrollPeriod = 0; // milliseconds, 0 for none
    int32_t wind = 0;                // 0 none, 1 grass, 2 tree, 3 water
    float uOffset = 0.0f, vOffset = 0.0f, uSize = 1.0f, vSize = 1.0f;
    uint8_t noDynamicTextures = 0;
    int32_t subMaterialCount = 0;
    Material* subMaterials = nullptr;
    // Set when an entity's state finds the material (on whichever thread builds the state's render
    // data) while the render thread reads it for every object drawn with it.
    std::atomic<float> textureRequestScale{1.0f};
    // Whether Clear releases the texture ids.
    bool ownsTextures = true;

private:
    // The variant for a request: this pass's flags, the instance byte kept or cleared.
    ShaderVariant RequestVariant(uint32_t opFlags, bool instanced) const;
};

} // namespace KR
