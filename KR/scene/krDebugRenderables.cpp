/*
 * Keeps a parity that EndFrame flips between 0 and 1 and GetFrameParity reads; the other calls
 * leave a trace step.
 */
#include "KR/scene/krDebugRenderables.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<int> s_parity{0};
} // namespace

void DelayedRenderer::EndFrame()
{
    RenderTrace::Step("DelayedRenderer::EndFrame");
    // Load and store are separate operations, so the flip relies on a single calling thread.
    s_parity = 1 - s_parity;
}

int DelayedRenderer::GetFrameParity()
{
    return s_parity;
}

void ResetValueGraphs()
{
    RenderTrace::Step("ResetValueGraphs");
}

void ReleaseDebugRenderables()
{
    RenderTrace::Step("ReleaseDebugRenderables");
}

} // namespace KR
