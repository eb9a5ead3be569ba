#pragma once
#include <cstdint>

namespace KR {

// The sun colour drifting slowly towards `target` with the wall clock, by kr.SunPulseStrength
// thousandths at most over kr.SunPulsePeriod; both colours and the result are ARGB, alpha 255.
uint32_t PulseSunColor(uint32_t base, uint32_t target);

// The near-plane distance of the camera the renderer draws with, as the frame builder last set it:
// scripts read it from their own thread.
float DrawnNearZ();

} // namespace KR
