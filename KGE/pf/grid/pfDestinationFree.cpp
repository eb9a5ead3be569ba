/*
 * Tells whether a mover can settle at a point, and looks in rings around a cell for a place where
 * it can. The check runs a DLEnumer over the map's objects near the point, which stops at the
 * first one that is too close. The two searches apply that check to cell centres, after a
 * passability test if asked, and give kNoCell when there is no realm pathfinding.
 */
#include "KGE/pf/grid/pfDestinationFree.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/grid/pfRingSearch.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

RealmPathfinding* CurrentPathfinding()
{
    return GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
}

// The margin by which the enumerated circle exceeds the mover's radius: an object blocks by both
// radii together, so its centre may lie outside the mover's own. It is 0 without settings or for a
// class out of range.
int32_t MaxRadius(int32_t pfClass)
{
    RealmPathfinding* pathfinding = CurrentPathfinding();
    if (!pathfinding || pfClass < 0 || pfClass >= kPathfindClassCount)
        return 0;
    return pathfinding->Settings().Class(pfClass).maxRadius;
}

int32_t ClassOf(const GameObject& object)
{
    return object.classInfo ? object.classInfo->pathfinderClass : 0;
}

} // namespace

int32_t MarkerRadius(const GameObject& marker)
{
    return static_cast<int32_t>(marker.userData & 0xFFFF);
}

void SetMarkerRadius(GameObject& marker, int32_t radius)
{
    // The radius has the low 16 bits and the high half is kept: 0x00030010 with radius 0x25
    // becomes 0x00030025.
    marker.userData = (marker.userData & 0xFFFF0000u) | (static_cast<uint32_t>(radius) & 0xFFFFu);
}

uint32_t DLEnumer::GetAnyFlags()
{
    return efDestlock | efResting;
}

int DLEnumer::OnObject(GameObject* object)
{
    if (object == mover || object == ignored)
        return kContinue;
    const int32_t reach = (object->enumFlags & efDestlock) ? MarkerRadius(*object) : object->GetRadius();
    // The whole distance is at most reach + radius exactly when the squared one stays below the next
    // square; the shifted root fell short past 2^16 units and blocked spots beyond the reach.
    const int64_t within = int64_t{reach} + radius;
    const KSL::SquaredDistance squared =
        KSL::SquareOf(int64_t{object->pos.x} - point.x) + KSL::SquareOf(int64_t{object->pos.y} - point.y);
    // With reach 30 and radius 20, offsets of 50 and 10 give 2600, below 51 * 51 = 2601, and
    // block. A negative sum has to leave first, as squaring would turn it into a positive reach.
    if (within < 0 || squared >= KSL::SquareOf(within + 1))
        return kContinue;
    found = object;
    free = 0;
    return kStop;
}

bool IsDestinationFree(const KSL::Point& point, int32_t pfClass, int32_t radius, IMap* map)
{
    // Without a map nothing can block, whereas IsDestinationFreeFor answers false in that case.
    if (!map)
        return true;
    DLEnumer enumer(nullptr, point, nullptr, radius);
    // A radius from a script may be as large as an integer goes: the search reaches as far as one can.
    map->EnumCircle(point, KSL::ClampToInt32(int64_t{MaxRadius(pfClass)} + radius), enumer);
    return enumer.free != 0;
}

bool IsDestinationFreeFor(const KSL::Point& point, GameObject* mover)
{
    IRealm* realm = GameObject::GetRealm();
    if (!mover || !realm || !realm->GetMap())
        return false;
    IPath* ownPath = PathOf(mover);
    const int32_t radius = mover->GetRadius();
    // The mover's own destination marker is passed over, or it would block the very place it
    // reserves.
    DLEnumer enumer(mover, point, ownPath ? ownPath->GetDestlockObject() : nullptr, radius);
    realm->GetMap()->EnumCircle(point, MaxRadius(ClassOf(*mover)) + radius, enumer);
    return enumer.free != 0;
}

PFCell FindLockableDestination(Realm* realm, const PFCell& cell, int32_t radius, bool checkPassable)
{
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    if (!pathfinding)
        return kNoCell;
    const Terrain& terrain = *realm->GetTerrain();
    const uint32_t passFlags = pathfinding->Settings().Class(0).passFlags;
    const int32_t across = terrain.PassCellsAcross(), down = terrain.PassCellsDown();
    return RingSearch(cell, std::max(across, down), across, down, [&](int32_t x, int32_t y) {
        const KSL::Point centre = PFCellCenter(PFCell{x, y});
        // Passability comes first, so the objects are enumerated only for cells that pass it.
        return (!checkPassable || terrain.IsPassable(centre, passFlags)) &&
               IsDestinationFree(centre, 0, radius, realm->GetMap());
    });
}

PFCell FindLockableDestinationFor(GameObject* mover, const PFCell& cell, int32_t pfClass, bool checkPassable)
{
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    // The class is checked before it selects the settings. It decides the passability flags, while
    // the object check goes by the mover's own class.
    if (!pathfinding || pfClass < 0 || pfClass >= kPathfindClassCount)
        return kNoCell;
    const Terrain& terrain = *realm->GetTerrain();
    const uint32_t passFlags = pathfinding->Settings().Class(pfClass).passFlags;
    const int32_t across = terrain.PassCellsAcross(), down = terrain.PassCellsDown();
    return RingSearch(cell, std::max(across, down), across, down, [&](int32_t x, int32_t y) {
        const KSL::Point centre = PFCellCenter(PFCell{x, y});
        return (!checkPassable || terrain.IsPassable(centre, passFlags)) && IsDestinationFreeFor(centre, mover);
    });
}

} // namespace KGE
