#include "KGE/pf/core/pfRoutePath.h"

#include "KGE/obj/session/objPersistFields.h"

namespace KGE {

int32_t StepTowards(KSL::Point& current, const KSL::Point& target, int32_t stepLength)
{
    const KSL::Point delta = target - current;
    const int32_t len = delta.Len2D();
    if (len > stepLength + stepLength / 2) {
        const int32_t dx = int32_t(int64_t(stepLength) * delta.x / len);
        const int32_t dy = int32_t(int64_t(stepLength) * delta.y / len);
        current.x += dx;
        current.y += dy;
        if (delta.HasHeight() && current.HasHeight())
            current.z += int32_t(int64_t(stepLength) * delta.z / len);
        return KSL::Point(dx, dy).Len2D();
    }
    current = target;
    return len;
}

RoutePath::RoutePath(int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                     std::vector<KSL::Point> destinations, std::vector<KSL::Point> points, bool partial)
    : m_stepLength(stepLength),
      m_stepTime(stepTime),
      m_radius(radius),
      m_class(pfClass),
      m_destinations(std::move(destinations)),
      m_points(std::move(points)),
      m_partial(partial)
{}

void RoutePath::PopWaypoint()
{
    m_target = m_points.back();
    m_points.pop_back();
}

void RoutePath::Start()
{
    if (!m_points.empty()) {
        PopWaypoint();
        m_current = m_target;
        m_currentStepTime = m_stepTime;
        if (!m_points.empty())
            PopWaypoint();
    }
    RecomputeBox();
    m_started = true;
}

void RoutePath::RecomputeBox()
{
    KSL::Point lo(std::min(m_current.x, m_target.x), std::min(m_current.y, m_target.y));
    KSL::Point hi(std::max(m_current.x, m_target.x), std::max(m_current.y, m_target.y));
    for (const KSL::Point& p : m_points) {
        lo = KSL::Point(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = KSL::Point(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    m_box = KSL::Box(lo, hi);
}

void RoutePath::TakeRoute(RoutePath& found)
{
    m_points = std::move(found.m_points);
    m_partial = found.m_partial;
    m_invalidated = false;
    m_failed = false;
    Start();
}

KSL::Point RoutePath::GetRouteEnd()
{
    const KSL::Point& end = m_points.empty() ? m_target : m_points.front();
    return KSL::Point(end.x, end.y);
}

void RoutePath::GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast)
{
    outFirst = m_destinations.data();
    outLast = m_destinations.data() + m_destinations.size();
}

int32_t RoutePath::GetState()
{
    if (!m_started)
        return pfNotStarted;
    if (m_failed)
        return pfFailed;
    if (m_partial || !m_points.empty() || !AtTarget())
        return pfInProgress;
    return pfFinished;
}

void RoutePath::GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass)
{
    outStepLength = m_stepLength;
    outStepTime = m_stepTime;
    outRadius = m_radius;
    outClass = m_class;
}

bool RoutePath::IntersectsArea(const KSL::Box& area)
{
    if (!m_box.Intersects(area))
        return false;
    if (SegmentIntersectsBox(m_current, m_target, area))
        return true;
    if (!m_points.empty() && SegmentIntersectsBox(m_target, m_points[0], area))
        return true;
    for (size_t i = 0; i + 1 < m_points.size(); ++i)
        if (SegmentIntersectsBox(m_points[i], m_points[i + 1], area))
            return true;
    RecomputeBox();
    return false;
}

bool RoutePath::NeedsRecompute()
{
    return m_invalidated || (m_partial && m_points.empty() && AtTarget());
}

KSL::Point RoutePath::GetPoint(int32_t index)
{
    const int32_t n = int32_t(m_points.size());
    if (index > n || index < 0)
        return kNoPoint;
    if (m_started)
        return index == 0 ? m_target : m_points[size_t(n - index)];
    if (index == n)
        return kNoPoint;
    return m_points[size_t(n - 1 - index)];
}

int32_t RoutePath::GetPointCount()
{
    return int32_t(m_points.size()) + (m_started ? 1 : 0);
}

void RoutePath::GetPoints(std::vector<KSL::Point>& outList, bool& outPartial)
{
    if (m_started)
        return;
    outList = m_points;
    outPartial = m_partial;
}

void RoutePath::SetPoints(const std::vector<KSL::Point>& list, bool partial)
{
    if (m_started)
        return;
    m_points = list;
    m_partial = partial;
}

void RoutePath::PersistRoute(KSL::IPersistStream* stream, PersistFields& f)
{
    f.Int(m_stepLength).Int(m_stepTime).Int(m_radius).Int(m_class);
    f.Step([&] { return PersistPointVector(stream, m_destinations); });
    f.Step([&] { return PersistPointVector(stream, m_points); });
    f.Int(m_currentStepTime).Point(m_current).Point(m_target).Box(m_box);
    f.Bool(m_partial).Bool(m_started).Bool(m_invalidated).Bool(m_failed);
}

} // namespace KGE
