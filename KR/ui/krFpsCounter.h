#pragma once
// Stands in until the on-screen frame counter is built: Update measures the time since its last
// call, unsmoothed; Draw and DrawCounterNumber show nothing.
#include <cstdint>

namespace KR::FpsCounter {

// The frame time in units of 10 microseconds (0 at the first call).
uint32_t Update();
void Draw();

} // namespace KR::FpsCounter

namespace KR {

// Draws a number at a text cell of the counters' grid (digits 0: as many as it needs).
void DrawCounterNumber(int value, int column, int row, int digits, uint32_t colour);
// Releases the shader the on-screen counters draw with (engine shutdown).
void ReleaseCounterShader();

} // namespace KR
