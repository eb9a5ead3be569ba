/*
 * Marks the height vertices under roads, crossroads and buildings as bits in one grid.
 * RebuildBlockGrid gathers the objects from the map, draws those that count on the shared vertex
 * raster and has SetSpanCells copy the spans into the grid; RoadSetBlocked and CrossroadSetBlocked
 * can do the same for a single object later. The raster is reused for each figure, so its spans
 * are copied before the next is drawn. A rebuild replaces the grid, so references and pointers got
 * earlier must not be kept across it.
 */
#include "Src/construction/TerrainBlockGrid.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/math/crPoly2D.h"
#include "Src/construction/RoadRibbon.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// The terrain the grid was built for: its instance number, which every new or loaded terrain takes
// afresh (a new realm's terrain may well be allocated where the old one was), and its size.
struct BuiltFor {
    int32_t instance = 0;
    int32_t width = 0, height = 0;
    bool operator==(const BuiltFor&) const = default;
};

KSL::PersistCreators s_registration{
    {KSL::kTerrainBlockTag, []() -> KSL::IPersistent* { return new (std::nothrow) TerrainBlockBits(); }}};

std::unique_ptr<TerrainBlockBits> g_grid;
BuiltFor g_builtFor;
SpanRaster g_vertexRaster(200);

BuiltFor Identity(const KGE::Terrain& terrain)
{
    return {terrain.instance, terrain.PointsAcross(), terrain.PointsDown()};
}

// Whole blocks of 32: 201 points become 224, 224 stay 224, and a negative count becomes 0.
uint32_t RoundUpToBlock(int32_t n)
{
    return (static_cast<uint32_t>(std::max(n, 0)) + 31) / 32 * 32;
}

class BuildingsRoadsEnumer : public KGE::IMapEnum {
public:
    int OnObject(KGE::GameObject* object) override
    {
        if (!(object->flags & 0x2000))
            kept.push_back(object);
        return kContinue;
    }
    uint32_t GetAnyFlags() override { return KGE::efBuilding | KGE::efRoad; }
    std::vector<KGE::GameObject*> kept;
};

void BlockBuilding(KGE::GameObject* object, TerrainBlockBits& grid)
{
    static const KSL::StrID changeTerrainHeight("change_terrain_height");
    // Buildings for which this script member is not true claim no vertices.
    if (!KGE::GetLuaMemberBool(changeTerrainHeight, object))
        return;
    std::vector<KGE::Entity::Surface> surfaces;
    object->GetWorldSurfaces(KGE::kSurfBlockPass, surfaces);
    for (const KGE::Entity::Surface& s : surfaces) {
        g_vertexRaster.AddTriangle(s.v[0], s.v[1], s.v[2], true);
        SetSpanCells(g_vertexRaster, grid, true);
    }
}

} // namespace

TerrainBlockBits* CurrentBlockGrid()
{
    return g_grid.get();
}

SpanRaster& RoadRaster()
{
    return g_vertexRaster;
}

TerrainBlockBits& EnsureBlockGrid(KGE::Terrain& terrain)
{
    // The identity covers the terrain alone, so objects added or moved on the same terrain do not
    // cause a rebuild.
    if (!g_grid || !(g_builtFor == Identity(terrain)))
        RebuildBlockGrid(terrain);
    return *g_grid;
}

void RebuildBlockGrid(KGE::Terrain& terrain)
{
    g_builtFor = Identity(terrain);
    // Has to come before any drawing, since cells in rows the raster lacks are dropped.
    g_vertexRaster.Resize(terrain.PointsDown());
    g_grid = std::make_unique<TerrainBlockBits>(RoundUpToBlock(terrain.PointsDown()),
                                                RoundUpToBlock(terrain.PointsAcross()));
    BuildingsRoadsEnumer enumer;
    if (KGE::IMap* map = KGE::GameObject::GetMap())
        map->EnumAll(enumer);
    KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
    for (KGE::GameObject* object : enumer.kept) {
        if (object->enumFlags & KGE::efBuilding)
            BlockBuilding(object, *g_grid);
        else if (roads && roads->IsCrossroad(object))
            CrossroadSetBlocked(object, *g_grid);
        else if (roads)
            RoadSetBlocked(object, *g_grid, true);
    }
    g_grid->CompactAll();
}

void SetSpanCells(SpanRaster& raster, TerrainBlockBits& grid, bool value)
{
    const int32_t width = static_cast<int32_t>(grid.Width()), height = static_cast<int32_t>(grid.Height());
    raster.ForEachSpan([&](int32_t row, int32_t xMin, int32_t xMax) {
        // Clipped before the casts to unsigned: -3 to 5 becomes 0 to 5, while -4 to -1 becomes 0
        // to -1 and is skipped.
        const int32_t x0 = std::max(xMin, 0), x1 = std::min(xMax, width - 1);
        if (row < height && x0 <= x1)
            grid.SetRange(static_cast<uint32_t>(row), static_cast<uint32_t>(x0), static_cast<uint32_t>(x1), value);
        return true;
    });
}

// One bit keeps no count of claims, so clearing a road also clears vertices under its ribbon that
// another object had marked.
void RoadSetBlocked(KGE::GameObject* road, TerrainBlockBits& grid, bool set)
{
    RoadRibbon(road, RoadRaster(), [&](SpanRaster& raster, int32_t) {
        SetSpanCells(raster, grid, set);
        return true;
    });
}

bool CrossroadSetBlocked(KGE::GameObject* crossroad, TerrainBlockBits& grid)
{
    KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
    if (!roads)
        return false;
    roads->DebugCheck("CrossroadSetBlocked", crossroad);
    KSL::Point corners[4];
    roads->GetSplinePoints(crossroad, corners);
    std::vector<KSL::Point> hull;
    KSL::ConvexHull2D(corners, 4, hull);
    if (hull.size() <= 3)
        return false;
    // The quad is cut along the diagonal from hull[0] to hull[2], which works because the hull
    // lists its points in order round the figure. Each half is copied before the next one empties
    // the rows.
    SpanRaster& raster = RoadRaster();
    raster.AddTriangle(hull[0], hull[1], hull[2], true);
    SetSpanCells(raster, grid, true);
    raster.AddTriangle(hull[0], hull[2], hull[3], true);
    SetSpanCells(raster, grid, true);
    return true;
}
