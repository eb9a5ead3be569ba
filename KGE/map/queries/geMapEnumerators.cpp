/*
 * Does the per-object work of map queries over surfaces: each query hands its objects one by one
 * to an OnObject, which discards most by flags or a world box before it looks at single triangles.
 * What is found is gathered in the enumerator, in a caller's vector or on the Lua stack, so an
 * enumerator carries state from object to object. Reapplying has two phases: the query only sorts
 * objects into groups, and Apply, called after it, does the writing, so the collected pointers
 * must still be valid then.
 */
#include "KGE/map/queries/geMapEnumerators.h"

#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/map/passability/geObjectSurfaces.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObjectEx.h"

#include <span>

namespace KGE {

namespace {

KSL::VecF ToVecF(const KSL::Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Passes over templates, objects with an excluded flag and those whose surfaces lie away from the area.
bool SurfacesMayMeet(GameObject* object, const IMapArea* area, uint32_t excluded)
{
    if (object->enumFlags & (efTemplate | excluded))
        return false;
    KSL::Box box;
    return GetWorldSurfaceBox(object, box) && (!area || area->Intersects(box) != 0);
}

} // namespace

// The box bounds the surfaces of the current state whatever their type, so passing a test against
// it does not promise a surface of the wanted type. On false, `out` is left as it was.
bool GetWorldSurfaceBox(GameObject* object, KSL::Box& out)
{
    KSL::Box local;
    uint32_t mask = 0;
    if (!object->GetSurfaceBox(local, object->state, mask))
        return false;
    out = object->LocalBoxToWorld(local);
    return true;
}

int EnumCollectBounceSurfaces::OnObject(GameObject* object)
{
    if (!SurfacesMayMeet(object, &m_area, 0))
        return kContinue;
    m_surfaces.clear();
    object->GetWorldSurfaces(m_type, m_surfaces);
    for (const Entity::Surface& surface : m_surfaces) {
        // A triangle reaching over the area's edge is dropped, even with two corners inside.
        if (!m_area.Contains(surface.v[0]) || !m_area.Contains(surface.v[1]) || !m_area.Contains(surface.v[2]))
            continue;
        m_out.push_back({{ToVecF(surface.v[0]), ToVecF(surface.v[1]), ToVecF(surface.v[2])}});
    }
    return kContinue;
}

int EnumIntersectSurfaces::OnObject(GameObject* object)
{
    if (!SurfacesMayMeet(object, &m_area, m_excluded))
        return kContinue;
    m_surfaces.clear();
    object->GetWorldSurfaces(m_type, m_surfaces);
    for (const Entity::Surface& surface : m_surfaces) {
        const KSL::VecF triangle[3] = {ToVecF(surface.v[0]), ToVecF(surface.v[1]), ToVecF(surface.v[2])};
        KSL::VecF at;
        // Shortening the segment makes the result independent of visiting order: on a segment 100
        // long, a hit at 60 hides a later surface at 80, while one at 30 still replaces it. Since
        // m_end stays shortened, an enumerator serves one segment only.
        if (KSL::SegmentIntersectsTriangleF(m_start, m_end, triangle, at)) {
            // Later surfaces must lie nearer than this one to count.
            m_end = at;
            hitPoint = at;
            hitObject = object;
        }
    }
    return kContinue;
}

int EnumIntersectBuildingScafHeight::OnObject(GameObject* object)
{
    if (object->enumFlags & (efTemplate | m_excluded))
        return kContinue;
    const Entity* entity = object->GetEntity();
    // Without an entity or shapes the count is 0 and the span empty, so the loop is passed over.
    const int32_t count = entity ? entity->GetSurfaceCount(object->state, kSurfScafHeight) : 0;
    const Entity::Surface* shapes = count ? entity->GetSurfaces(object->state, kSurfScafHeight) : nullptr;
    for (const Entity::Surface& shape : std::span(shapes, static_cast<size_t>(count))) {
        const KSL::Point a = object->LocalToWorld(shape.v[0]);
        const KSL::Point b = object->LocalToWorld(shape.v[1]);
        const KSL::Point c = object->LocalToWorld(shape.v[2]);
        // The fourth corner is tested in floats and goes there straight from 64 bits: near the
        // range's ends it can lie past the 32-bit coordinates, where a cast wrapped it to the far end.
        auto fourth = [](int32_t p, int32_t q, int32_t r) {
            // Mirrors the third corner through the middle of the first two: 100, 300 and 50 give 2
            // * 200 - 50 = 350. The halving drops the odd unit of an odd sum.
            return static_cast<float>(2 * ((int64_t(p) + q) / 2) - r);
        };
        const bool height = a.HasHeight() && b.HasHeight() && c.HasHeight();
        const KSL::VecF d{fourth(a.x, b.x, c.x), fourth(a.y, b.y, c.y),
                          height ? fourth(a.z, b.z, c.z) : static_cast<float>(KSL::Point::NoHeight)};
        const KSL::VecF first[3] = {ToVecF(a), ToVecF(b), ToVecF(c)};
        const KSL::VecF second[3] = {ToVecF(a), ToVecF(b), d};
        if (KSL::SegmentIntersectsTriangleF(m_start, m_end, first, hitPoint) ||
            KSL::SegmentIntersectsTriangleF(m_start, m_end, second, hitPoint)) {
            hitObject = object;
            // Stops at the first building met in visiting order, which need not be the one nearest
            // to m_start.
            return kStop;
        }
    }
    return kContinue;
}

int EnumAddSurfacesToTable::OnObject(GameObject* object)
{
    if (object->enumFlags & efTemplate)
        return kContinue;
    KSL::Box box;
    if (!GetWorldSurfaceBox(object, box) || box.Intersects(m_box) == 0)
        return kContinue;
    m_surfaces.clear();
    object->GetWorldSurfaces(m_type, m_surfaces);
    for (const Entity::Surface& surface : m_surfaces) {
        lua_createtable(m_state, 3, 0);
        for (int corner = 0; corner < 3; ++corner) {
            LuaReturnPoint(m_state, surface.v[corner]);
            lua_rawseti(m_state, -2, corner + 1);
        }
        // Pops the finished triangle into the caller's table, leaving the stack as it was found;
        // starting at 1, two surfaces leave index at 3.
        lua_rawseti(m_state, -2, index++);
    }
    return kContinue;
}

int ReapplySurfacesEnum::OnObject(GameObject* object)
{
    // An object with attachments is collected without a box test, since the bounds below cover
    // only its own surfaces.
    if (!object->HasOwnEx() || object->ex->attaches.empty()) {
        const Entity* entity = object->GetEntity();
        const int32_t reach = entity ? entity->GetSurfacesRadius(object->state) : 0;
        const KSL::Point& at = object->pos;
        KSL::Box box;
        if (reach < 1) {
            uint32_t mask = 0;
            if (!object->GetSurfaceBox(box, object->state, mask) || !(mask & uint32_t(m_types)))
                return kContinue;
            const bool height = box.HasHeight() && at.HasHeight();
            box = KSL::Box(
                KSL::Point(box.min.x + at.x, box.min.y + at.y, height ? box.min.z + at.z : KSL::Point::NoHeight),
                KSL::Point(box.max.x + at.x, box.max.y + at.y, height ? box.max.z + at.z : KSL::Point::NoHeight));
        } else {
            // Scale is a percentage: a reach of 1000 at scale 150 grows by 1500. The product is
            // taken in 64 bits so that it cannot overflow before the division.
            const int32_t grow = int32_t(int64_t(reach) * object->scale / 100);
            const bool height = at.HasHeight();
            // The extra 1 is there because a box excludes its upper edges: at 500 with a growth of
            // 100 it runs from 400 to 601, so 600 still counts.
            box =
                KSL::Box(KSL::Point(at.x - grow, at.y - grow, height ? at.z - grow : KSL::Point::NoHeight),
                         KSL::Point(at.x + 1 + grow, at.y + 1 + grow, height ? at.z + 1 + grow : KSL::Point::NoHeight));
        }
        if (box.Intersects(m_box) == 0)
            return kContinue;
    }
    // Objects without class info share group 0 with the classes of that order.
    m_groups[object->classInfo ? object->classInfo->applySurfacesOrder : 0].push_back(object);
    return kContinue;
}

void ReapplySurfacesEnum::Apply()
{
    for (const auto& [order, objects] : m_groups)
        for (GameObject* object : objects)
            if (!object->HasOwnEx() || !object->ex->parent)
                ApplySurfaces(object, m_types);
}

} // namespace KGE
