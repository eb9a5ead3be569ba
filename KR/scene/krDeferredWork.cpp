// Render-object work that other threads queue for the render thread. It stands in until the
// visiting of game objects is built: nothing queues work yet, so there is nothing to carry out or
// drop; the parity flips as the render thread takes each batch.
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/krEngine.h"

namespace KR {

std::atomic<int> g_DeferredParity{0};

bool Engine::HasDeferredWork() const
{
    return false;
}

void Engine::ProcessDeferredWork()
{
    g_DeferredParity = 1 - g_DeferredParity;
}

void Engine::ClearDeferredWork()
{
    RenderTrace::Step("ClearDeferredWork");
}

} // namespace KR
