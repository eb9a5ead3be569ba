#pragma once
// Per-frame data is kept twice: the render thread uses the half the frame-buffer index names, every
// other thread the other half.
#include <atomic>

namespace KR {

// Flipped by the render thread when it takes a built frame slot.
extern std::atomic<int> g_FrameBufferIndex;

int GetFrameParity();

} // namespace KR
