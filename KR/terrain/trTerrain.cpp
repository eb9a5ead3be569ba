#include "KR/terrain/trTerrain.h"

#include "KGE/map/geTerrain.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"

namespace KR {

Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
    auto* map = static_cast<KGE::Terrain*>(terrain);
    if (!map || !TerrainPatchGrid::IsSizeSupported(map->PointsAcross(), map->PointsDown()) ||
        map->PointsAcross() < TerrainPatchGrid::kPatchCells + 1 || map->PointsDown() < TerrainPatchGrid::kPatchCells + 1)
        return;
    m_grid = std::make_unique<TerrainPatchGrid>(*map);
    m_renderer = std::make_unique<TerrainRenderer>(*map, *m_grid);
    m_renderer->ApplyLayerChanges();
    m_layersChanged = false;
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

void Terrain::CollectVisible(const TerrainView& view)
{
    RenderTrace::Step("TerrainPatchGrid::CollectVisible");
    if (m_grid && view.records)
        m_grid->CollectVisible(view, 0, 0.0f);
    else if (view.records)
        view.records->clear();
}

void Terrain::ProcessVisibleBlocks(const void*)
{
    RenderTrace::Step("Terrain::ProcessVisibleBlocks");
}

void Terrain::UpdateBoundObjects(const void*)
{
    RenderTrace::Step("Terrain::UpdateBoundObjects");
}

void Terrain::DetachAll(Terrain* terrain)
{
    RenderTrace::Step("TerrainPatchGrid::DetachAll");
    if (terrain && terrain->m_grid)
        terrain->m_grid->DetachAll();
}

void Terrain::AddObject(IRenderObj* object, const float position[2])
{
    if (m_grid)
        m_grid->AddObject(object, position);
}

void Terrain::RemoveObject(IRenderObj* object)
{
    if (m_grid)
        m_grid->RemoveObject(object);
}

void Terrain::SetupView(const TerrainView& view)
{
    if (m_renderer)
        m_renderer->SetupView(view);
    else
        RenderTrace::Step("TerrainRenderer::SetupView");
}

void Terrain::RenderTerrain()
{
    if (m_renderer)
        m_renderer->RenderTerrain();
    else
        RenderTrace::Step("TerrainRenderer::RenderTerrain");
}

void Terrain::RenderWaterAndInfluence()
{
    if (m_renderer)
        m_renderer->RenderWaterAndInfluence();
    else
        RenderTrace::Step("TerrainRenderer::RenderWaterAndInfluence");
}

void Terrain::ProcessInfluenceUpdate()
{
    RenderTrace::Step("Terrain::ProcessInfluenceUpdate");
}

void Terrain::ApplyLayerChanges()
{
    RenderTrace::Step("TerrainRenderer::ApplyLayerChanges");
    if (m_renderer)
        m_renderer->ApplyLayerChanges();
}

void Terrain::ApplyTerrainChanges()
{
    RenderTrace::Step("Terrain::ApplyTerrainChanges");
}

void Terrain::Stats::AddView(const void*)
{
    RenderTrace::Step("Terrain::Stats::AddView");
}

} // namespace KR
