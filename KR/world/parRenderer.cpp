/*
 * Leaves one trace step for creation, release and each of the two frame calls; RenderAll ignores
 * its view, so null does no harm.
 */
#include "KR/world/parRenderer.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

ParRenderer::ParRenderer()
{
    RenderTrace::Step("ParRenderer::Create");
}

ParRenderer::~ParRenderer()
{
    RenderTrace::Step("ParRenderer::Release");
}

void ParRenderer::RenderAll(FrameData*)
{
    RenderTrace::Step("ParRenderer::RenderAll");
}

void ParRenderer::CommitSimulation()
{
    RenderTrace::Step("ParRenderer::CommitSimulation");
}

} // namespace KR
