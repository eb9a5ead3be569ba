#pragma once
// A pathfinder that passes every request on to another one and counts the requests by the distance
// from the start to the first destination, in buckets doubling from 10 units; the counts go to the
// "PFStats" debug category when it is destroyed.
#include "KGE/pf/core/pfPathfinder.h"

#include <vector>

namespace KGE {

class StatsPathfinder : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("pfst");

    StatsPathfinder() = default;
    explicit StatsPathfinder(IPathfinder* inner) : m_inner(inner) {}
    ~StatsPathfinder() override;
    StatsPathfinder(const StatsPathfinder&) = delete;
    StatsPathfinder& operator=(const StatsPathfinder&) = delete;

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t stepLength,
                    int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance) override;
    IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                      int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance) override;
    void InvalidateArea(const KSL::Box& box) override;
    Realm* GetRealm() override;

    const std::vector<int32_t>& Counts() const { return m_counts; }

    // The bucket of a request over the distance d: 0 for d <= 9, else 1 + the highest set bit of d / 10.
    static int32_t DistanceBucket(const KSL::Point& start, const KSL::Point& destination);

private:
    void Count(const KSL::Point& start, const KSL::Point& destination);

    IPathfinder* m_inner = nullptr;
    std::vector<int32_t> m_counts;
};

} // namespace KGE
