/*
 * Turns a surface record and a drawing pass's layer flags into a shader, and manages the textures
 * and sub-materials the record holds. A request copies the stored variant, fills in the pass
 * flags, keeps or clears the instance byte, and takes the copy to the shader cache with the effect
 * name, so drawing leaves the record unchanged. Assignment and destruction both go through Clear,
 * which relies on each texture slot holding a requested id or kNoTexture.
 */
#include "KR/dev/materials/krMaterial.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"

#include <algorithm>
#include <iterator>

namespace KR {

namespace {

// Op flags that select a special pass; without them a pass has no pass flags.
constexpr uint32_t kOpPassBits = 0x392;
constexpr uint32_t kOpStipple = 0x80, kOpShadowA = 0x4, kOpShadowB = 0x10, kOpRed = 0x2;
constexpr uint32_t kOpNormalMode = 0x30000, kOpFlatNormals = 0x10000;
constexpr uint32_t kGeometryKeptByte = 0x00FFFFFF;

} // namespace

Material::Material()
{
    std::fill(std::begin(textures), std::end(textures), kNoTexture);
}

// Delegates to the default constructor because assignment starts with Clear, which would otherwise
// read uninitialized texture ids.
Material::Material(const Material& other) : Material()
{
    *this = other;
}

Material::~Material()
{
    Clear();
}

void Material::Clear()
{
    for (TextureId& id : textures) {
        if (ownsTextures && id != kNoTexture && g_pTextureManager)
            g_pTextureManager->ReleaseTexture(id);
        id = kNoTexture;
    }
    key.variant = ShaderVariant{};
    // Frees nested levels too, since the destructor of each sub-material calls Clear.
    delete[] subMaterials;
    subMaterials = nullptr;
    subMaterialCount = 0;
}

Material& Material::operator=(const Material& other)
{
    // Without this test Clear would wipe the source before it is copied.
    if (this == &other)
        return *this;
    Clear();
    std::copy(std::begin(other.textures), std::end(other.textures), textures);
    // Must follow Clear, which needs the old value to decide whether the previous ids are
    // released.
    ownsTextures = false;
    name = other.name;
    key = other.key;
    options = other.options;
    opacity = other.opacity;
    instanceCount = other.instanceCount;
    reserved = other.reserved;
    textureScrollPeriod = other.textureScrollPeriod;
    wind = other.wind;
    uOffset = other.uOffset;
    vOffset = other.vOffset;
    uSize = other.uSize;
    vSize = other.vSize;
    noDynamicTextures = other.noDynamicTextures;
    if (other.subMaterialCount > 0 && other.subMaterials) {
        subMaterials = new Material[size_t(other.subMaterialCount)];
        subMaterialCount = other.subMaterialCount;
        for (int i = 0; i < subMaterialCount; ++i)
            subMaterials[i] = other.subMaterials[i];
    }
    return *this;
}

// Without a bit of kOpPassBits the result is 0, even when 0x4 or a normal mode is set. Layer flags
// 0x380 give stipple 0x4 plus the light bits 3 << 5, together 0x64; 0x14 gives the shadow flag
// 0x2.
uint16_t Material::ComputePassFlags(uint32_t opFlags) const
{
    using namespace MaterialDefine;
    if (!(opFlags & kOpPassBits))
        return 0;
    uint32_t flags = 0;
    if (opFlags & kOpStipple)
        flags += kPassStipple;
    if ((opFlags & kOpShadowA) && (opFlags & kOpShadowB))
        flags += kPassShadow;
    if (opFlags & kOpRed)
        flags += kPassRed;
    // Both mode bits are compared, so 0x30000 does not select flat normals. The flag is also left
    // out when the material has no normal map bit.
    if ((opFlags & kOpNormalMode) == kOpFlatNormals && (key.variant.materialFlags & (kNormalMap | kNormalMap2)))
        flags += kPassFlatNormals;
    flags += ((opFlags >> 8) & 3) << kPassLightShift;
    return uint16_t(flags);
}

ShaderVariant Material::RequestVariant(uint32_t opFlags, bool instanced) const
{
    // Built in a copy: records are shared by every object that uses them, and requests for one
    // record may come from the frame builder and the render thread at once.
    ShaderVariant variant = key.variant;
    variant.passFlags = ComputePassFlags(opFlags);
    // Clearing the top byte gives a plain draw a different variant from an instanced one of the
    // same material.
    if (!instanced)
        variant.geometryFlags &= kGeometryKeptByte;
    return variant;
}

Shader* Material::GetShader(uint32_t opFlags) const
{
    if (!g_pShaderCache)
        return nullptr;
    KSL::RCPtr<Shader> shader;
    g_pShaderCache->GetShader(shader, key.effect.c_str(), RequestVariant(opFlags, false),
                              RenderDevice::IsRenderThread());
    // The cache keeps the shader alive for as long as it lives.
    return shader.Get();
}

bool Material::GetInstancedShader(uint32_t opFlags, Shader*& shader) const
{
    if (GetInstanceByte() == 0 || (key.variant.materialFlags & MaterialDefine::kColorization))
        return false;
    shader = nullptr;
    if (!g_pShaderCache)
        return true;
    KSL::RCPtr<Shader> found;
    g_pShaderCache->GetShader(found, key.effect.c_str(), RequestVariant(opFlags, true), RenderDevice::IsRenderThread());
    // The caller's pointer is already null here, so a refusal leaves no stale shader behind.
    if (found && found->GetInstancesSupported() < 2)
        return false;
    shader = found.Get();
    return true;
}

void Material::SetDefaultShader(const char* effectName, const ShaderVariant& variant)
{
    key.effect = KSL::StrID(effectName ? effectName : "");
    key.variant.materialFlags |= variant.materialFlags;
    key.variant.geometryFlags |= variant.geometryFlags;
    if (key.variant.defines == KSL::g_EmptyStrID)
        key.variant.defines = variant.defines;
}

Material* Material::GetSubMaterial(int index) const
{
    // Index 0 is the first sub-material, although GetMaterialCount also counts the record itself.
    return index >= 0 && index < subMaterialCount ? &subMaterials[index] : nullptr;
}

void Material::GetUVWindow(float& u, float& v, float& width, float& height) const
{
    u = uOffset, v = vOffset, width = uSize, height = vSize;
}

void Material::DisableInstancing()
{
    // A zero top byte makes GetInstancedShader answer false; the count is reset with it so that
    // the two agree.
    key.variant.geometryFlags &= kGeometryKeptByte;
    instanceCount = 1;
}

} // namespace KR
