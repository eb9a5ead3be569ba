#pragma once
// Whether a spot is free of destination-lock markers and resting objects, and the nearest cell
// that is: the tests behind the destination lock and the realm's searches for a spot to send to.
#include "KGE/obj/realm/objMap.h"
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

class Realm;

// Visits markers and resting objects and stops at the first one reaching the point.
class DLEnumer : public IMapEnum {
public:
    DLEnumer(GameObject* mover, const KSL::Point& point, GameObject* ignored, int32_t radius)
        : mover(mover), point(point), ignored(ignored), radius(radius)
    {}

    int OnObject(GameObject* object) override;
    uint32_t GetRequiredFlags() override { return 1; }
    uint32_t GetAnyFlags() override;

    GameObject* found = nullptr;
    uint8_t free = 1;
    GameObject* mover = nullptr;
    KSL::Point point;
    GameObject* ignored = nullptr;
    int32_t radius = 0;
};

// The radius a lock marker claims, kept in the low half of its user data.
int32_t MarkerRadius(const GameObject& marker);
void SetMarkerRadius(GameObject& marker, int32_t radius);

// No marker or resting object within reach of a mover of the class and radius standing at the point.
bool IsDestinationFree(const KSL::Point& point, int32_t pfClass, int32_t radius, IMap* map);
// The same for the mover, which ignores itself and the marker of its own path.
bool IsDestinationFreeFor(const KSL::Point& point, GameObject* mover);

// The nearest cell (ring search over the whole grid) whose centre is free, and when asked passable;
// the no-cell marker when there is none.
PFCell FindLockableDestination(Realm* realm, const PFCell& cell, int32_t radius, bool checkPassable);
PFCell FindLockableDestinationFor(GameObject* mover, const PFCell& cell, int32_t pfClass, bool checkPassable);

} // namespace KGE
