#pragma once
// The water's time: the map's water and the water beyond its edges move on the wind's clock, game
// time under kr.WindGameTime and real time otherwise, so that pausing the game stills them only in
// game time.
#include <cstdint>

namespace KR {

// Milliseconds of the water's clock, as of the last built frame.
int32_t WaterTimeMs();
// The phase the water shaders take (WaterParams.x): where the time stands in a 45-second cycle,
// the remainder taken in whole milliseconds.
float WaterPhase(int32_t timeMs);

} // namespace KR
