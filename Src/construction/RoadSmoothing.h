#pragma once
// Reshaping the terrain under a road so that it lies smoothly, heights varying smoothly along it
// and linearly across it; a plane under a crossroad; the surroundings feathered into the untouched
// ground. Vertices other roads, crossroads or buildings claimed in the block grid are respected, and
// the vertices reshaped here are claimed.
#include "KSL/math/crBox.h"

#include <cstdint>

namespace KGE {
class GameObject;
class Terrain;
} // namespace KGE

enum RoadSmoothResult : int { kRoadSmoothed = 0, kRoadUnderWater = 1, kRoadOutsideMap = 2, kRoadTooSteep = 3 };

// Smooths the road, or in test mode only checks it. `whole` runs it in one go over the whole
// spline; in test mode `changed` tells whether the vertices examined since the last record began
// would change. Failures are found before any height is written.
int SmoothRoadChecked(KGE::Terrain& terrain, KGE::GameObject* road, bool test, bool whole, bool& changed);
// Gives the crossroad's quad its plane: fitted to the road that ends there, or to the two roads
// that meet there; the covered vertices join the spans that Feather works on.
void CrossroadPlane(KGE::Terrain& terrain, KGE::GameObject* crossroad);
// Feathers the ground around the spans of the road rasteriser into the untouched terrain within
// `radius` height vertices; the box it changed (empty when nothing could be done).
KSL::Box Feather(KGE::Terrain& terrain, int32_t radius);
// Whether feathering would leave every vertex as it is.
bool FeatherUnchanged(KGE::Terrain& terrain, int32_t radius);
