#pragma once
// The samples from, from + 100, ... below `to` along one axis of a map `limit` units long, as the
// height queries read them: a sample off the map reads the map's edge (0, or limit - 1). The samples
// off each side read one place, so each side is visited once with its count: an area from a script
// that reaches far beyond the map costs no more than the map, and its results stay those of every
// sample.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace KGE {

class AxisSamples {
public:
    static constexpr int64_t kStep = 100;

    // `centre` is the point whose distance to the samples the visit reports.
    AxisSamples(int64_t from, int64_t to, int32_t limit, int64_t centre)
        : m_from(from), m_limit(limit), m_centre(centre)
    {
        m_count = to > from ? (to - from + kStep - 1) / kStep : 0;
        m_onMapFirst = from < 0 ? std::min(m_count, (kStep - 1 - from) / kStep) : 0;
        m_onMapEnd = limit > from ? std::clamp((limit - from + kStep - 1) / kStep, m_onMapFirst, m_count) : m_onMapFirst;
    }

    int64_t Count() const { return m_count; }

    // visit(place read, samples reading it, offset from the centre of the nearest of them).
    template <class Visit>
    void ForEach(Visit visit) const
    {
        if (m_onMapFirst > 0)
            visit(int32_t{0}, m_onMapFirst, Nearest(0, m_onMapFirst) - m_centre);
        for (int64_t k = m_onMapFirst; k < m_onMapEnd; ++k)
            visit(static_cast<int32_t>(Sample(k)), int64_t{1}, Sample(k) - m_centre);
        if (m_onMapEnd < m_count)
            visit(m_limit - 1, m_count - m_onMapEnd, Nearest(m_onMapEnd, m_count) - m_centre);
    }

private:
    int64_t Sample(int64_t k) const { return m_from + k * kStep; }

    // The sample of k in [first, end) nearest the centre.
    int64_t Nearest(int64_t first, int64_t end) const
    {
        const int64_t below =
            m_centre >= m_from ? (m_centre - m_from) / kStep : -((m_from - m_centre + kStep - 1) / kStep);
        int64_t best = Sample(std::clamp(below, first, end - 1));
        const int64_t next = Sample(std::clamp(below + 1, first, end - 1));
        if (std::abs(next - m_centre) < std::abs(best - m_centre))
            best = next;
        return best;
    }

    int64_t m_from;
    int32_t m_limit;
    int64_t m_centre;
    int64_t m_count = 0, m_onMapFirst = 0, m_onMapEnd = 0;
};

} // namespace KGE
