// The realm's scene parameters turned into shader values, the game camera's lenses and the clear
// colour once per built frame, and the cameras brought up to date.
#include "KGE/map/geCurrentRealm.h"
#include "KGE/map/geSceneParams.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krTransform.h"
#include "KR/scene/krEngine.h"
#include "KR/scene/krSceneParams.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KSL/core/crSystem.h"

#include <algorithm>
#include <cmath>

namespace KR {

namespace {

constexpr float kPi = 3.14159265358979f;

// Reads four consecutive parameters starting at `first`, so an index such as kBloom + 4 covers
// kBloom + 4 to kBloom + 7 and the three after `first` must belong to the same group.
Float4 ScaledVector(const KGE::SceneParams& params, int first, int32_t time, float scale)
{
    return {float(params.Eval(first, time)) * scale, float(params.Eval(first + 1, time)) * scale,
            float(params.Eval(first + 2, time)) * scale, float(params.Eval(first + 3, time)) * scale};
}

Float4 Combine(const Float4& a, float scaleA, const Float4& b, float scaleB)
{
    return {a.x * scaleA + b.x * scaleB, a.y * scaleA + b.y * scaleB, a.z * scaleA + b.z * scaleB,
            a.w * scaleA + b.w * scaleB};
}

Float4 Direction(float azimuth, float elevation)
{
    float d[4];
    DirectionFromAngles(azimuth, elevation, d);
    return {d[0], d[1], d[2], d[3]};
}

} // namespace

// Moves each colour channel of `base` towards `target` by k thousandths. The squared mean of three
// sines lies between 0 and 1, so k swings between 0 and kr_SunPulseStrength. With base 200, target
// 100 and k 250 the channel becomes (200000 + 25000 - 50000) / 1000 = 175. The alpha of both
// inputs is dropped and the result is opaque.
uint32_t PulseSunColor(uint32_t base, uint32_t target)
{
    const uint32_t tick = KSL::GetTimeMs();
    // The lower limit of 10 keeps a zero or negative setting from dividing by zero or running the
    // pulse backwards.
    const int period = std::max<int>(cv::kr_SunPulsePeriod, 10);
    const double x = 2.0 * kPi * double(tick) / double(period);
    // The sines repeat after 11, 17 and 6 periods, so their sum repeats only after 1122 and the
    // pulse looks irregular.
    const double s = (std::sin(x / 11.0) + std::sin(x / 17.0) + std::sin(x / 6.0)) / 3.0;
    const int32_t k = int32_t(s * s * double(cv::kr_SunPulseStrength));
    uint32_t result = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const int32_t b = int32_t((base >> shift) & 0xFF), g = int32_t((target >> shift) & 0xFF);
        // A strength above 1000 overshoots the target; the clamp keeps the channel in one byte, so
        // the shift below cannot spill into its neighbour.
        const int32_t c = std::clamp((b * 1000 + g * k - b * k) / 1000, 0, 255);
        result |= uint32_t(c) << shift;
    }
    return result;
}

