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

} // namespace KR::TerrainPatchGrid
