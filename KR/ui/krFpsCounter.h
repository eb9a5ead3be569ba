#pragma once
// Stands in until the on-screen frame counter is built: Update measures the time since its last
// call, unsmoothed; Draw shows nothing.
#include <cstdint>

namespace KR::FpsCounter {

// The frame time in units of 10 microseconds (0 at the first call).
uint32_t Update();
void Draw();

} // namespace KR::FpsCounter
