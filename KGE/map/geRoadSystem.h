#pragma once
// The roads of a realm as the scripts' road functions reach them. The world visuals implement it
// (the road system with its meshes) and make the shown realm's roads current; null without one.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {

struct GameObject;

class IRoadSystem {
public:
    virtual ~IRoadSystem() = default;
    virtual void Update() = 0;
    virtual void Lock(bool lock) = 0;
    virtual bool IsCrossroad(GameObject* road) = 0;
    virtual void InvalidateRoad(GameObject* road) = 0;
    virtual void RebuildRoad(GameObject* road) = 0;
    virtual int32_t GetLength(GameObject* road) = 0;
    virtual KSL::Point GetClosestPoint(GameObject* road, const KSL::Point& point, int32_t& parameter,
                                       int32_t steps) = 0;
    // At most 4; the count.
    virtual int GetConnectedRoads(GameObject* road, GameObject* out[4]) = 0;
    virtual void GetSplinePoints(GameObject* road, KSL::Point out[4]) = 0;
    virtual void GetRoadEnds(GameObject* road, GameObject*& a, GameObject*& b) = 0;
    virtual void SetRoadTypeMask(GameObject* road, int32_t typeBits, int32_t value) = 0;
    virtual void SetSortKey(GameObject* road, int32_t key) = 0;
    virtual int32_t GetSegmentIndex(GameObject* road) = 0;
    virtual void FindRoadsNear(const KSL::Point& point, int32_t distance, int32_t typeBits,
                               std::vector<GameObject*>& out) = 0;
    virtual void FindCrossroadsNear(const KSL::Point& point, int32_t distance, int32_t typeBits,
                                    std::vector<GameObject*>& out) = 0;
    virtual void FindRoadsAtPoint(const KSL::Point& point, GameObject*& crossroad, std::vector<GameObject*>& out,
                                  GameObject* excluded, int32_t typeBits) = 0;
    virtual void FindRoadObjectsAt(const KSL::Point& point, int32_t flags, std::vector<GameObject*>& out) = 0;
    virtual GameObject* FindRoadThroughPoint(const KSL::Point& point, int32_t typeBits, int32_t& parameter) = 0;
};

IRoadSystem* GetCurrentRoadSystem();
void SetCurrentRoadSystem(IRoadSystem* roads);

} // namespace KGE
