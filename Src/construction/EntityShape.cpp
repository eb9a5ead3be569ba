/*
 * Builds an entity's construction shape from the surfaces of its idle state and a box around all
 * the states it defines. The points of each surface kind are reduced to one convex hull, and an
 * entity that yields no bounds gets the unit square at its origin. CachedEntityShape does this
 * once per name. The shapes stay in entity coordinates, so a user copies one before moving it into
 * the world.
 */
#include "Src/construction/EntityShape.h"

#include "KGE/obj/entities/objEntity.h"
#include "Src/construction/ConstructionConstants.h"

#include <map>

namespace {

constexpr int kSurfService = 6;

std::vector<KSL::Point> SurfacePoints(const KGE::Entity& entity, int32_t state, int type)
{
    std::vector<KSL::Point> points;
    for (int32_t i = 0; i < entity.GetSurfaceCount(state, type); ++i) {
        const KGE::Entity::Surface surface = entity.GetSurface(state, type, i);
        points.insert(points.end(), std::begin(surface.v), std::end(surface.v));
    }
    return points;
}

// The hull of the points grown by the distance (shrunk when negative), simplified; nothing when
// there are no points.
void AddHull(std::vector<Polygon>& list, const std::vector<KSL::Point>& points, int32_t grow)
{
    if (points.empty())
        return;
    Polygon hull = OffsetConvexHull(points, grow);
    SimplifyPolygon(hull);
    list.push_back(std::move(hull));
}

// The box around the bounding boxes and surface bounds of every state the entity defines.
KSL::Box StatesBox(const KGE::Entity& entity)
{
    KSL::Box box;
    std::vector<int32_t> indices;
    entity.GetStateIndices(indices);
    for (int32_t index : indices) {
        KSL::Point min, max;
        if (entity.GetStateBBox(index, min, max))
            box.AddBox(KSL::Box(min, max));
        KSL::Box surfaces;
        uint32_t mask = 0;
        // A state without surfaces keeps its bounds inverted.
        if (entity.GetStateSurfaceBounds(index, surfaces, mask) && surfaces.min.x <= surfaces.max.x &&
            surfaces.min.y <= surfaces.max.y)
            box.AddBox(surfaces);
    }
    return box;
}

void AddSurfaceLists(ConstructionShape& shape, const KGE::Entity& entity)
{
    const int32_t idle = KGE::GetIdleStateIndex();
    // Without an idle state the lists stay empty, and BuildEntityShape falls back to the unit
    // square.
    if (!entity.GetState(true, idle))
        return;
    // With a border of 50 the footprint grows by 25 and the service area shrinks by 25.
    const int32_t border = g_PlaceBorder / 2;
    // The footprint comes from the build surfaces, else from the pass-blocking ones, else from the
    // finished walk hull, which gets no border.
    std::vector<KSL::Point> footprint = SurfacePoints(entity, idle, KGE::kSurfBuild);
    if (footprint.empty())
        footprint = SurfacePoints(entity, idle, KGE::kSurfBlockPass);
    AddHull(shape.footprint, footprint, border);
    AddHull(shape.service, SurfacePoints(entity, idle, kSurfService), -border);
    AddHull(shape.walk, SurfacePoints(entity, idle, KGE::kSurfWalk), 0);
    if (shape.footprint.empty())
        shape.footprint = shape.walk;
    AddHull(shape.terrainPolys, SurfacePoints(entity, idle, KGE::kSurfTerrain), 0);
}

} // namespace

ConstructionShape BuildEntityShape(const std::string& entityName)
{
    ConstructionShape shape;
    if (const KGE::Entity* entity = KGE::FindEntity(KSL::StrID(entityName.c_str()))) {
        AddSurfaceLists(shape, *entity);
        const KSL::Box states = StatesBox(*entity);
        if (!states.IsEmpty())
            shape.stateBox = BoxToPolygon(states);
    }
    shape.bounds = ShapeBounds(shape, kPlacedLists);
    if (shape.bounds.IsEmpty()) {
        shape.footprint.push_back(BoxToPolygon(KSL::Box(KSL::Point(0, 0), KSL::Point(1, 1))));
        // The bounds do not look at the state box itself, so it becomes the service area and the
        // bounds are computed again.
        if (!shape.stateBox.empty())
            shape.service = {shape.stateBox};
        shape.bounds = ShapeBounds(shape, kPlacedLists);
    }
    return shape;
}

const ConstructionShape& CachedEntityShape(const std::string& entityName)
{
    static std::map<std::string, ConstructionShape> cache;
    auto found = cache.find(entityName);
    // An entity that is not found is cached too, with its unit square. A std::map does not move
    // its elements on later insertions, so references already returned stay valid.
    if (found == cache.end())
        found = cache.emplace(entityName, BuildEntityShape(entityName)).first;
    return found->second;
}
