#pragma once
// The realm's scene parameters as the renderer reads them: the timed values scripts blend over game
// time (fog, far plane, sun, sky and height-fog colours, post-processing, bloom, ambient occlusion,
// desaturation and shader debug values), the pending environment map and the lock that guards them
// all. Each value is a clamped linear range over game milliseconds; a colour is four consecutive
// ranges (red, green, blue, alpha).
#include "KSL/core/crSync.h"
#include "KSL/math/crLerpRange.h"

#include <cstdint>
#include <string>

namespace KGE {

struct SceneParams {
    // Positions in `ranges`; a colour is named by its red range.
    enum : int {
        kFogStart = 0,
        kFogEnd = 1,
        kFogStart2 = 2,
        kFogEnd2 = 3,
        kFarZ = 4,
        kShadowDarkness = 5,
        kSunWidth = 6,
        kSunHeight = 7,
        kSunBeamsWidth = 8,
        kSunBeamsHeight = 9,
        kHeightFogDensity = 12,
        kDiffuseDesat = 13,
        kPostProcessing = 17,
        kSSAO = 21,
        kBloom = 25,
        kShaderDebug = 37,
        kFogColor = 41,
        kFogColor2 = 45,
        kSunColor = 49,
        kSunBackColor = 53,
        kSkyColor = 57,
        kHeightFogColor = 61,
        kEnv1Color = 65,
        kEnv2Color = 69,
        kRangeCount = 73
    };

    // The defaults a new realm gets.
    SceneParams();
    SceneParams(const SceneParams&) = delete;
    SceneParams& operator=(const SceneParams&) = delete;

    int32_t Eval(int index, int32_t time) const { return KSL::LerpRange::Eval(ranges[index], time); }
    uint32_t EvalColor(int index, int32_t time, bool gamma) const
    {
        return KSL::LerpRange::EvalColor(time, &ranges[index], gamma);
    }
    // A value that stays at `value` from now on.
    void SetConstant(int index, int32_t value) { ranges[index] = {value, value, 0, 0}; }
    // The four ranges of a colour from its 0xAARRGGBB form.
    void SetConstantColor(int index, uint32_t argb);

    KSL::LerpRange ranges[kRangeCount];
    // The environment map to switch to and the game time (ms) of the switch; -1 when none waits.
    std::string cubemap;
    int32_t cubemapSwitchTime = -1;
    KSL::CriticalSection lock;
};

} // namespace KGE
