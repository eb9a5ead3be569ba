#pragma once
// What map-generation scripts stamp onto a realm: the type `KGE.prefab` (a byte grid of terrain
// types, sized anew at every call), its rasterisation into the type maps where a region grid has a
// value, the invalidation of the whole terrain's types, and PrefabApply, which places a stored list
// of objects, turned and moved, each with a chance from a region grid.
#include "KSL/math/crPoint.h"

#include <cstdint>

struct lua_State;

namespace KGE {

class FloatGrid;

// The type, PrefabCreate, InvalidateTerrain and PrefabApply, and the ramp functions CalculateRamps,
// GenerateRamp and CutRampLines (edRampGeneration.h).
void RegisterPrefabLua(lua_State* L);

// Writes the w x h grid, turned by `angle` degrees about its centre and centred on cell (cx, cy),
// into the type maps (`across` x `down` cells) wherever the region grid (at least that large) holds
// `value`.
void RasterizePrefabGrid(const FloatGrid& regions, float value, const uint8_t* grid, int32_t cx, int32_t cy, int32_t w,
                         int32_t h, float angle, uint8_t* types, uint8_t* visibleTypes, int32_t across, int32_t down);
// 0, 25, 50, 75 or 100: half for the point's 200-unit cell being in the region, a quarter for each
// of its paired neighbours across and down.
int32_t GetPrefabPlaceChance(const FloatGrid& regions, const KSL::Point& point, int32_t region);

} // namespace KGE
