/*
 * Makes two-point paths that head straight for a destination, and walks them. The pathfinder
 * checks that both ends lie on the map and settles their heights; after that the path needs no
 * terrain. Each step moves m_current towards m_destination, until the two are the same point or
 * the distance band is reached. The route's ends can be replaced only before the first step.
 */
#include "KGE/pf/grid/pfStraightLinePF.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/pf/grid/pfGridPath.h"

namespace KGE {

namespace {

bool InsideMap(const Terrain& terrain, const KSL::Point& p)
{
    // The far edges are exclusive: on a map 100 wide, x runs from 0 to 99.
    return p.x >= 0 && p.y >= 0 && p.x < terrain.Width() && p.y < terrain.Height();
}

} // namespace

IPath* StraightLinePF::FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                                int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                                int32_t maxDistance, int32_t minDistance)
{
    if (!m_terrain || !InsideMap(*m_terrain, start))
        return nullptr;
    // The first destination in list order that lies on the map is taken, not the nearest one; if
    // none does, there is no path.
    for (const KSL::Point* p = first; p != last; ++p)
        if (InsideMap(*m_terrain, *p))
            return FindPathTo(start, *p, stepLength, stepTime, radius, pfClass, maxDistance, minDistance);
    return nullptr;
}

IPath* StraightLinePF::FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                                  int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                                  int32_t minDistance)
{
    if (!m_terrain || !InsideMap(*m_terrain, start) || !InsideMap(*m_terrain, destination))
        return nullptr;
    KSL::Point from = start;
    KSL::Point to = destination;
    // When just one end has a height, the other takes the terrain's, so that a path does not run
    // between a point with a height and one without. If neither has one, both stay that way.
    if (from.HasHeight() && !to.HasHeight())
        to.z = m_terrain->GetHeight(to);
    else if (!from.HasHeight() && to.HasHeight())
        from.z = m_terrain->GetHeight(from);
    return new StraightLinePath(from, to, stepLength, stepTime, radius, pfClass, maxDistance, minDistance);
}

const char* StraightLinePF::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* realm = m_realm;
    f.Ptr(realm);
    if (!f.IsWriting() && !f.Failed()) {
        m_realm = dynamic_cast<Realm*>(realm);
        // Only the realm is in the record, so the terrain is fetched from it again. Without a
        // realm the terrain is null and both searches return null.
        m_terrain = m_realm ? m_realm->GetTerrain() : nullptr;
    }
    return f.Error();
}

StraightLinePath::StraightLinePath(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                                   int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                                   int32_t minDistance)
    : m_start(start),
      m_destination(destination),
      m_stepLength(stepLength),
      m_stepTime(stepTime),
      m_radius(radius),
      m_class(pfClass),
      m_maxDistance(maxDistance),
      m_minDistance(minDistance),
      m_current(start)
{
    ComputeStep();
}

void StraightLinePath::ComputeStep()
{
    m_step = m_destination - m_start;
    m_step.SetLen(m_stepLength);
}

int32_t StraightLinePath::GetNextPoint(KSL::Point& outPoint, int32_t& outTime)
{
    // Set even if this call finishes at once; from here on GetPoints and SetPoints do nothing.
    m_started = true;
    if (SamePoint(m_current, m_destination))
        return pfFinished;
    if (m_maxDistance != 0) {
        const int32_t d = int32_t(KSL::ISqrt64(uint64_t(KSL::Point::DistSquared(m_current, m_destination))));
        // Both limits are exclusive: with a minimum of 2 and a maximum of 10, the path stops at
        // distances 3 to 9. The outputs are not written when it finishes.
        if (d < m_maxDistance && d > m_minDistance)
            return pfFinished;
    }
    // The step moves m_current itself, so the point handed out is the one reached after it.
    const StepTaken step = StepTowards(m_current, m_destination, m_stepLength);
    outPoint = m_current;
    outTime = step.Time(m_stepTime, m_stepLength);
    return pfInProgress;
}

void StraightLinePath::GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast)
{
    // The range points at the path's own member, so it is valid only while the path lives.
    outFirst = &m_destination;
    outLast = &m_destination + 1;
}

int32_t StraightLinePath::GetState()
{
    if (!m_started)
        return pfNotStarted;
    return SamePoint(m_current, m_destination) ? pfFinished : pfInProgress;
}

void StraightLinePath::GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius,
                                       int32_t& outClass)
{
    outStepLength = m_stepLength;
    outStepTime = m_stepTime;
    outRadius = m_radius;
    outClass = m_class;
}

KSL::Point StraightLinePath::GetPoint(int32_t index)
{
    if (index == 0)
        return m_start;
    return index < 2 ? m_destination : kNoPoint;
}

void StraightLinePath::GetPoints(std::vector<KSL::Point>& outList, bool& outPartial)
{
    if (m_started)
        return;
    // The list runs backwards, destination first and start last, and SetPoints reads it in the
    // same order.
    outList = {m_destination, m_start};
    outPartial = false;
}

void StraightLinePath::SetPoints(const std::vector<KSL::Point>& list, bool /*partial*/)
{
    if (m_started || list.empty())
        return;
    // Only the two ends are used and points between them are dropped; a list of one point makes
    // start and destination the same.
    m_destination = list.front();
    m_start = list.back();
    ComputeStep();
}

const char* StraightLinePath::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Bool(m_started).Point(m_start).Point(m_destination);
    f.Int(m_stepLength).Int(m_stepTime).Int(m_radius).Int(m_class);
    // The two distances are stored as unsigned values and cast back afterwards, which leaves the
    // members unchanged when writing.
    auto maxDistance = uint32_t(m_maxDistance);
    auto minDistance = uint32_t(m_minDistance);
    f.UInt(maxDistance).UInt(minDistance);
    m_maxDistance = int32_t(maxDistance);
    m_minDistance = int32_t(minDistance);
    f.Point(m_current).Point(m_step);
    return f.Error();
}

} // namespace KGE
