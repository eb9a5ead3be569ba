#include "KR/dev/krGrannyRenderObj.h"

namespace KR {

std::atomic<int> g_GrannyBufferIndex{0};

void GrannyRenderObj::BeginFrame()
{
    g_GrannyBufferIndex = 1 - g_GrannyBufferIndex;
}

void GrannyRenderObj::SampleQueued()
{
    // Poses are sampled on the frame builder when a game render object asks for them; nothing
    // queues objects for this thread.
}

} // namespace KR
