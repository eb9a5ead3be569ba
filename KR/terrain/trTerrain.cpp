#include "KR/terrain/trTerrain.h"

#include "KGE/map/geTerrain.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objMap.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KSL/math/crBox.h"

#include <algorithm>

namespace KR {

namespace {

// Every object of the map shown in the view, visited with its fade range.
class ObjectPass final : public KGE::IMapEnum {
public:
    ObjectPass(IObjectVisitor& visitor, uint32_t flags, uint32_t stamp, uint32_t required)
        : m_visitor(visitor), m_flags(flags), m_stamp(stamp), m_required(required)
    {}
    uint32_t GetRequiredFlags() override { return m_required; }
    int OnObject(KGE::GameObject* object) override
    {
        if (!(object->flags & KGE::gofWaitingGC)) {
            const int far = object->fadeDistances >> 6, fade = object->fadeDistances & 63;
            m_visitor.VisitObject(object, 0, m_stamp, far - fade, far, m_flags);
        }
        return kContinue;
    }

private:
    IObjectVisitor& m_visitor;
    uint32_t m_flags, m_stamp, m_required;
};

IObjectVisitor* s_visitor = nullptr;

} // namespace

void SetObjectVisitor(IObjectVisitor* visitor)
{
    s_visitor = visitor;
}

IObjectVisitor* GetObjectVisitor()
{
    return s_visitor;
}

Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
    auto* map = static_cast<KGE::Terrain*>(terrain);
    if (!map || !TerrainPatchGrid::IsSizeSupported(map->PointsAcross(), map->PointsDown()) ||
        map->PointsAcross() < TerrainPatchGrid::kPatchCells + 1 ||
        map->PointsDown() < TerrainPatchGrid::kPatchCells + 1)
        return;
    m_grid = std::make_unique<TerrainPatchGrid>(*map);
    m_renderer = std::make_unique<TerrainRenderer>(*map, *m_grid);
    m_patchWaterLevels.assign(size_t(m_grid->PatchColumns()) * size_t(m_grid->PatchRows()), 0);
    UpdateWaterLevels(KSL::Box(KSL::Point(0, 0), KSL::Point(map->Width(), map->Height())));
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

void Terrain::UpdateBoundObjects(const void* view)
{
    RenderTrace::Step("Terrain::UpdateBoundObjects");
    auto* map = static_cast<KGE::IMap*>(m_first);
    if (!s_visitor || !map)
        return;
    bool reflection = false;
    const uint32_t flags = s_visitor->GetVisitFlags(view, reflection);
    ObjectPass pass(*s_visitor, flags, s_visitor->GetVisitStamp(),
                    KGE::efVisible | (reflection ? KGE::efVisibleInRefl : 0u));
    map->EnumAll(pass);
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
    if (!m_grid)
        return;
    auto& map = *static_cast<KGE::Terrain*>(m_terrain);
    KSL::Box rect;
    if (map.TakeHeightDirty(rect)) {
        m_grid->UpdateHeightBounds(rect);
        m_grid->UpdateWaterFlags(rect);
        UpdateWaterLevels(rect);
        m_renderer->RebuildPatchesInRect(rect);
    }
    if (map.TakeTypeDirty(rect))
        m_renderer->ApplyLayerChanges();
}

void Terrain::UpdateWaterLevels(const KSL::Box& rect)
{
    if (!m_grid)
        return;
    const auto& map = *static_cast<const KGE::Terrain*>(m_terrain);
    constexpr int32_t kPatch = TerrainPatchGrid::kPatchCells * KGE::Terrain::kHeightCell;
    constexpr int32_t kStep = KGE::Terrain::kWaterCell;
    const int32_t columns = m_grid->PatchColumns(), rows = m_grid->PatchRows();
    const int32_t waterAcross = map.WaterPointsAcross();
    const uint16_t* water = const_cast<KGE::Terrain&>(map).Water();
    for (int32_t row = std::max(rect.min.y / kPatch, 0); row <= std::min((rect.max.y - 1) / kPatch, rows - 1); ++row)
        for (int32_t column = std::max(rect.min.x / kPatch, 0);
             column <= std::min((rect.max.x - 1) / kPatch, columns - 1); ++column) {
            // A majority vote among the samples whose water stands above the ground.
            uint16_t candidate = 0;
            int32_t count = 0;
            for (int32_t j = 0; j < 5; ++j)
                for (int32_t i = 0; i < 5; ++i) {
                    const uint16_t level = water[size_t(4 * row + j) * size_t(waterAcross) + size_t(4 * column + i)];
                    const KSL::Point point(kPatch * column + kStep * i, kPatch * row + kStep * j);
                    if (map.GetHeight(point) >= level)
                        continue;
                    if (level == candidate)
                        ++count;
                    else if (count < 1)
                        candidate = level;
                    else
                        --count;
                }
            m_patchWaterLevels[size_t(row) * size_t(columns) + size_t(column)] = candidate;
        }
}

uint16_t Terrain::GetWaterLevel(int32_t column, int32_t row) const
{
    if (!m_grid || column < 0 || row < 0 || column >= m_grid->PatchColumns() || row >= m_grid->PatchRows())
        return 0;
    return m_patchWaterLevels[size_t(row) * size_t(m_grid->PatchColumns()) + size_t(column)];
}

void Terrain::Stats::AddView(const void*)
{
    RenderTrace::Step("Terrain::Stats::AddView");
}

} // namespace KR
