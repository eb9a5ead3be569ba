#include "KR/terrain/trTerrainPatchGrid.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR::TerrainPatchGrid {

void CollectVisible(FrameData*)
{
    RenderTrace::Step("TerrainPatchGrid::CollectVisible");
}

void DetachAll()
{
    RenderTrace::Step("TerrainPatchGrid::DetachAll");
}

bool ContainsPoint(const KSL::Point&)
{
    return true;
}

void AddObject(IRenderObj*, const KSL::Point&)
{
    RenderTrace::Step("TerrainPatchGrid::AddObject");
}

void RemoveObject(IRenderObj*)
{
    RenderTrace::Step("TerrainPatchGrid::RemoveObject");
}

} // namespace KR::TerrainPatchGrid
