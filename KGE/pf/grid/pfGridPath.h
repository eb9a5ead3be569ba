#pragma once
// The route of the A* pathfinder: world points stored back to front (the last element is the next
// point to take), the search's parameters and the mover's progress. A step covers one step length,
// or up to one and a half when it reaches a route point. The path searches itself again through its
// pathfinder when passability changes under it or when a partial route is walked to its end.
#include "KGE/pf/core/pfRoutePath.h"

namespace KGE {

class AStarPathfinder;

class CPath : public RoutePath {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("path");

    // What the persistence factory makes before reading.
    CPath() = default;
    CPath(AStarPathfinder* owner, int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
          int32_t maxDistance, int32_t minDistance, std::vector<KSL::Point> destinations,
          std::vector<KSL::Point> points, bool partial);
    ~CPath() override;
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int32_t GetNextPoint(KSL::Point& outPoint, int32_t& outTime) override;
    KSL::Point GetStart() override { return KSL::Point(m_current.x, m_current.y); }
    KSL::Point GetDestination() override { return m_target; }
    int32_t GetMaxDistance() override { return m_maxDistance; }
    int32_t GetMinDistance() override { return m_minDistance; }
    void Recompute() override;

    AStarPathfinder* Owner() const { return m_owner; }
    // Called by a pathfinder deleted before its paths (a realm's teardown): the path stops calling it.
    void Orphan() { m_owner = nullptr; }
    // Its place in its pathfinder's list of live paths, which the pathfinder keeps.
    size_t LiveIndex() const { return m_liveIndex; }
    void SetLiveIndex(size_t index) { m_liveIndex = index; }

private:
    AStarPathfinder* m_owner = nullptr;
    size_t m_liveIndex = 0;
    int32_t m_maxDistance = 0;
    int32_t m_minDistance = 0;
};

} // namespace KGE
