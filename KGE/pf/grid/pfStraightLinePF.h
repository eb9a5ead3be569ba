/*
 * Pairs a pathfinder that keeps nothing about its requests with a path that carries all it needs:
 * its own copies of the ends, the step values and the distance band. A path can therefore be
 * walked and saved without the pathfinder that made it. Both types can be created empty and filled
 * by Persist.
 */
#pragma once
// Routes straight from the start to one destination, ignoring passability. The path steps like the
// grid path and may stop anywhere inside a distance band around the destination.
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

class Terrain;

class StraightLinePF : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("slpf");

    StraightLinePF() = default;
    StraightLinePF(Realm* realm, const Terrain* terrain) : m_realm(realm), m_terrain(terrain) {}

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t stepLength,
                    int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance) override;
    IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                      int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance) override;
    // Nothing needs dropping when the ground changes, as no routes are kept and passability plays
    // no part.
    void InvalidateArea(const KSL::Box& /*box*/) override {}
    Realm* GetRealm() override { return m_realm; }

private:
    // Neither pointer is owned. Both are null in a default-made pathfinder, which finds no path
    // until a realm has been read.
    Realm* m_realm = nullptr;
    const Terrain* m_terrain = nullptr;
};

class StraightLinePath : public IPath {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("slpt");

    StraightLinePath() = default;
    StraightLinePath(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                     int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance);

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int32_t GetNextPoint(KSL::Point& outPoint, int32_t& outTime) override;
    // This is the position reached so far; the route's original start comes from GetPoint(0).
    KSL::Point GetStart() override { return m_current; }
    KSL::Point GetDestination() override { return m_destination; }
    bool IsPartial() override { return false; }
    KSL::Point GetRouteEnd() override { return m_destination; }
    void GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast) override;
    int32_t GetState() override;
    void GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass) override;
    KSL::Point GetPoint(int32_t index) override;
    int32_t GetPointCount() override { return 2; }
    void GetPoints(std::vector<KSL::Point>& outList, bool& outPartial) override;
    void SetPoints(const std::vector<KSL::Point>& list, bool partial) override;

private:
    // m_step is derived from the ends and the step length, so code that changes those has to call
    // this again.
    void ComputeStep();

    // Set by the first GetNextPoint call, and it then locks the route's ends.
    bool m_started = false;
    KSL::Point m_start{0, 0};
    KSL::Point m_destination{0, 0};
    int32_t m_stepLength = 0;
    int32_t m_stepTime = 0;
    int32_t m_radius = 0;
    int32_t m_class = 0;
    // Zero turns the distance band off, and m_minDistance then has no effect.
    int32_t m_maxDistance = 0;
    int32_t m_minDistance = 0;
    KSL::Point m_current{0, 0};
    KSL::Point m_step{0, 0};
};

} // namespace KGE
