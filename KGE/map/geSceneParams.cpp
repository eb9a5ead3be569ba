/*
 * Fills a new realm's ranges with zeros first and then lays constants over some of them; in the
 * other order the zeros would wipe the defaults.
 */
#include "KGE/map/geSceneParams.h"

namespace KGE {

SceneParams::SceneParams()
{
    for (KSL::LerpRange& range : ranges)
        range = {0, 0, 0, 0};
    const struct {
        int index;
        int32_t value;
    } scalars[] = {{kFogStart, 50},        {kFogEnd, 200},        {kFogStart2, 50},    {kFogEnd2, 200},
                   {kFarZ, 500},           {kShadowDarkness, 50}, {kSunHeight, 70000}, {kSunBeamsHeight, 70000},
                   {kHeightFogDensity, 50}};
    for (const auto& scalar : scalars)
        SetConstant(scalar.index, scalar.value);
    for (int colour : {kFogColor, kFogColor2, kSunColor, kSunBackColor, kSkyColor, kHeightFogColor})
        SetConstantColor(colour, 0xFFFFFFFFu);
}

// `index` is the red range, and the three after it are overwritten too. 0x80FF4020 stores red 255,
// green 64, blue 32 and alpha 128.
void SceneParams::SetConstantColor(int index, uint32_t argb)
{
    SetConstant(index, int32_t((argb >> 16) & 0xFF));
    SetConstant(index + 1, int32_t((argb >> 8) & 0xFF));
    SetConstant(index + 2, int32_t(argb & 0xFF));
    SetConstant(index + 3, int32_t(argb >> 24));
}

} // namespace KGE
