#include "KR/terrain/trTerrainRenderer.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR::TerrainRenderer {

void UpdatePatchIndices(const float*)
{
    RenderTrace::Step("TerrainRenderer::UpdatePatchIndices");
}

void UpdatePatchVertices(const float*)
{
    RenderTrace::Step("TerrainRenderer::UpdatePatchVertices");
}

void ApplyLayerChanges()
{
    RenderTrace::Step("TerrainRenderer::ApplyLayerChanges");
}

void LoadTerrainTextures(FrameData*)
{
    RenderTrace::Step("TerrainRenderer::LoadTerrainTextures");
}

void SetupView(FrameData*)
{
    RenderTrace::Step("TerrainRenderer::SetupView");
}

void RenderTerrain()
{
    RenderTrace::Step("TerrainRenderer::RenderTerrain");
}

void RenderHorizonWater(ShaderParams*, bool withReflection)
{
    RenderTrace::Step(withReflection ? "TerrainRenderer::RenderHorizonWater(reflected)"
                                     : "TerrainRenderer::RenderHorizonWater");
}

void RenderWaterAndInfluence()
{
    RenderTrace::Step("TerrainRenderer::RenderWaterAndInfluence");
}

void MeasureMapBorders()
{
    RenderTrace::Step("TerrainRenderer::MeasureMapBorders");
}

int GetMapBorderHeight()
{
    return 0;
}

void ReleaseShaders()
{
    RenderTrace::Step("TerrainRenderer::ReleaseShaders");
}

void ReleaseStatics()
{
    RenderTrace::Step("TerrainRenderer::ReleaseStatics");
}

} // namespace KR::TerrainRenderer
