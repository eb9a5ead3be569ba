#include "KR/terrain/trGrassRenderer.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR::GrassRenderer {

void ApplyChangedCells()
{
    RenderTrace::Step("GrassRenderer::ApplyChangedCells");
}

void UpdatePerFrame()
{
    RenderTrace::Step("GrassRenderer::UpdatePerFrame");
}

} // namespace KR::GrassRenderer
