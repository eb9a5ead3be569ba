/*
 * Walks a route whose waypoints are stored back to front, so that taking the next one is a pop
 * from the end of the vector. Start turns the first two points into position and target, and from
 * then on the state and point accessors answer differently. TakeRoute replaces the remaining route
 * with a newly found one and starts again. StepTowards does the integer arithmetic of one step,
 * and StepTaken::Time turns the distance moved into a duration.
 */
#include "KGE/pf/core/pfRoutePath.h"

#include "KGE/obj/session/objPersistFields.h"
#include "KGE/map/queries/geWideLength.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

StepTaken StepTowards(KSL::Point& current, const KSL::Point& target, int32_t stepLength)
{
    // The way is taken in 64 bits and its square in 128: between positions more than half the range
    // apart a 32-bit difference wraps and sends the step away from the target.
    const int64_t dx = int64_t(target.x) - current.x, dy = int64_t(target.y) - current.y;
    const int64_t len = LengthOfSquare(KSL::SquareOf(dx) + KSL::SquareOf(dy));
    // A target within one and a half steps is reached in one move, which avoids a tiny last step:
    // with stepLength 100, a way of 150 arrives at once, while 151 moves about 100.
    if (len > int64_t(stepLength) + stepLength / 2) {
        // For a way of (300, 400) and stepLength 100, len is 500 and the move (60, 80). Truncation
        // can make the move slightly shorter than stepLength.
        const int64_t mx = stepLength * dx / len, my = stepLength * dy / len;
        // A step ends short of the target, so the sums stay within the range.
        current.x = static_cast<int32_t>(current.x + mx);
        current.y = static_cast<int32_t>(current.y + my);
        if (target.HasHeight() && current.HasHeight())
            current.z = static_cast<int32_t>(current.z + stepLength * (int64_t(target.z) - current.z) / len);
        return {LengthOfSquare(KSL::SquareOf(mx) + KSL::SquareOf(my)), false};
    }
    current = target;
    return {len, true};
}

int32_t StepTaken::Time(int32_t stepTime, int32_t stepLength) const
{
    // Time follows the distance: moving 150 with stepLength 100 and stepTime 400 takes 600.
    return stepLength ? KSL::ClampToInt32(moved * stepTime / stepLength) : 0;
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
        // The first point is where the walk begins; a route of one point leaves position and
        // target equal.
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
    // The found path must not have been started, or its first points would already be popped.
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
    // A partial route stays in progress even at its last point, where NeedsRecompute asks for a
    // new search.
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
    // Popped waypoints leave the box larger than the remaining route, so it is tightened here to
    // let later calls return early.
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
    // With three stored points, index 1 is m_points[2] once started, and index 3 is m_points[0],
    // the route's end.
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
    // Reading and writing share this chain, so the order of the fields is the stored layout.
    f.Int(m_stepLength).Int(m_stepTime).Int(m_radius).Int(m_class);
    f.Step([&] { return PersistPointVector(stream, m_destinations); });
    f.Step([&] { return PersistPointVector(stream, m_points); });
    f.Int(m_currentStepTime).Point(m_current).Point(m_target).Box(m_box);
    f.Bool(m_partial).Bool(m_started).Bool(m_invalidated).Bool(m_failed);
}

} // namespace KGE
