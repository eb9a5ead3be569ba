/*
 * Moves along a found route one step per call and searches again through the owning pathfinder
 * when the route needs it. The route is stored from its end to its start, and an empty list means
 * the current target is the last point. A failed search sets a flag that later steps report
 * without searching again.
 */
#include "KGE/pf/grid/pfGridPath.h"

#include "KGE/obj/session/objPersistFields.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"

namespace KGE {

CPath::CPath(AStarPathfinder* owner, int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
             int32_t maxDistance, int32_t minDistance, std::vector<KSL::Point> destinations,
             std::vector<KSL::Point> points, bool partial)
    : RoutePath(stepLength, stepTime, radius, pfClass, std::move(destinations), std::move(points), partial),
      m_owner(owner),
      m_maxDistance(maxDistance),
      m_minDistance(minDistance)
{}

CPath::~CPath()
{
    if (m_owner)
        m_owner->ForgetPath(this);
}

int32_t CPath::GetNextPoint(KSL::Point& outPoint, int32_t& outTime)
{
    if (!m_started)
        Start();
    // Tested before failure and staleness, so a mover at the end of a complete route finishes
    // without another search.
    if (!m_partial && m_points.empty() && AtTarget())
        return pfFinished;
    if (m_failed)
        return pfFailed;
    if (NeedsRecompute()) {
        Recompute();
        if (m_failed)
            return pfFailed;
    }
    if (AtTarget() && !m_points.empty())
        PopWaypoint();
    const StepTaken step = StepTowards(m_current, m_target, m_stepLength);
    // Set before the time is worked out, so the arriving step is already timed with the normal
    // step time.
    if (step.arrived)
        m_currentStepTime = m_stepTime;
    outPoint = KSL::Point(m_current.x, m_current.y);
    outTime = step.Time(m_currentStepTime, m_stepLength);
    return pfInProgress;
}

void CPath::Recompute()
{
    // Before the first step the mover stands on the route's first point, not at the origin.
    const KSL::Point from = (!m_started && !m_points.empty()) ? m_points.back() : m_current;
    IPath* found = m_owner
                       ? m_owner->FindPath(from, m_destinations.data(), m_destinations.data() + m_destinations.size(),
                                           m_stepLength, m_stepTime, m_radius, m_class, m_maxDistance, m_minDistance)
                       : nullptr;
    // Only the route is taken over; the path found is deleted below, and a null or one of another
    // kind marks this path as failed.
    if (auto* path = dynamic_cast<CPath*>(found)) {
        TakeRoute(*path);
    } else {
        m_failed = true;
    }
    delete found;
}

const char* CPath::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* owner = m_owner;
    f.Ptr(owner);
    if (!f.IsWriting() && !f.Failed()) {
        // The owner is referred to but not claimed, as the path does not own it.
        m_owner = dynamic_cast<AStarPathfinder*>(owner);
        if (owner && !m_owner)
            f.Fail("a path's pathfinder is of another kind");
    }
    PersistRoute(stream, f);
    f.Int(m_maxDistance).Int(m_minDistance);
    return f.Error();
}

} // namespace KGE
