#pragma once
// The point lights of game objects. Stands in until point lights are built: no light exists, so
// the lights never change; it keeps the light-update stamp that each built main view advances.
#include <cstdint>

namespace KR {

// By 1, or by 101 when the lights changed since the last frame.
void AdvanceLightUpdateStamp();
uint32_t GetLightUpdateStamp();

} // namespace KR
