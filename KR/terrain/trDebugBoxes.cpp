/*
 * Holds one callback in an atomic; Queue reads it once, so the test and the call use the same
 * value.
 */
#include "KR/terrain/trDebugBoxes.h"

#include <atomic>

namespace KR::TerrainDebugBoxes {

namespace {
std::atomic<Sink> s_sink{nullptr};
}

void SetSink(Sink sink)
{
    s_sink.store(sink);
}

Sink GetSink()
{
    return s_sink.load();
}

void Queue(const float box[6], uint32_t colour)
{
    if (const Sink sink = s_sink.load())
        sink(box, colour);
}

} // namespace KR::TerrainDebugBoxes
