#pragma once
// The roads of a realm as the game reaches them: road objects join it when they are made and leave
// it when they are destroyed and deleted, and the scripts' road functions query it. The world
// visuals implement it (the road system with its meshes); each realm owns one.
#include "KGE/obj/entities/objEntity.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {

class GameObject;

class IRoadSystem {
public:
    virtual ~IRoadSystem() = default;
    virtual void AddRoad(GameObject* road) = 0;
    // Detaches a destroyed road from its neighbours; its segment stays until FreeSegment.
    virtual void RemoveRoad(GameObject* road) = 0;
    virtual void FreeSegment(GameObject* road) = 0;
    virtual void Update() = 0;
    virtual void Lock(bool lock) = 0;
    virtual bool IsCrossroad(GameObject* road) const = 0;
    virtual void InvalidateRoad(GameObject* road) = 0;
    // True when a control point changed.
    virtual bool RebuildRoad(GameObject* road) = 0;
    virtual int32_t GetLength(GameObject* road) const = 0;
    virtual KSL::Point GetClosestPoint(GameObject* road, const KSL::Point& point, int32_t& parameter,
                                       int32_t steps) const = 0;
    // The spline's point at a parameter (0..4096) in x and y, without height; the not-placed
    // position for an object that is no road.
    virtual KSL::Point GetPointAt(GameObject* road, int32_t parameter) const = 0;
    // At most 4; the count.
    virtual int GetConnectedRoads(GameObject* road, GameObject* out[4]) const = 0;
    virtual void GetSplinePoints(GameObject* road, KSL::Point out[4]) const = 0;
    virtual void GetRoadEnds(GameObject* road, GameObject*& a, GameObject*& b) const = 0;
    virtual void SetRoadTypeMask(GameObject* road, int32_t typeBits, int32_t value) = 0;
    virtual void SetSortKey(GameObject* road, int32_t key) = 0;
    virtual int32_t GetSegmentIndex(GameObject* road) const = 0;
    virtual void FindRoadsNear(const KSL::Point& point, int32_t distance, int32_t typeBits,
                               std::vector<GameObject*>& out) const = 0;
    virtual void FindCrossroadsNear(const KSL::Point& point, int32_t distance, int32_t typeBits,
                                    std::vector<GameObject*>& out) const = 0;
    virtual void FindRoadsAtPoint(const KSL::Point& point, GameObject*& crossroad, std::vector<GameObject*>& out,
                                  GameObject* excluded, int32_t typeBits) const = 0;
    virtual void FindRoadObjectsAt(const KSL::Point& point, int32_t flags, std::vector<GameObject*>& out) const = 0;
    virtual GameObject* FindRoadThroughPoint(const KSL::Point& point, int32_t typeBits, int32_t& parameter) const = 0;
    // The box of the road's surfaces relative to the object, in units of `unit`; empty for other objects.
    virtual void GetBounds(GameObject* road, KSL::Box& box, int32_t& unit) const = 0;
    // The road's world surfaces of the type (only "road" surfaces exist); the list is emptied first.
    virtual void GetRoadSurfaces(GameObject* road, int32_t type, std::vector<Entity::Surface>& out) const = 0;
    // A check the game makes where it relies on a road's record: nothing happens while the road
    // holds its own segment; a road that does not is logged under the caller's label.
    virtual void DebugCheck(const char* label, GameObject* road) const = 0;
};

// The road width and the second road size (its texture length) of the object's entity state: 1200
// each without an entity, 0 when the entity lacks the state.
void GetRoadSizes(const GameObject* object, int32_t& width, int32_t& second);

// The road system that road objects join and the scripts reach: the one a realm being read from a
// save game publishes, else the current realm's; null without either.
IRoadSystem* GetCurrentRoadSystem();
// Publishes a road system over the current realm's (null withdraws it).
void SetCurrentRoadSystem(IRoadSystem* roads);

} // namespace KGE
