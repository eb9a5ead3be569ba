#pragma once
#include <cstdint>

#include "KSL/math/crPoint.h"

namespace KSL {
class IRandomGenerator;
}

namespace KGE {

class GameObject;

// What the script value types and exports read of the world. The game-object and map subsystems
// install their sources when they start; until then the fallbacks below answer.

// The surface height (the higher of terrain and water) at (x, y) of the current realm; false when
// no realm is loaded, and the scripts then see a height of 0.
using LuaSurfaceHeightSource = bool (*)(int32_t x, int32_t y, int32_t& height);
void LuaSetSurfaceHeightSource(LuaSurfaceHeightSource source);
int32_t LuaSurfaceHeight(int32_t x, int32_t y);

// An object's visual position at the clock that animates it. Without a source every object stands
// at (0, 0) without height.
using LuaObjectPositionSource = KSL::Point (*)(GameObject* object);
void LuaSetObjectPositionSource(LuaObjectPositionSource source);
KSL::Point LuaObjectVisualPos(GameObject* object);

// The game session's synchronised generator, which every peer draws from in the same order. Until
// a session installs its own, a generator of this module seeded with 0 serves.
void LuaSetSyncRandom(KSL::IRandomGenerator* generator);
KSL::IRandomGenerator& LuaSyncRandom();

} // namespace KGE
