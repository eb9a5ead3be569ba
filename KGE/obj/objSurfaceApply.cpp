// An object's surfaces written into the realm's terrain grids: collected in world space with those
// of everything attached to it, and handed to the realm, which owns the grids.
#include "KGE/lua/luaVars.h"
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objGameSession.h"
#include "KGE/obj/objMap.h"
#include "KGE/obj/objRealm.h"

#include <algorithm>

namespace KGE {

namespace {

LuaInt s_ignoreHeightHackMax("const.IgnoreHeightHackMax", nullptr, 10);
LuaInt s_ignoreHeightHackMin("const.IgnoreHeightHackMin", nullptr, 10);

constexpr uint32_t kAllSurfaceTypes = (1u << ObjectSurfaceLists::kTypes) - 1;
constexpr int32_t asHeight = 0x10;

bool Outside(const KSL::Box& map, const KSL::Point& point)
{
    // The maximum edges are exclusive: on a map from 0 to 1000, x = 999 is inside and x = 1000 is
    // not. Height plays no part.
    return point.x < map.min.x || point.y < map.min.y || point.x >= map.max.x || point.y >= map.max.y;
}

KSL::Point Centre(const Entity::Surface& triangle)
{
    const KSL::Point* v = triangle.v;
    // One vertex without height leaves the centre without one, so the NoHeight marker is never
    // averaged in. The sums below are 64-bit because three 32-bit coordinates can overflow.
    const bool height = v[0].HasHeight() && v[1].HasHeight() && v[2].HasHeight();
    return KSL::Point(static_cast<int32_t>((int64_t(v[0].x) + v[1].x + v[2].x) / 3),
                      static_cast<int32_t>((int64_t(v[0].y) + v[1].y + v[2].y) / 3),
                      height ? static_cast<int32_t>((int64_t(v[0].z) + v[1].z + v[2].z) / 3) : KSL::Point::NoHeight);
}

// Blockpass surfaces well above or below the walkable surface under them leave the ground free. A
// triangle without heights cannot be told apart from the ground and always counts.
bool OffTheGround(const Entity::Surface& triangle, int32_t walkable)
{
    // A negative maximum turns the whole test off, whatever the minimum is.
    if (s_ignoreHeightHackMax < 0)
        return false;
    const KSL::Point* v = triangle.v;
    if (!v[0].HasHeight() || !v[1].HasHeight() || !v[2].HasHeight() || walkable == KSL::Point::NoHeight)
        return false;
    const int64_t lowest = std::min({v[0].z, v[1].z, v[2].z}), highest = std::max({v[0].z, v[1].z, v[2].z});
    // With walkable 1000 and both limits 10, a triangle is ignored when its lowest point is at
    // least 1010 or its highest at most 1010; one from 1005 to 1020 still counts.
    return lowest >= int64_t(walkable) + s_ignoreHeightHackMax || int64_t(walkable) + s_ignoreHeightHackMin >= highest;
}

} // namespace

void ObjectSurfaceLists::Clear()
{
    box = KSL::Box();
    for (int type = 0; type < kTypes; ++type) {
        points[type].clear();
        attributes[type].clear();
    }
}

// Visits the object, then what is attached to it, depth first, appending to the same lists. An
// object without an entity still passes on to its attachments, but an invalid position or a
// missing realm ends the branch.
void GameObject::CollectWorldSurfaces(ObjectSurfaceLists& lists, uint32_t typeMask, int32_t& attachCounter,
                                      bool recurse)
{
    IRealm* realm = GetRealm();
    if (!g_pGameSession || !realm || pos == ptInvalidPos)
        return;
    const KSL::Box map = realm->GetBox();
    if (Entity* entity = GetEntity()) {
        KSL::Box bounds;
        uint32_t mask = 0;
        entity->GetStateSurfaceBounds(state, bounds, mask);
        const uint32_t types = typeMask & mask;
        if (!bounds.IsEmpty() && types) {
            // Mirroring negates y, so the two ends trade places: 10..30 becomes -30..-10.
            if (IsMirrored())
                bounds = KSL::Box(KSL::Point(bounds.min.x, -bounds.max.y, bounds.min.z),
                                  KSL::Point(bounds.max.x, -bounds.min.y, bounds.max.z));
            const KSL::Box world = LocalBoxToWorld(bounds);
            lists.box.AddBox(world);
            const bool partlyOutside = Outside(map, world.min) || world.max.x > map.max.x || world.max.y > map.max.y;
            // Nested calls can share this buffer because the recursion starts only after this
            // object's triangles have been copied into the lists.
            static std::vector<Entity::Surface> surfaces;
            for (int type = 0; type < ObjectSurfaceLists::kTypes; ++type) {
                if (!(types & (1u << type)))
                    continue;
                surfaces.clear();
                GetWorldSurfaces(type, surfaces);
                for (const Entity::Surface& triangle : surfaces) {
                    // One vertex off the map drops the whole triangle; nothing is clipped.
                    if (partlyOutside && std::any_of(std::begin(triangle.v), std::end(triangle.v),
                                                     [&](const KSL::Point& v) { return Outside(map, v); }))
                        continue;
                    if (type == kSurfBlockPass && OffTheGround(triangle, realm->GetWalkableHeight(Centre(triangle))))
                        continue;
                    lists.points[type].insert(lists.points[type].end(), std::begin(triangle.v), std::end(triangle.v));
                    uint8_t attribute = triangle.value;
                    // The counter shifts the value by the object's place in the visit: with the
                    // counter at 3, value 2 becomes 5. The sum is cut to a byte, so 254 would
                    // become 1.
                    if (type >= kSurfBlockPass && type <= kSurfRoad)
                        attribute = static_cast<uint8_t>(attribute + attachCounter);
                    else if (type == kSurfTerrain)
                        attribute = realm->RemapSurfaceTerrainType(attribute);
                    lists.attributes[type].push_back(attribute);
                }
            }
        }
    }
    if (!recurse)
        return;
    // The recursion takes this lock again while it is held, so it must be one that a thread can
    // enter repeatedly.
    KSL::ScopedLock lock(g_MapLock);
    for (GameObject* attached : ex->attaches) {
        // The counter is shared by reference across the whole tree, so numbering does not restart
        // at each level.
        ++attachCounter;
        attached->CollectWorldSurfaces(lists, typeMask, attachCounter, recurse);
    }
}

void GameObject::ApplySurfaces(int32_t flags)
{
    if (flags == 0 || !(enumFlags & efSurfaces))
        return;
    // Attachments may carry surfaces even when the object itself has none, so an object with
    // attachments goes on regardless.
    if (GetAttachCount() == 0 && (!GetEntity() || !HasSurfaces()))
        return;
    IRealm* realm = GetRealm();
    if (!g_pGameSession || !realm || pos == ptInvalidPos)
        return;
    // Only this bit is taken out: 0x12 becomes 0x2, and the other requests still reach the realm.
    if (classInfo->classFlags & cfNoHeightSurfs)
        flags &= ~asHeight;
    // Reused by every call, so that applying does not allocate once the lists have grown.
    static ObjectSurfaceLists lists;
    lists.Clear();
    int32_t attachCounter = 0;
    CollectWorldSurfaces(lists, kAllSurfaceTypes, attachCounter, true);
    realm->ApplyObjectSurfaces(lists, flags, (classInfo->classFlags & cf3DBlockPass) != 0);
}

} // namespace KGE
