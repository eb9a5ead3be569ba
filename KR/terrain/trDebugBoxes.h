#pragma once
// Where the terrain's patch walk sends the debug boxes kr.TerrainAABB asks for: the scene renderer's
// delayed shapes, which lie above the terrain library and are registered by the engine at start.
#include <cstdint>

namespace KR::TerrainDebugBoxes {

// Metres, minimum x, y, z then maximum x, y, z; the colour is ARGB.
using Sink = void (*)(const float box[6], uint32_t colour);

void SetSink(Sink sink);
Sink GetSink();
// Queues the box with the registered sink; nothing without one.
void Queue(const float box[6], uint32_t colour);

} // namespace KR::TerrainDebugBoxes
