#pragma once
// Entity render data that scripts have dropped (the hot reload of entity files). The frame builder
// reads that data and the render thread draws from it, so the script thread only names what goes;
// the render thread drops it between its frames, holding the frame lock with the built frames flushed.
#include "KSL/core/crStrID.h"

#include <cstdint>

namespace KGE::Game {

// Queues the drop of one state's render data, with its meshes or without; the renderer builds it
// again when the state is next drawn.
void QueueStateRenderDataDrop(KSL::StrID entity, int32_t state, bool withMeshes);

// The render thread's step between frames. Waits briefly for the frame lock and, when a thread that
// holds it is waiting for the render thread, keeps the queue for the next step.
void DropQueuedStateRenderData();

} // namespace KGE::Game
