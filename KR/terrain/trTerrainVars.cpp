/*
 * Defines the terrain renderer's settings as global objects, each built with its registered name,
 * its default and in most cases a range, with kOnOff for the switches. Nothing here reads them
 * back. TerrainDistanceModifier stands apart from them: it works on the number passed to it alone.
 */
#include "KR/terrain/trTerrainVars.h"

#include <algorithm>
#include <cmath>

namespace KR::cv {

// 0 turns the influence textures off.
KGE::LuaInt kr_TerrainInfluenceTextureSize("kr.TerrainInfluenceTextureSize", nullptr, 256, KGE::Within(0, 8192));
KGE::LuaInt const_FadeCullRadius("const.FadeCullRadius", nullptr, 90, KGE::Within(0, 1000000));
KGE::LuaInt kr_EnableOC("kr.EnableOC", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_EnableObjOC("kr.EnableObjOC", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ParallelOC("kr.ParallelOC", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderOC("kr.RenderOC", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderSurfOC("kr.RenderSurfOC", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderTestOC("kr.RenderTestOC", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_PatchOC("kr.PatchOC", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderFirstN("kr.RenderFirstN", nullptr, -1);
KGE::LuaInt kr_RenderOCFreeze("kr.RenderOCFreeze", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderAlwaysRenderableObjects("kr.RenderAlwaysRenderableObjects", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_MapAOContrast("kr.MapAOContrast", nullptr, 500, KGE::Within(0, 100000));
KGE::LuaInt kr_MapMinAO("kr.MapMinAO", nullptr, 180, KGE::Within(0, 255));
KGE::LuaInt kr_ObjMinAO("kr.ObjMinAO", nullptr, 180, KGE::Within(0, 255));
// Read as signed 32-bit values, as scripts see them.
KGE::LuaInt kr_GrassColorPercentMin("kr.GrassColorPercentMin", nullptr, int32_t(0xff5d5d5du));
// With 0xff in the top byte the signed value is negative, here -9737365, so a range starting at 0
// like those of the neighbours would exclude the default.
KGE::LuaInt kr_GrassColorPercentMax("kr.GrassColorPercentMax", nullptr, int32_t(0xff6b6b6bu));
KGE::LuaInt kr_HorizonWaterRange("kr.HorizonWaterRange", nullptr, 500000, KGE::Within(0, 100000000));
// The cached baked permutations depend on this value, so changing it makes them be built again on
// their next use.
KGE::LuaInt kr_TerrainBakedDetailNear("kr.TerrainBakedDetailNear", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderTerrainNear("kr.RenderTerrainNear", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_uiTriggerSaveSplatmaps("kr.uiTriggerSaveSplatmaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_SplatFullCoef("kr.SplatFullCoef", nullptr, 80, KGE::Within(0, 100));
KGE::LuaInt kr_SplatOptimize("kr.SplatOptimize", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_SortVis("kr.SortVis", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ShadowUnderwaterHeight("kr.ShadowUnderwaterHeight", nullptr, 1600, KGE::Within(0, 1000000));
KGE::LuaInt kr_TPatchX("kr.TPatchX", nullptr, 0);
KGE::LuaInt kr_TPatchY("kr.TPatchY", nullptr, 0);

} // namespace KR::cv

namespace KR {

// The NaN test has to come first, since std::clamp compares with < and would hand a NaN straight
// back. A setting of 0 gives 1, 250 gives 100, and infinity gives 100 as well.
float TerrainDistanceModifier(float setting)
{
    constexpr float kLeast = 1.0f, kMost = 100.0f;
    return std::isnan(setting) ? kMost : std::clamp(setting, kLeast, kMost);
}

} // namespace KR
