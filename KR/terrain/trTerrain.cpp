#include "KR/terrain/trTerrain.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
}

Terrain::~Terrain()
{
    RenderTrace::Step("Terrain::Release");
}

void Terrain::CreateMinimap()
{
    RenderTrace::Step("Terrain::CreateMinimap");
}

void Terrain::ReleaseMinimap()
{
    RenderTrace::Step("Terrain::ReleaseMinimap");
}

void Terrain::UpdateCamera(const float*)
{
    RenderTrace::Step("Terrain::UpdateCamera");
}

void Terrain::ProcessVisibleBlocks(FrameData*)
{
    RenderTrace::Step("Terrain::ProcessVisibleBlocks");
}

void Terrain::UpdateBoundObjects(FrameData*)
{
    RenderTrace::Step("Terrain::UpdateBoundObjects");
}

void Terrain::ProcessInfluenceUpdate()
{
    RenderTrace::Step("Terrain::ProcessInfluenceUpdate");
}

void Terrain::ApplyTerrainChanges()
{
    RenderTrace::Step("Terrain::ApplyTerrainChanges");
}

void Terrain::Stats::AddView(FrameData*)
{
    RenderTrace::Step("Terrain::Stats::AddView");
}

} // namespace KR
