#pragma once
// The smoothed frame time the frame counter shows.
#include <cstdint>

namespace KR::FpsCounter {

// The frame time in units of 10 microseconds, smoothed with the weight kr.FpsCounterSpan; the
// value returned is refreshed just over every 0.3 s. Once per displayed frame.
uint32_t Update();
// The same at a time given in those units.
uint32_t UpdateAt(uint32_t now);

} // namespace KR::FpsCounter
