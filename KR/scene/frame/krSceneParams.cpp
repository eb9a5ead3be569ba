// The realm's scene parameters turned into shader values, the game camera's lenses and the clear
// colour once per built frame, and the cameras brought up to date.
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krTransform.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krSceneParams.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KSL/core/crSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace KR {

namespace {

// Written by UpdateCamera and read through DrawnNearZ. It starts with a camera's default near
// plane, so a read before the first update still gets a usable distance.
std::atomic<float> s_drawnNearZ{Camera().nearZ};

constexpr float kPi = 3.14159265358979f;

int32_t Eval(const KSL::LerpRange& range, int32_t time)
{
    return KSL::LerpRange::Eval(range, time);
}

uint32_t EvalColor(const KGE::SceneParams::Colour& colour, int32_t time, bool gamma)
{
    return KSL::LerpRange::EvalColor(time, colour, gamma);
}

// Reads four ranges in a row from `first`, so the array needs at least four entries from there on.
Float4 ScaledVector(const KSL::LerpRange* first, int32_t time, float scale)
{
    return {float(Eval(first[0], time)) * scale, float(Eval(first[1], time)) * scale,
            float(Eval(first[2], time)) * scale, float(Eval(first[3], time)) * scale};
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

// The mean of three sines lies in -1..1 and its square in 0..1, so k runs from 0 to the pulse
// strength and the colour never swings away from `target`. Each channel is blended in thousandths:
// base 200, target 100 and k 500 give (200000 + 50000 - 100000) / 1000 = 150.
uint32_t PulseSunColor(uint32_t base, uint32_t target)
{
    const uint32_t tick = KSL::GetTimeMs();
    // The floor of 10 keeps a zero or negative setting from reaching the division below.
    const int period = std::max<int>(cv::kr_SunPulsePeriod, 10);
    const double x = 2.0 * kPi * double(tick) / double(period);
    const double s = (std::sin(x / 11.0) + std::sin(x / 17.0) + std::sin(x / 6.0)) / 3.0;
    const int32_t k = int32_t(s * s * double(cv::kr_SunPulseStrength));
    uint32_t result = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const int32_t b = int32_t((base >> shift) & 0xFF), g = int32_t((target >> shift) & 0xFF);
        const int32_t c = std::clamp((b * 1000 + g * k - b * k) / 1000, 0, 255);
        result |= uint32_t(c) << shift;
    }
    return result;
}

// Evaluates the realm's ranges at the scene time and writes them to the shared shader parameters,
// the device's clear colour and the game camera. Without a realm, its parameters or a shader
// context it returns early, and the values of the previous call stay in force.
void Engine::ApplySceneParams()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    KGE::SceneParams* params = realm ? realm->GetSceneParams() : nullptr;
    if (!params || !m_pShaderParams)
        return;
    // Held to the end of the function, because the cubemap switch at the bottom also writes to the
    // parameters.
    std::lock_guard lock(params->lock);
    const KGE::SceneParams& p = *params;
    const int32_t t = m_nSceneTime;
    const bool gamma = cv::kr_UseLinearColor != 0;
    ShaderParams& context = *m_pShaderParams;

    for (auto [scalar, range] : {std::pair{ShaderScalar::FogStart, &p.fogStart},
                                 {ShaderScalar::FogEnd, &p.fogEnd},
                                 {ShaderScalar::FogStart2, &p.fogStart2},
                                 {ShaderScalar::FogEnd2, &p.fogEnd2},
                                 {ShaderScalar::FarZ, &p.farZ},
                                 {ShaderScalar::ShadowDarkness, &p.shadowDarkness}})
        context.SetScalar(scalar, float(Eval(*range, t)) * 0.01f);
    const int32_t clock = m_nAnimClock;
    // The clock wraps every 8192 ticks so that shaders get a fraction below 1: a clock of 12288
    // leaves 4096, which gives 0.5.
    context.SetScalar(ShaderScalar::Time, float(clock % 8192) / 8192.0f);
    context.SetScalar(ShaderScalar::ShadowmapRange, cv::kr_ShadowRange);
    context.SetScalar(ShaderScalar::WindPower, std::clamp(float(cv::kr_WindPower) * 0.01f, 0.0f, 1.0f));

    // The fog colour's alpha carries half the highest map border in metres, in its low 8 bits.
    const uint32_t borderAlpha = uint32_t(int32_t(float(TerrainRenderer::HighestMapBorder()) * 0.01f * 0.5f)) & 0xFFu;
    // The evaluated alpha is masked off first, since the border height takes its place: a border
    // of 20000 is 200 m and is stored as 100.
    context.SetColor((EvalColor(p.fogColor, t, gamma) & 0x00FFFFFFu) | (borderAlpha << 24), ShaderVector::FogColor);
    context.SetColor(EvalColor(p.fogColor2, t, gamma), ShaderVector::FogColor2);
    const uint32_t heightFog = EvalColor(p.heightFogColor, t, gamma);
    // Scripts may blend the density below 0: it thins no further than 0 does, and the divisor
    // stays positive (formed wide, so the largest density does not wrap it either).
    const int64_t heightFogDensity = std::max<int64_t>(Eval(p.heightFogDensity, t), 0);
    // The fourth component is a reciprocal, so a larger density gives a smaller factor: density 0
    // gives 1, density 99 gives 0.01.
    context.SetVector(ShaderVector::HeightFog,
                      {float((heightFog >> 16) & 0xFF) / 255.0f, float((heightFog >> 8) & 0xFF) / 255.0f,
                       float(heightFog & 0xFF) / 255.0f, 1.0f / float(heightFogDensity + 1)});

    context.SetVector(ShaderVector::DebugConst, ScaledVector(p.shaderDebug, t, 0.001f));
    context.SetVector(ShaderVector::PostProcBloom, ScaledVector(p.bloom, t, 0.01f));
    // The bloom array holds three groups of four ranges: 0 to 3 above, 4 to 7 here, and 8 to 11 as
    // a colour scaled from bytes.
    context.SetVector(ShaderVector::PostProcBloomScene, ScaledVector(p.bloom + 4, t, 0.01f));
    context.SetVector(ShaderVector::PostProcBloomColor, ScaledVector(p.bloom + 8, t, 1.0f / 255.0f));
    Float4 ssao = ScaledVector(p.ssao, t, 0.001f);
    // The third component is in hundredths, unlike the other three, so it replaces the value
    // scaled by a thousandth.
    ssao.z = float(Eval(p.ssao[2], t)) * 0.01f;
    context.SetVector(ShaderVector::PostProcSSAOParams, ssao);
    context.SetVector(ShaderVector::DiffuseDesat, ScaledVector(p.diffuseDesat, t, 0.01f));

    const uint32_t sky = EvalColor(p.skyColor, t, gamma);
    // Halves the three colour channels at once. The mask drops the bit that each channel shifts
    // into its lower neighbour: 0xFF8040 becomes 0x7FC020, then 0x7F4020.
    const uint32_t halfSky = 0xFF000000u | ((sky >> 1) & 0x007F7F7Fu);
    context.SetColor(cv::kr_DisableSunColor ? 0u : PulseSunColor(EvalColor(p.sunColor, t, gamma), halfSky),
                     ShaderVector::SunColor);
    context.SetColor(cv::kr_DisableBackColor ? 0u : EvalColor(p.sunBackColor, t, gamma), ShaderVector::SunBackColor);
    context.SetColor(cv::kr_DisableSkyColor ? 0u : sky, ShaderVector::SkyColor);
    // Read back from the context instead of reusing the packed colours, so the two derived colours
    // below follow the disable switches and the pulse too.
    const Float4 sun = context.GetVector(ShaderVector::SunColor), skyColour = context.GetVector(ShaderVector::SkyColor);
    context.SetVector(ShaderVector::SunRealColor, Combine(sun, 2.0f, skyColour, -1.0f));
    context.SetVector(ShaderVector::SunRealBackColor,
                      Combine(context.GetVector(ShaderVector::SunBackColor), 1.0f, skyColour, -1.0f));

    // Without a game camera there is no projection offset to follow.
    const float softness = float(cv::kr_ShadowSoftBS);
    const float offsetX = m_pGameCamera ? m_pGameCamera->projOffset[0] : 0.0f;
    const float offsetY = m_pGameCamera ? m_pGameCamera->projOffset[1] : 0.0f;
    // The camera's projection offset, scaled by the softness setting, is added to both sun angles,
    // so the light direction shifts together with the offset. The beams' direction below stays
    // free of it.
    context.SetVector(ShaderVector::SunDirWorld, Direction(float(Eval(p.sunWidth, t)) * 0.001f + offsetX * softness,
                                                           float(Eval(p.sunHeight, t)) * 0.001f + offsetY * softness));
    context.SetVector(ShaderVector::SunBeamsDirWorld,
                      Direction(float(Eval(p.sunBeamsWidth, t)) * 0.001f, float(Eval(p.sunBeamsHeight, t)) * 0.001f));

    // Turns a percentage into the alpha byte: 100 gives 255, and 50 gives 127 by integer division.
    m_pDevice->SetClearColor(uint32_t(Eval(p.bloom[4], t) * 255 / 100) << 24);

    if (m_pGameCamera) {
        Camera& camera = *m_pGameCamera;
        camera.farZ = float(Eval(p.farZ, t)) * 0.01f;
        camera.nearZ = cv::kr_NearZ;
        camera.fovX = cv::kr_FovAngle * kPi / 180.0f;
        int width = 0, height = 0;
        // The ratio falls back to 1 when the size is unavailable or the height is 0, which keeps
        // the division here and the one by the aspect below defined.
        camera.aspect =
            m_pDevice->GetRenderTargetSize(0, width, height) && height > 0 ? float(width) / float(height) : 1.0f;
        // The vertical angle follows from the horizontal one through the half-angle tangents: 90
        // degrees at 16:9 gives atan(0.5625) * 2, about 58.7 degrees.
        camera.fovY = 2.0f * std::atan(std::tan(camera.fovX * 0.5f) / camera.aspect);
        camera.UpdateMatrices();
    }

    // A negative time means that no switch is pending; resetting it to -1 makes each switch happen
    // once.
    if (params->cubemapSwitchTime >= 0 && t >= params->cubemapSwitchTime) {
        context.SetEnvMap(params->cubemap.c_str());
        params->cubemapSwitchTime = -1;
    }
}

float DrawnNearZ()
{
    return s_drawnNearZ.load(std::memory_order_relaxed);
}

// Refreshes the game camera's matrices before copying it, so the drawing camera receives current
// ones. With kr_LockCamera on, the drawing camera and the published near plane keep their state,
// while the shader parameters go on following the game camera.
void Engine::UpdateCamera()
{
    if (!m_pGameCamera)
        return;
    m_pGameCamera->UpdateMatrices();
    m_pGameCamera->UpdatePitchFactor();
    if (!cv::kr_LockCamera && m_pCamera)
        *m_pCamera = *m_pGameCamera;
    if (m_pCamera)
        s_drawnNearZ.store(m_pCamera->nearZ, std::memory_order_relaxed);
    if (m_pShaderParams) {
        const Camera& camera = *m_pGameCamera;
        const float eye[3] = {camera.frame.position.x, camera.frame.position.y, camera.frame.position.z};
        const float dir[3] = {camera.frame.rows[2].x, camera.frame.rows[2].y, camera.frame.rows[2].z};
        m_pShaderParams->SetCamera(camera.view, camera.projection, eye, dir, camera.nearZ, camera.farZ);
    }
}

} // namespace KR
