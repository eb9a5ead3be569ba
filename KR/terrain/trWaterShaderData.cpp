/*
 * Hands the water effects their textures and vectors. BindParameters looks the handles up once for
 * a shader, and the Set methods then write through them, skipping handles that are null. Both
 * binders share the helpers for wave frames, height fog and global bump. The foam texture is held
 * in a file-wide id from its first use until ReleaseWaterTextures.
 */
#include "KR/terrain/trWaterShaderData.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTarget.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krSystemTextures.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trWaterTime.h"
#include "KR/world/cameras/krCamera.h"
#include "platform/fx/fxEffect.h"

namespace KR {

namespace {

constexpr const char* kFoamTexture = "textures/water/foam.dds";
constexpr const char* kBumpNames[3] = {"WaterBump", "WaterBump2", "WaterBump3"};

// Stays kNoTexture until the foam is first asked for, and returns to it on release.
TextureId s_foam = kNoTexture;

// Looks the id up once and keeps it, then asks the manager for the texture on each call. Without a
// manager the result is null and the id stays unset, so a later call can still find it.
plat::GfxTexture* FoamTexture()
{
    if (!g_pTextureManager)
        return nullptr;
    if (s_foam == kNoTexture)
        s_foam = g_pTextureManager->GetTextureId(TextureLoadMode::Static, kFoamTexture);
    return g_pTextureManager->GetTexture(s_foam);
}

plat::GfxTexture* GlobalBumpTexture()
{
    const TextureId id = g_SystemTextures.waterBump;
    return g_pTextureManager && id != kNoTexture ? g_pTextureManager->GetTexture(id) : nullptr;
}

// A null handle is skipped here and in SetTexture, so callers can pass every parameter without
// checking that the effect has it.
void SetVector(Shader& shader, Shader::Handle handle, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (handle)
        shader.GetEffect()->SetVector(handle, v);
}

void SetTexture(Shader& shader, Shader::Handle handle, plat::GfxTexture* texture)
{
    if (handle)
        shader.SetTexture(handle, texture);
}

// Without a context nothing is written, so the effect keeps the fog it had.
void SetHeightFog(Shader& shader, Shader::Handle handle, ShaderParams* context)
{
    if (handle && context) {
        const Float4& fog = context->GetVector(ShaderVector::HeightFog);
        SetVector(shader, handle, fog.x, fog.y, fog.z, fog.w);
    }
}

// Shifted animation: three frames drifting against each other; else the frame of the time.
void SetBumps(Shader& shader, const Shader::Handle (&bumps)[3], int32_t timeMs)
{
    // Type 1 fills all three bump slots with fixed frames and ignores the time. Other types write
    // the first slot only and leave the other two as they were.
    if (cv::kr_WaterAnimType == 1) {
        for (size_t i = 0; i < 3; ++i)
            SetTexture(shader, bumps[i], TerrainRenderer::GetWaterAnimationFrame(i));
    } else {
        SetTexture(shader, bumps[0], TerrainRenderer::GetAnimatedWaterTexture(timeMs));
    }
}

} // namespace

void WaShaderData::BindParameters(Shader& shader)
{
    for (size_t i = 0; i < 3; ++i)
        waterBump[i] = shader.GetTextureParam(kBumpNames[i]);
    waterRefl = shader.GetTextureParam("WaterRefl");
    waterRefr = shader.GetTextureParam("WaterRefr");
    linDepth = shader.GetTextureParam("LinDepth");
    foamMap = shader.GetTextureParam("FoamMap");
    heightFog = shader.GetVectorParam("HeightFog");
    waterSpec = shader.GetVectorParam("WaterSpec");
    waterEnv = shader.GetTextureParam("WaterEnv");
    bullOffset = shader.GetVectorParam("BullOffset");
    globalBump = shader.GetTextureParam("GlobalBump");
    invRTSize = shader.GetVectorParam("InvRTSize");
    waterParams = shader.GetVectorParam("WaterParams");
}

void WaShaderData::Set(Shader& shader, int32_t timeMs, const WaterScene& scene, ShaderParams* context,
                       const Camera* camera)
{
    SetBumps(shader, waterBump, timeMs);
    // Without a context the wind counts as 0, while the phase in x still advances with the time.
    const float wind = context ? context->GetScalar(ShaderScalar::WindPower) : 0.0f;
    SetVector(shader, waterParams, WaterPhase(timeMs), wind, 0.0f, 0.0f);
    // With the switch off a null texture is set instead of skipping the call, so a picture from an
    // earlier draw does not stay bound.
    SetTexture(shader, waterRefl, scene.reflection ? scene.smallReflection : nullptr);
    SetTexture(shader, waterRefr, scene.refraction ? scene.refractionTexture : nullptr);
    SetTexture(shader, linDepth, scene.linearDepth);
    SetHeightFog(shader, heightFog, context);
    // The handle is tested here too because the argument is evaluated before SetTexture can test
    // it: an effect without foam would otherwise load the texture for nothing.
    if (foamMap)
        SetTexture(shader, foamMap, FoamTexture());
    SetTexture(shader, globalBump, GlobalBumpTexture());
    if (camera)
        SetVector(shader, bullOffset, camera->projOffset[0], camera->projOffset[1], 0.0f, 0.0f);
    // The index may be negative or past the list, and the entry itself may be null. In these
    // cases, or with a zero size, InvRTSize keeps its last value. A target of 1280 x 720 gives
    // about 0.00078 and 0.00139.
    const int current = g_CurrentRenderTarget;
    const RenderTarget* target =
        current >= 0 && size_t(current) < g_RenderTargets.size() ? g_RenderTargets[size_t(current)] : nullptr;
    if (target && target->width > 0 && target->height > 0)
        SetVector(shader, invRTSize, 1.0f / float(target->width), 1.0f / float(target->height), 0.0f, 0.0f);
}

void MyShaderData::BindParameters(Shader& shader)
{
    height = shader.GetFloatParam("Height");
    for (size_t i = 0; i < 3; ++i)
        waterBump[i] = shader.GetTextureParam(kBumpNames[i]);
    waterRefl = shader.GetTextureParam("WaterRefl");
    globalBump = shader.GetTextureParam("GlobalBump");
    heightFog = shader.GetVectorParam("HeightFog");
    worldOffset = shader.GetVectorParam("WorldOffset");
    waterParams = shader.GetVectorParam("WaterParams");
}

// Sets what all regions share. WorldOffset and WaterParams are left to SetRegion, so the phase and
// wind do not reach this shader from here.
void MyShaderData::Set(Shader& shader, int32_t timeMs, const WaterScene& scene, ShaderParams* context)
{
    SetHeightFog(shader, heightFog, context);
    SetBumps(shader, waterBump, timeMs);
    SetTexture(shader, globalBump, GlobalBumpTexture());
    SetTexture(shader, waterRefl, scene.reflection ? scene.smallReflection : nullptr);
}

// Called for each region's own values; all four components of both vectors are passed on as given.
void MyShaderData::SetRegion(Shader& shader, const float offset[4], const float params[4])
{
    SetVector(shader, worldOffset, offset[0], offset[1], offset[2], offset[3]);
    SetVector(shader, waterParams, params[0], params[1], params[2], params[3]);
}

void ReleaseWaterTextures()
{
    if (g_pTextureManager && s_foam != kNoTexture)
        g_pTextureManager->ReleaseTextureRef(s_foam);
    // Forgetting the id makes the next FoamTexture call look it up again and keeps a second
    // release from dropping the reference twice.
    s_foam = kNoTexture;
}

} // namespace KR
