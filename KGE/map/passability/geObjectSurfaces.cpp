/*
 * Gathers the world triangles of a game object and its attached objects, sorted by surface type,
 * and writes them into the terrain's passability, type and height data. CollectWorldSurfaces walks
 * the attachments depth first, filling one set of lists and growing one box. ApplySurfaces then
 * passes each wanted list to its terrain call, while RestoreTerrainTexture joins the lists of all
 * types to bring the painted ground back. Without a current realm and terrain nothing is written.
 */
#include "KGE/map/passability/geObjectSurfaces.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crSync.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>

namespace KGE {

namespace {

LuaInt s_walkableMaxRadius("const.WalkableMaxRadius", nullptr, 3000, Within(0, 1000000));
// A negative value here switches the height test for blockpass triangles off altogether.
LuaInt s_ignoreHeightHackMax("const.IgnoreHeightHackMax", nullptr, 10, Within(-1, 1000000));
LuaInt s_ignoreHeightHackMin("const.IgnoreHeightHackMin", nullptr, 10, Within(-1000000, 1000000));

// Each number serves both as an index into SurfaceLists and as a bit position in flags and masks:
// type 4 is bit value 16.
constexpr int kTerrainType = 0;
constexpr int kHeightType = 4;
constexpr int kGateType = 5;
constexpr int kBlockPassType = 13;
constexpr int kWalkType = 14;
constexpr int kSailType = 15;
constexpr int kRoadType = 16;
constexpr uint32_t kAllTypes = (1u << kSurfaceTypes) - 1;

Realm* CurrentRealm()
{
    // The cast gives null both when there is no realm and when the realm is of another class.
    return dynamic_cast<Realm*>(GameObject::GetRealm());
}

bool Inside(const KSL::Point& p, const Terrain& terrain)
{
    return p.x >= 0 && p.y >= 0 && p.x < terrain.Width() && p.y < terrain.Height();
}

KSL::Point Centroid(const KSL::Point* v)
{
    // The height is averaged only when all three corners have one, since NoHeight is a marker and
    // not a number to average.
    const bool height = v[0].HasHeight() && v[1].HasHeight() && v[2].HasHeight();
    return KSL::Point((v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3,
                      height ? (v[0].z + v[1].z + v[2].z) / 3 : KSL::Point::NoHeight);
}

// A blockpass triangle wholly above or below the walkable height under it blocks nothing there.
// Corners without height lie on the ground and always count.
bool OffTheWalkableHeight(const KSL::Point* v, int32_t height)
{
    if (s_ignoreHeightHackMax.GetValue() < 0 || !v[0].HasHeight() || !v[1].HasHeight() || !v[2].HasHeight())
        return false;
    const int32_t lowest = std::min({v[0].z, v[1].z, v[2].z});
    const int32_t highest = std::max({v[0].z, v[1].z, v[2].z});
    // With both settings at 10 and a walkable height of 1000, the limit is 1010 on either side: a
    // triangle from 990 to 1200 blocks, while one from 1010 to 1200 or from 900 to 1010 is left
    // out.
    return lowest >= height + s_ignoreHeightHackMax.GetValue() || height + s_ignoreHeightHackMin.GetValue() >= highest;
}

uint8_t Attribute(int type, const Entity::Surface& surface, int32_t counter)
{
    if (type == kTerrainType)
        return RemapTerrainType(surface.value);
    // Adding the counter sets the marks of attached objects apart from their parent's. The sum
    // wraps to a byte: 250 + 10 gives 4.
    if (type >= kBlockPassType && type <= kRoadType)
        return uint8_t(surface.value + counter);
    return surface.value;
}

} // namespace

void SurfaceLists::Clear()
{
    // Clearing keeps the vectors' capacity, so the static lists in ApplySurfaces reuse their
    // memory from call to call.
    for (auto& list : points)
        list.clear();
    for (auto& list : attributes)
        list.clear();
}

void CollectWorldSurfaces(GameObject* object, KSL::Box& box, SurfaceLists& lists, uint32_t mask, int32_t& counter,
                          bool recurse)
{
    Realm* realm = CurrentRealm();
    if (!realm || !realm->GetTerrain() || object->pos == ptInvalidPos)
        return;
    const Terrain& terrain = *realm->GetTerrain();
    KSL::Box bounds;
    uint32_t stateMask = 0;
    // An object without an entity or surface box adds nothing itself, but its attachments are
    // still visited below.
    if (object->GetEntity() && object->GetSurfaceBox(bounds, object->state, stateMask)) {
        const uint32_t types = mask & stateMask;
        if (!bounds.IsEmpty() && types != 0) {
            // Mirroring negates y, so the two limits also swap: -50..200 becomes -200..50.
            if (object->IsMirrored()) {
                const int32_t low = -bounds.max.y;
                bounds.max.y = -bounds.min.y;
                bounds.min.y = low;
            }
            const KSL::Box world = object->LocalBoxToWorld(bounds);
            if (box.IsEmpty())
                box = world;
            else
                box.AddBox(world);
            // Worked out once per object so that triangles of an object wholly on the map skip the
            // corner tests. Otherwise a triangle with any corner outside is dropped whole, not
            // clipped.
            const bool partlyOutside =
                world.min.x < 0 || world.min.y < 0 || world.max.x >= terrain.Width() || world.max.y >= terrain.Height();
            std::vector<Entity::Surface> surfaces;
            for (int type = 0; type < kSurfaceTypes; ++type) {
                if (!(types & (1u << type)))
                    continue;
                surfaces.clear();
                object->GetWorldSurfaces(type, surfaces);
                for (const Entity::Surface& surface : surfaces) {
                    const KSL::Point* v = surface.v;
                    if (partlyOutside && !(Inside(v[0], terrain) && Inside(v[1], terrain) && Inside(v[2], terrain)))
                        continue;
                    if (type == kBlockPassType &&
                        OffTheWalkableHeight(v, WalkableSurfaces::GetHeight(Centroid(v), false)))
                        continue;
                    // Three points and one attribute go in together; Count and the terrain calls
                    // rely on that ratio.
                    lists.points[size_t(type)].insert(lists.points[size_t(type)].end(), v, v + 3);
                    lists.attributes[size_t(type)].push_back(Attribute(type, surface, counter));
                }
            }
        }
    }
    if (!recurse || !object->HasOwnEx())
        return;
    // Held while the attachments are walked. The recursion takes it again for an attachment with
    // its own ex, so the lock must be re-entrant.
    KSL::ScopedLock lock(g_MapLock);
    for (GameObject* attached : object->ex->attaches) {
        // The counter is shared by the whole walk: the first attachment gets 1, that one's own
        // child 2 and the next sibling 3.
        ++counter;
        CollectWorldSurfaces(attached, box, lists, mask, counter, true);
    }
}

void ApplySurfaces(GameObject* object, int32_t flags)
{
    if (flags == 0 || !(object->enumFlags & efSurfaces) || object->pos == ptInvalidPos)
        return;
    // An object with attachments goes on even without surfaces of its own, because theirs are
    // written through it.
    const bool attaches = object->HasOwnEx() && !object->ex->attaches.empty();
    if (!attaches && (!object->GetEntity() || !object->HasSurfaces()))
        return;
    Realm* realm = CurrentRealm();
    if (!realm || !realm->GetTerrain())
        return;
    // The class of the object passed in decides for the whole group: attached objects' heights are
    // dropped too.
    if (object->classInfo && (object->classInfo->classFlags & cfNoHeightSurfs))
        flags &= ~(1 << kHeightType);
    // One set of lists serves every call: objects apply their surfaces one at a time.
    static SurfaceLists lists;
    lists.Clear();
    KSL::Box box;
    int32_t counter = 0;
    // All types are collected whatever the flags say; the flags only choose, in wanted, which
    // lists are written.
    CollectWorldSurfaces(object, box, lists, kAllTypes, counter, true);

    Terrain& terrain = *realm->GetTerrain();
    auto wanted = [&](int type) { return lists.Count(type) != 0 && (flags & (1 << type)); };
    auto mark = [&](int type, uint32_t keep, uint32_t surfaceFlags) {
        if (wanted(type))
            terrain.ApplyTriangles(lists.Count(type), lists.points[size_t(type)].data(), keep, surfaceFlags);
    };
    if (wanted(kWalkType)) {
        // Passability is invalidated beyond the box itself: at the default reach of 3000, x from
        // 1000 to 1200 becomes -2000 to 4200.
        const int32_t reach = s_walkableMaxRadius.GetValue();
        terrain.InvalidatePassRect(KSL::Box(KSL::Point(box.min.x - reach, box.min.y - reach, box.min.z),
                                            KSL::Point(box.max.x + reach, box.max.y + reach, box.max.z)));
    }
    mark(kWalkType, 254, 4);
    const bool blocks3D = object->classInfo && (object->classInfo->classFlags & cf3DBlockPass);
    // 17 is the ordinary blocking mark 1 with bit value 16 added for cf3DBlockPass classes.
    mark(kBlockPassType, 253, blocks3D ? 17 : 1);
    mark(kSailType, 255, 2);
    mark(kRoadType, 255, 4);
    mark(kGateType, 254, 8);
    if (wanted(kTerrainType))
        terrain.SetTypeInTriangles(lists.Count(kTerrainType), lists.points[kTerrainType].data(),
                                    lists.attributes[kTerrainType].data(), false);
    if (wanted(kHeightType)) {
        // The device thread fills near patches from the heights under the grass lock, the frame
        // builder reads them under the map lock. No caller holds the map lock here (objects write
        // their surfaces once they let it go), so the grass lock comes first.
        HeightWriteLocks locks;
        terrain.SetHeightsToTriangles(lists.Count(kHeightType), lists.points[kHeightType].data());
    }
}

KSL::Box RestoreTerrainTexture(GameObject* object)
{
    Realm* realm = CurrentRealm();
    if (!realm || !realm->GetTerrain())
        return {};
    SurfaceLists lists;
    KSL::Box box;
    int32_t counter = 0;
    CollectWorldSurfaces(object, box, lists, kAllTypes, counter, true);
    std::vector<KSL::Point> corners;
    std::vector<uint8_t> types;
    for (int type = 0; type < kSurfaceTypes; ++type) {
        // Corners and types are appended in the same type order, so triangle i keeps its corners
        // at 3i to 3i + 2.
        corners.insert(corners.end(), lists.points[size_t(type)].begin(), lists.points[size_t(type)].end());
        types.insert(types.end(), lists.attributes[size_t(type)].begin(), lists.attributes[size_t(type)].end());
    }
    // The box grows from bounds even if every triangle was dropped, so an empty box is returned
    // here instead.
    if (types.empty())
        return {};
    realm->GetTerrain()->SetTypeInTriangles(types.size(), corners.data(), types.data(), true);
    return box;
}

} // namespace KGE
