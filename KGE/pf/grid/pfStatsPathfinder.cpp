/*
 * Forwards path requests to an inner pathfinder that it owns and tallies them by distance in a
 * list of buckets that grows on demand. Both request methods count before they forward, so a
 * request that finds no path is still counted. Persist stores the inner pathfinder and the tallies
 * together, so counting carries on after a load, and the destructor prints the result.
 */
#include "KGE/pf/grid/pfStatsPathfinder.h"

#include "KGE/obj/session/objPersistFields.h"
#include "KSL/core/crDebug.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/math/crIntTrig.h"

#include <bit>

namespace KGE {

namespace {

KSL::DebugCategory g_catPFStats(1, "PFStats");

KSL::PersistCreators s_registration{
    {StatsPathfinder::kClassTag, []() -> KSL::IPersistent* { return new StatsPathfinder(); }},
};

} // namespace

StatsPathfinder::~StatsPathfinder()
{
    // The inner pathfinder is deleted ahead of the early return, so it is freed whether or not a
    // report is printed.
    delete m_inner;
    if (m_counts.empty() || !g_catPFStats.enabled)
        return;
    int32_t total = 0;
    for (size_t i = 0; i < m_counts.size(); ++i) {
        // Empty buckets arise when a long request grows the list past shorter distances that were
        // not asked for.
        if (m_counts[i] == 0)
            continue;
        // The bounds are computed in 32 bits, as the report always did.
        const int32_t low = i == 0 ? 0 : static_cast<int32_t>(10u << (i - 1));
        // Bucket 2, for example, is reported as [20,40), and bucket 0 as [0,10).
        const int32_t high = static_cast<int32_t>(10u << i);
        KSL::Debug::SetSourceLocation("pfStats", 0);
        KSL::Debug::Printf(&g_catPFStats, "%d pathfinding requests in range [%d,%d)", m_counts[i], low, high);
        total += m_counts[i];
    }
    KSL::Debug::SetSourceLocation("pfStats", 0);
    KSL::Debug::Printf(&g_catPFStats, "TOTAL pathfinding requests: %d", total);
}

int32_t StatsPathfinder::DistanceBucket(const KSL::Point& start, const KSL::Point& destination)
{
    const uint32_t d = KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::DistSquared(start, destination)));
    if (d <= 9)
        return 0;
    // Here d / 10 is at least 1, so the result is too, and bucket 0 stays reserved for d <= 9. A
    // distance of 45 gives 45 / 10 = 4, which is three bits wide, so bucket 3, the range from 40
    // to 79.
    return std::bit_width(d / 10);
}

void StatsPathfinder::Count(const KSL::Point& start, const KSL::Point& destination)
{
    const size_t bucket = static_cast<size_t>(DistanceBucket(start, destination));
    // The list grows just far enough and the new buckets start at zero: a first request in bucket
    // 3 makes it four long.
    if (m_counts.size() <= bucket)
        m_counts.resize(bucket + 1, 0);
    ++m_counts[bucket];
}

IPath* StatsPathfinder::FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                                 int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                                 int32_t maxDistance, int32_t minDistance)
{
    // With an empty range there is no first destination to read, so nothing is counted, but the
    // request is still passed on.
    if (first != last)
        Count(start, *first);
    return m_inner
               ? m_inner->FindPath(start, first, last, stepLength, stepTime, radius, pfClass, maxDistance, minDistance)
               : nullptr;
}

IPath* StatsPathfinder::FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                                   int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                                   int32_t minDistance)
{
    Count(start, destination);
    return m_inner ? m_inner->FindPathTo(start, destination, stepLength, stepTime, radius, pfClass, maxDistance,
                                         minDistance)
                   : nullptr;
}

void StatsPathfinder::InvalidateArea(const KSL::Box& box)
{
    if (m_inner)
        m_inner->InvalidateArea(box);
}

Realm* StatsPathfinder::GetRealm()
{
    return m_inner ? m_inner->GetRealm() : nullptr;
}

const char* StatsPathfinder::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* inner = m_inner;
    f.Ptr(inner);
    if (!f.IsWriting() && !f.Failed()) {
        m_inner = dynamic_cast<IPathfinder*>(inner);
        // An object that is not a pathfinder, or that the stream does not let go of, must not stay
        // in m_inner, because the destructor would delete it.
        if (inner && (!m_inner || !stream->ClaimObject(inner))) {
            m_inner = nullptr;
            f.Fail("a statistics pathfinder wraps something that is not a pathfinder of its own");
        }
    }
    uint32_t count = static_cast<uint32_t>(m_counts.size());
    f.Count(count, sizeof(uint32_t));
    if (f.IsWriting()) {
        for (int32_t& value : m_counts) {
            uint32_t v = static_cast<uint32_t>(value);
            f.UInt(v);
        }
        return f.Error();
    }
    if (f.Failed())
        return f.Error();
    m_counts.clear();
    m_counts.reserve(count);
    // The loop ends at the first failed read instead of running on to the full count.
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        uint32_t v = 0;
        f.UInt(v);
        m_counts.push_back(static_cast<int32_t>(v));
    }
    return f.Error();
}

} // namespace KGE
