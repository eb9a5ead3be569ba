#pragma once
// The route of the A* pathfinder: world points stored back to front (the last element is the next
// point to take), the search's parameters and the mover's progress. A step covers one step length,
// or up to one and a half when it reaches a route point. The path searches itself again through its
// pathfinder when passability changes under it or when a partial route is walked to its end.
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

class AStarPathfinder;

class CPath : public IPath {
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
    bool IsPartial() override { return m_partial; }
    KSL::Point GetRouteEnd() override;
    void GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast) override;
    int32_t GetState() override;
    void GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass) override;
    int32_t GetMaxDistance() override { return m_maxDistance; }
    int32_t GetMinDistance() override { return m_minDistance; }
    bool IntersectsArea(const KSL::Box& area) override;
    void Invalidate() override { m_invalidated = true; }
    bool NeedsRecompute() override;
    void Recompute() override;
    KSL::Point GetPoint(int32_t index) override;
    int32_t GetPointCount() override;
    void GetPoints(std::vector<KSL::Point>& outList, bool& outPartial) override;
    void SetPoints(const std::vector<KSL::Point>& list, bool partial) override;

    AStarPathfinder* Owner() const { return m_owner; }
    // Called by a pathfinder deleted before its paths (a realm's teardown): the path stops calling it.
    void Orphan() { m_owner = nullptr; }
    const KSL::Box& Bounds() const { return m_box; }

private:
    void Start();
    void RecomputeBox();
    bool AtTarget() const { return SamePoint(m_current, m_target); }

    AStarPathfinder* m_owner = nullptr;
    int32_t m_stepLength = 0;
    int32_t m_stepTime = 0;
    int32_t m_radius = 0;
    int32_t m_class = 0;
    std::vector<KSL::Point> m_destinations;
    std::vector<KSL::Point> m_points;
    int32_t m_maxDistance = 0;
    int32_t m_minDistance = 0;
    int32_t m_currentStepTime = 0;
    KSL::Point m_current{0, 0};
    KSL::Point m_target{0, 0};
    KSL::Box m_box;
    bool m_partial = false;
    bool m_started = false;
    bool m_invalidated = false;
    bool m_failed = false;
};

// One step of a walk from `current` towards `target`: one step length along the line when the
// target lies farther than one and a half step lengths, else onto the target. Returns the 2D
// distance moved. Grid and straight-line paths step alike.
int32_t StepTowards(KSL::Point& current, const KSL::Point& target, int32_t stepLength);

} // namespace KGE
