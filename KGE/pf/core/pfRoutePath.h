#pragma once
// What the grid path and the geometric path share: the search's parameters, the destinations, the
// route stored back to front (the last element is the next point to take, the first the route's
// end), the mover's position and the point it walks to, the route's 2D bounds and the four flags.
// The kinds differ in how they step, where they search again and what they keep of heights.
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

class PersistFields;

class RoutePath : public IPath {
public:
    KSL::Point GetRouteEnd() override;
    void GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast) override;
    int32_t GetState() override;
    void GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass) override;
    bool IsPartial() override { return m_partial; }
    bool IntersectsArea(const KSL::Box& area) override;
    void Invalidate() override { m_invalidated = true; }
    bool NeedsRecompute() override;
    KSL::Point GetPoint(int32_t index) override;
    int32_t GetPointCount() override;
    void GetPoints(std::vector<KSL::Point>& outList, bool& outPartial) override;
    void SetPoints(const std::vector<KSL::Point>& list, bool partial) override;

protected:
    RoutePath() = default;
    RoutePath(int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
              std::vector<KSL::Point> destinations, std::vector<KSL::Point> points, bool partial);

    // Takes the route's first point as the mover's position and the next as its target.
    void Start();
    void RecomputeBox();
    void PopWaypoint();
    bool AtTarget() const { return SamePoint(m_current, m_target); }
    // A route found again from where the mover stands replaces the rest of this one.
    void TakeRoute(RoutePath& found);
    // The fields after the owner, in the order both kinds store them.
    void PersistRoute(KSL::IPersistStream* stream, PersistFields& f);

    int32_t m_stepLength = 0;
    int32_t m_stepTime = 0;
    int32_t m_radius = 0;
    int32_t m_class = 0;
    std::vector<KSL::Point> m_destinations;
    std::vector<KSL::Point> m_points;
    int32_t m_currentStepTime = 0;
    KSL::Point m_current{0, 0};
    KSL::Point m_target{0, 0};
    KSL::Box m_box{KSL::Point(0, 0), KSL::Point(0, 0)};
    bool m_partial = false;
    bool m_started = false;
    bool m_invalidated = false;
    bool m_failed = false;
};

// One step of a walk from `current` towards `target`: one step length along the line when the
// target lies farther than one and a half step lengths, else onto the target (arrived). Gives the 2D
// distance moved, which near the range's ends can pass 2^31. Grid, straight-line and geometric paths
// step alike.
struct StepTaken {
    int64_t moved;
    bool arrived;

    // The step's share of a full step's time, moved x step time / step length, held to 32 bits
    // (an arrival of one and a half steps takes one and a half times the time); 0 without a step length.
    int32_t Time(int32_t stepTime, int32_t stepLength) const;
};
StepTaken StepTowards(KSL::Point& current, const KSL::Point& target, int32_t stepLength);

} // namespace KGE
