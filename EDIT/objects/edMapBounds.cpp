/*
 * Limits positions to a margin that grows with what is attached to the object.
 * OffsetWithinMapBounds adds the offset without overflow and passes the result to
 * ClampToMapBounds, which asks GetAttachReach for the margin under the map lock.
 */
#include "EDIT/objects/edMapBounds.h"

#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>

namespace EDIT {

namespace {

// Recurses through the attachments, so the caller must already hold the map lock. At scale 150, a
// spot 200 units out counts 300; a child there with a reach of 50 makes it 350.
int32_t AttachReachLocked(KGE::GameObject* object)
{
    const KGE::Entity* entity = object->GetEntity();
    if (!entity)
        return 0;
    int32_t reach = 0;
    for (int32_t i = 0; i < object->GetAttachCount(); ++i) {
        KGE::GameObject* child = object->GetAttach(i);
        if (!child)
            continue;
        const int32_t spot = entity->GetSpotLocalPos(child->ex->idxAttachSpot).Len();
        reach = std::max(reach, int32_t(object->scale) * spot / 100 + AttachReachLocked(child));
    }
    return reach;
}

// The ground's heights run over the 16-bit range.
constexpr int64_t kGroundHeights = 65535;

// A value below the lower bound takes it, else one above the upper bound takes that.
int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    // Unlike std::clamp, this is defined even when low exceeds high, which happens on a map
    // narrower than both margins.
    return value < low ? low : value > high ? high : value;
}

} // namespace

int32_t GetAttachReach(KGE::GameObject* object)
{
    KSL::ScopedLock lock(KGE::g_MapLock);
    return AttachReachLocked(object);
}

KSL::Point ClampToMapBounds(KGE::GameObject* object, const KSL::Point& position)
{
    KGE::IMap* map = KGE::GameObject::GetMap();
    if (!map || (object->classInfo && (object->classInfo->classFlags & KGE::cfOutsider)))
        return position;
    const int32_t reach = GetAttachReach(object);
    const KSL::Point size = map->GetSize();
    // With a reach of 350 on a map 100000 wide, x stays within 1350 and 98649.
    return KSL::Point(Clamp(position.x, reach + 1000, size.x - reach - 1001),
                      Clamp(position.y, reach + 1000, size.y - reach - 1001), position.z);
}

KSL::Point OffsetWithinMapBounds(KGE::GameObject* object, const KSL::Point& position, const KSL::Point& offset)
{
    const auto add = [](int32_t a, int32_t b) { return KSL::ClampToInt32(int64_t(a) + b); };
    KSL::Point moved(add(position.x, offset.x), add(position.y, offset.y), KSL::Point::NoHeight);
    if (position.HasHeight() && offset.HasHeight())
        moved.z = int32_t(std::clamp(int64_t(position.z) + offset.z, -kGroundHeights, 2 * kGroundHeights));
    return ClampToMapBounds(object, moved);
}

} // namespace EDIT
