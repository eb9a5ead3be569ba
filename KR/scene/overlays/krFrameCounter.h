#pragma once
// The developers' on-screen counters: the frame rate or frame time in a corner of the screen, and
// numbers at character cells of the counters' grid, drawn as seven-segment digits with a shadow.
#include <cstdint>

namespace KR {

namespace FpsCounter {
// The frame rate (kr.FpsCounter 1) or the frame time in milliseconds (other non-zero values),
// coloured by the frame time; at the end of every drawn frame.
void Draw();
} // namespace FpsCounter

// Draws a number at a cell of the counters' grid (digits 0: as many as it has); only for developers
// while kr.FpsCounter is on.
void DrawCounterNumber(int column, int row, int value, int digits, uint32_t colour);
// The colour of the frame-time counter for a frame time in units of 10 microseconds.
uint32_t GetFrameTimeColour(uint32_t frameTime);
// Releases the counters' shader and declaration (engine shutdown).
void ReleaseCounterShader();

} // namespace KR