// Evaluates the parameters at the scene time and writes them to the shader context, the device and
// the game camera. Order matters in the sun block, where colours set earlier are read back to
// derive others. Nothing is changed when the realm has no parameters or the shader context is
// missing.
void Engine::ApplySceneParams()
{
    using P = KGE::SceneParams;
    P* params = KGE::GetCurrentSceneParams();
    if (!params || !m_pShaderParams)
        return;
    // Held to the end of the function, because the cubemap switch at the bottom also writes to the
    // parameters.
    KSL::ScopedLock lock(params->lock);
    const P& p = *params;
    const int32_t t = m_nSceneTime;
    const bool gamma = cv::kr_UseLinearColor != 0;
    ShaderParams& context = *m_pShaderParams;

    // These parameters are stored in hundredths: 2500 becomes 25.0.
    for (auto [scalar, index] : {std::pair{ShaderScalar::FogStart, P::kFogStart},
                                 {ShaderScalar::FogEnd, P::kFogEnd},
                                 {ShaderScalar::FogStart2, P::kFogStart2},
                                 {ShaderScalar::FogEnd2, P::kFogEnd2},
                                 {ShaderScalar::FarZ, P::kFarZ},
                                 {ShaderScalar::ShadowDarkness, P::kShadowDarkness}})
        context.SetScalar(scalar, float(p.Eval(index, t)) * 0.01f);
    const int32_t clock = m_nAnimClock;
    // The clock wraps every 8192 ticks, so 4096 gives 0.5 and 8192 starts again at 0.
    context.SetScalar(ShaderScalar::Time, float(clock % 8192) / 8192.0f);
    context.SetScalar(ShaderScalar::ShadowmapRange, cv::kr_ShadowRange);
    context.SetScalar(ShaderScalar::WindPower, std::clamp(float(cv::kr_WindPower) * 0.01f, 0.0f, 1.0f));

    // The fog colour's alpha carries half the highest map border in metres, in its low 8 bits.
    const uint32_t borderAlpha = uint32_t(int32_t(float(TerrainRenderer::GetMapBorderHeight()) * 0.01f * 0.5f));
    // The colour's own alpha is masked off first, or it would mix with the border value. A border
    // height of 20000 gives an alpha of 100.
    context.SetColor((p.EvalColor(P::kFogColor, t, gamma) & 0x00FFFFFFu) | (borderAlpha << 24), ShaderVector::FogColor);
    context.SetColor(p.EvalColor(P::kFogColor2, t, gamma), ShaderVector::FogColor2);
    const uint32_t heightFog = p.EvalColor(P::kHeightFogColor, t, gamma);
    // The fourth component falls as density grows: 0 gives 1, 99 gives 0.01. Adding 1 avoids a
    // division by zero at density 0.
    context.SetVector(ShaderVector::HeightFog,
                      {float((heightFog >> 16) & 0xFF) / 255.0f, float((heightFog >> 8) & 0xFF) / 255.0f,
                       float(heightFog & 0xFF) / 255.0f, 1.0f / float(p.Eval(P::kHeightFogDensity, t) + 1)});

    context.SetVector(ShaderVector::DebugConst, ScaledVector(p, P::kShaderDebug, t, 0.001f));
    context.SetVector(ShaderVector::PostProcBloom, ScaledVector(p, P::kBloom, t, 0.01f));
    context.SetVector(ShaderVector::PostProcBloomScene, ScaledVector(p, P::kBloom + 4, t, 0.01f));
    context.SetVector(ShaderVector::PostProcBloomColor, ScaledVector(p, P::kBloom + 8, t, 1.0f / 255.0f));
    Float4 ssao = ScaledVector(p, P::kSSAO, t, 0.001f);
    // The third component is stored in hundredths, unlike the other three, so it replaces the
    // value scaled above.
    ssao.z = float(p.Eval(P::kSSAO + 2, t)) * 0.01f;
    context.SetVector(ShaderVector::PostProcSSAOParams, ssao);
    context.SetVector(ShaderVector::DiffuseDesat, ScaledVector(p, P::kDiffuseDesat, t, 0.01f));

    const uint32_t sky = p.EvalColor(P::kSkyColor, t, gamma);
    // Halves all three channels in one shift; the mask removes the bit that each channel would
    // pass down to the one below it.
    const uint32_t halfSky = 0xFF000000u | ((sky >> 1) & 0x007F7F7Fu);
    context.SetColor(cv::kr_DisableSunColor ? 0u : PulseSunColor(p.EvalColor(P::kSunColor, t, gamma), halfSky),
                     ShaderVector::SunColor);
    context.SetColor(cv::kr_DisableBackColor ? 0u : p.EvalColor(P::kSunBackColor, t, gamma),
                     ShaderVector::SunBackColor);
    context.SetColor(cv::kr_DisableSkyColor ? 0u : sky, ShaderVector::SkyColor);
    // Read back from the context, so that the disable switches above also act on the two derived
    // colours.
    const Float4 sun = context.GetVector(ShaderVector::SunColor), skyColour = context.GetVector(ShaderVector::SkyColor);
    // Twice the sun minus the sky: a sun component of 0.25 under a sky of 0.5 gives 0, and a
    // darker sun gives a negative value.
    context.SetVector(ShaderVector::SunRealColor, Combine(sun, 2.0f, skyColour, -1.0f));
    context.SetVector(ShaderVector::SunRealBackColor,
                      Combine(context.GetVector(ShaderVector::SunBackColor), 1.0f, skyColour, -1.0f));

    // Without a game camera there is no projection offset to follow.
    const float softness = float(cv::kr_ShadowSoftBS);
    const float offsetX = m_pGameCamera ? m_pGameCamera->projOffset[0] : 0.0f;
    const float offsetY = m_pGameCamera ? m_pGameCamera->projOffset[1] : 0.0f;
    context.SetVector(ShaderVector::SunDirWorld,
                      Direction(float(p.Eval(P::kSunWidth, t)) * 0.001f + offsetX * softness,
                                float(p.Eval(P::kSunHeight, t)) * 0.001f + offsetY * softness));
    context.SetVector(ShaderVector::SunBeamsDirWorld, Direction(float(p.Eval(P::kSunBeamsWidth, t)) * 0.001f,
                                                                float(p.Eval(P::kSunBeamsHeight, t)) * 0.001f));

    // The percentage becomes the clear colour's alpha, with black below it: 50 gives 127. It is
    // the same parameter that leads PostProcBloomScene.
    m_pDevice->SetClearColor(uint32_t(p.Eval(P::kBloom + 4, t) * 255 / 100) << 24);

    if (m_pGameCamera) {
        Camera& camera = *m_pGameCamera;
        camera.farZ = float(p.Eval(P::kFarZ, t)) * 0.01f;
        camera.nearZ = cv::kr_NearZ;
        camera.fovX = cv::kr_FovAngle * kPi / 180.0f;
        int width = 0, height = 0;
        // Falls back to a square aspect when the target size is unavailable or its height is zero,
        // so the division below stays valid.
        camera.aspect =
            m_pDevice->GetRenderTargetSize(0, width, height) && height > 0 ? float(width) / float(height) : 1.0f;
        // Derives the vertical angle from the horizontal one: 90 degrees at aspect 2 gives 2 *
        // atan(0.5), about 53 degrees.
        camera.fovY = 2.0f * std::atan(std::tan(camera.fovX * 0.5f) / camera.aspect);
        Camera::UpdateMatrices(camera);
    }

    // A negative time means no switch is pending. Resetting it to -1 makes the switch happen once,
    // and a frame that arrives late still performs it.
    if (params->cubemapSwitchTime >= 0 && t >= params->cubemapSwitchTime) {
        context.SetEnvMap(params->cubemap.c_str());
        params->cubemapSwitchTime = -1;
    }
}

// The game camera is refreshed first, since both copies below take its state. With kr_LockCamera
// set, m_pCamera keeps its last state while the shader parameters go on following the game camera.
void Engine::UpdateCamera()
{
    if (!m_pGameCamera)
        return;
    Camera::UpdateMatrices(*m_pGameCamera);
    Camera::UpdatePitchFactor(*m_pGameCamera);
    if (!cv::kr_LockCamera)
        *m_pCamera = *m_pGameCamera;
    if (m_pShaderParams)
        m_pShaderParams->SetCamera(*m_pGameCamera);
}

} // namespace KR
