#pragma once
// The smoothed frame time the frame counter shows. Draw and DrawCounterNumber stand in until the
// on-screen frame counter is built: they show nothing.
#include <cstdint>

namespace KR::FpsCounter {

// The frame time in units of 10 microseconds, smoothed with the weight kr.FpsCounterSpan; the
// value returned is refreshed just over every 0.3 s. Once per displayed frame.
uint32_t Update();
// The same at a time given in those units.
uint32_t UpdateAt(uint32_t now);
void Draw();

} // namespace KR::FpsCounter

namespace KR {

// Draws a number at a text cell of the counters' grid (digits 0: as many as it needs).
void DrawCounterNumber(int value, int column, int row, int digits, uint32_t colour);
// Releases the shader the on-screen counters draw with (engine shutdown).
void ReleaseCounterShader();

} // namespace KR
