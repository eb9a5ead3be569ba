#pragma once
// The terrain renderer's own configuration variables, registered at program start; the engine reads
// the current value at each use. Variables other subsystems register are read from their own tables.
#include "KSL/settings/crConfigVar.h"

namespace KR::cv {

extern KGE::LuaInt kr_TerrainInfluenceTextureSize;
extern KGE::LuaInt const_FadeCullRadius;
extern KGE::LuaInt kr_EnableOC;
extern KGE::LuaInt kr_EnableObjOC;
extern KGE::LuaInt kr_ParallelOC;
extern KGE::LuaInt kr_RenderOC;
extern KGE::LuaInt kr_RenderSurfOC;
extern KGE::LuaInt kr_RenderTestOC;
extern KGE::LuaInt kr_PatchOC;
extern KGE::LuaInt kr_RenderFirstN;
extern KGE::LuaInt kr_RenderOCFreeze;
extern KGE::LuaInt kr_RenderAlwaysRenderableObjects;
extern KGE::LuaInt kr_MapAOContrast;
extern KGE::LuaInt kr_MapMinAO;
extern KGE::LuaInt kr_ObjMinAO;
extern KGE::LuaInt kr_GrassColorPercentMin;
extern KGE::LuaInt kr_GrassColorPercentMax;
extern KGE::LuaInt kr_HorizonWaterRange;
extern KGE::LuaInt kr_TerrainBakedDetailNear;
extern KGE::LuaInt kr_RenderTerrainNear;
extern KGE::LuaInt kr_uiTriggerSaveSplatmaps;
extern KGE::LuaInt kr_SplatFullCoef;
extern KGE::LuaInt kr_SplatOptimize;
extern KGE::LuaInt kr_SortVis;
extern KGE::LuaInt kr_ShadowUnderwaterHeight;
extern KGE::LuaInt kr_TPatchX;
extern KGE::LuaInt kr_TPatchY;

} // namespace KR::cv

namespace KR {

// kr.DistanceModifier as the terrain serves it, in percent: at most 100, and at least 1, since at 0
// every terrain distance shrinks to nothing and the whole ground with it. A value that is no number
// counts as 100, the default.
float TerrainDistanceModifier(float setting);

} // namespace KR
