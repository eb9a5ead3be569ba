/*
 * Turns game objects into construction shapes in world coordinates. MakePlaceDesc reads what
 * placement needs from an object; BuildObjectShape takes the entity's cached shape, or an octagon
 * for a unit, and transforms it by that descriptor. BuildCompositeShape does this for several
 * objects and merges their points, list by list, into single hulls. Bounds are computed once the
 * polygons are in place, since the cached ones are in entity coordinates.
 */
#include "Src/construction/ObjectShape.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/EntityShape.h"

#include <algorithm>

namespace {

bool IsKind(KSL::StrID className, const KSL::StrID& kind)
{
    // Without a class manager no class is of any kind, so units and shapeshifters are handled as
    // plain entities.
    return KGE::g_pClassManager && KGE::g_pClassManager->IsKindOf(className, kind);
}

// A unit occupies an octagon around its position, whatever its entity.
Polygon UnitFootprint(KSL::StrID className)
{
    const KGE::ClassInfo* info = KGE::FindClassInfo(className);
    const int32_t radius = info ? std::min(info->radius, 1) : 1;
    OctBounds bounds = OctBounds::OfPoint(KSL::Point(0, 0, 0));
    // Growing by 100 widens the box by 100 each way but the diagonals by only 114, short of the
    // 200 at the square's corners, so the corners are cut off and an octagon is left.
    bounds.Inflate(g_UnitsPlaceBorder + radius);
    const auto corners = bounds.Corners();
    return Polygon(corners.begin(), corners.end());
}

// The hull of the points grown by offset; growing that leaves nothing gives the origin.
Polygon GrownHull(const std::vector<KSL::Point>& points, int32_t offset)
{
    Polygon hull = OffsetConvexHull(points, offset);
    if (offset != 0 && hull.empty())
        hull = {KSL::Point(0, 0, 0)};
    SimplifyPolygon(hull);
    return hull;
}

void AddPoints(std::vector<KSL::Point>& points, const std::vector<Polygon>& list)
{
    for (const Polygon& polygon : list)
        points.insert(points.end(), polygon.begin(), polygon.end());
}

bool AtValidPosition(const KGE::GameObject* object)
{
    return object && !(object->pos == KGE::ptInvalidPos);
}

} // namespace

PlaceDesc MakePlaceDesc(KGE::GameObject* object)
{
    PlaceDesc desc;
    const KSL::StrID className = object->classInfo ? object->classInfo->name : KSL::StrID();
    desc.entityName = className;
    const KGE::Entity* entity = object->GetEntity();
    // The shape follows the class named by the object's current_class member. If that class is
    // unknown, entity is null, entityFile stays empty and BuildObjectShape falls back to the bare
    // position.
    if (IsKind(className, ClassKind::Shapeshifter())) {
        static const KSL::StrID currentClass("current_class");
        const char* current = KGE::GetLuaMemberString(currentClass, object);
        desc.entityName = KSL::StrID(current ? current : "");
        const KGE::ClassInfo* info = KGE::FindClassInfo(desc.entityName);
        entity = info ? info->entity : nullptr;
    }
    if (entity)
        desc.entityFile = entity->name.c_str();
    desc.pos = object->GetVisualPos();
    // The visual angle counts sixtieths of a degree. The remainder of a negative number is
    // negative, hence the added 360: -5400 gives -90, then 270.
    desc.angle = (object->GetVisualAngle() / 60 % 360 + 360) % 360;
    const KSL::Point axis = object->GetVisualAxis();
    desc.axis[0] = static_cast<int16_t>(axis.x);
    desc.axis[1] = static_cast<int16_t>(axis.y);
    desc.axis[2] = static_cast<int16_t>(axis.z);
    desc.scale = object->scale;
    // A scale of 0 would collapse every polygon onto the position, so full size is used instead.
    if (desc.scale == 0) {
        KSL_PRINTF(g_catConstruction, "Src\\Construction: Zero scale for entity %s", desc.entityFile.c_str());
        desc.scale = 100;
    }
    desc.halfTurn = (object->flags & KGE::kGofMirrored) != 0;
    return desc;
}

ConstructionShape BuildObjectShape(const PlaceDesc& desc)
{
    ConstructionShape shape;
    if (!desc.entityFile.empty()) {
        if (IsKind(desc.entityName, ClassKind::Unit()))
            shape.footprint.push_back(UnitFootprint(desc.entityName));
        else
            shape = CachedEntityShape(desc.entityFile);
        // shape is a copy, so the cached one keeps its entity coordinates. The unit octagon is
        // laid around the origin as well and gets its position here.
        TransformShape(shape, desc.pos, desc.angle, KSL::Point(desc.axis[0], desc.axis[1], desc.axis[2]), desc.scale,
                       desc.halfTurn);
    }
    shape.bounds = ShapeBounds(shape, kPlacedLists);
    ComputeHeightRange(shape);
    // No polygon gave bounds, as with an empty entity file: the lists stay empty and the position
    // alone gives bounds and height.
    if (shape.bounds.IsEmpty()) {
        shape.bounds = OctBounds::OfPoint(desc.pos);
        shape.zMin = shape.zMax = desc.pos.z;
    }
    return shape;
}

bool BuildCompositeShape(const std::vector<KGE::GameObject*>& objects, int32_t offset, bool withTerrain,
                         ConstructionShape& out)
{
    if (objects.empty())
        return false;
    // This short way keeps the object's separate polygons; the merge below would turn each list
    // into one hull.
    if (objects.size() == 1 && offset == 0 && !withTerrain) {
        if (!AtValidPosition(objects[0]))
            return false;
        out = BuildObjectShape(objects[0]);
        return true;
    }
    std::vector<KSL::Point> footprint, service, walk, terrain, stateBox;
    bool any = false;
    for (KGE::GameObject* object : objects) {
        if (!AtValidPosition(object))
            continue;
        const ConstructionShape shape = BuildObjectShape(object);
        AddPoints(footprint, shape.footprint);
        AddPoints(service, shape.service);
        AddPoints(walk, shape.walk);
        if (withTerrain)
            AddPoints(terrain, shape.terrainPolys);
        stateBox.insert(stateBox.end(), shape.stateBox.begin(), shape.stateBox.end());
        // The first object at a valid position is the base for out. Without withTerrain its
        // terrain polygons stay there and count in the final bounds.
        if (!any)
            out = shape;
        any = true;
    }
    // out has not been written to in this case.
    if (!any)
        return false;
    // The height range stays that of the first object: merged hulls lose the heights of the rest.
    ComputeHeightRange(out);
    out.footprint = {GrownHull(footprint, offset)};
    out.service = {GrownHull(service, offset)};
    out.stateBox = GrownHull(stateBox, offset);
    out.walk = {GrownHull(walk, offset)};
    if (withTerrain) {
        // These are collected points, not an outline in order; that is enough, because
        // SnapPolygonToCells takes their hull first. It also applies the offset, so they are not
        // grown beforehand.
        Polygon cells = std::move(terrain);
        SnapPolygonToCells(offset, cells);
        out.terrainPolys = {std::move(cells)};
    }
    // Unlike the bounds of a single object, these take in the terrain polygons too.
    out.bounds = ShapeBounds(out, kPlacedLists | kTerrainList);
    if (out.bounds.IsEmpty()) {
        out.bounds = OctBounds::OfPoint(KSL::Point(0, 0, 0));
        out.footprint.push_back(BoxToPolygon(KSL::Box(KSL::Point(0, 0), KSL::Point(1, 1))));
    }
    return true;
}
