#pragma once
// Stands in until the frame-time counter is built: Update measures the time since its last call,
// unsmoothed.
#include <cstdint>

namespace KR::FpsCounter {

// The frame time in units of 10 microseconds (0 at the first call).
uint32_t Update();

} // namespace KR::FpsCounter
