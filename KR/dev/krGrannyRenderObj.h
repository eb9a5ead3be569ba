#pragma once
// Stands in until the Granny render object is built: it keeps the frame parity of the skinned
// poses (flipped at the start of each drawn frame, as the real object does) and a sampling queue
// that nothing fills yet.
#include <atomic>

namespace KR {

// Which half of the double-buffered poses the render thread reads.
extern std::atomic<int> g_GrannyBufferIndex;

class GrannyRenderObj {
public:
    // Render thread, at the start of each drawn frame.
    static void BeginFrame();
    // One pass of the "Granny skinning" thread.
    static void SampleQueued();
};

} // namespace KR
