#pragma once
// Destination lock: a pathfinder wrapping another whose paths claim the spot where they end with a
// marker object, so that movers sent to one place do not end on top of each other. When a path
// starts and its end is taken, the route is cut back to the first free spot along it.
#include "KGE/obj/handles/objHandle.h"
#include "KGE/pf/core/pfPathfinder.h"

#include <memory>

namespace KGE {

class DestlockPF : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("dlpf");

    DestlockPF() = default;
    explicit DestlockPF(IPathfinder* inner) : m_inner(inner) {}

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t stepLength,
                    int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance) override;
    IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                      int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance) override;
    void InvalidateArea(const KSL::Box& box) override;
    Realm* GetRealm() override;

    IPathfinder* Inner() const { return m_inner.get(); }

private:
    std::unique_ptr<IPathfinder> m_inner;
    bool m_reportedMissingMarker = false;
};

class DestlockPath : public IPath {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("dlpt");

    DestlockPath() = default;
    DestlockPath(DestlockPF* pathfinder, IPath* inner, GameObject* marker, int32_t pfClass);
    ~DestlockPath() override;
    DestlockPath(const DestlockPath&) = delete;
    DestlockPath& operator=(const DestlockPath&) = delete;

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int32_t GetNextPoint(KSL::Point& outPoint, int32_t& outTime) override;
    KSL::Point GetStart() override;
    KSL::Point GetDestination() override;
    bool IsPartial() override;
    KSL::Point GetRouteEnd() override;
    void GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast) override;
    int32_t GetState() override;
    void GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass) override;
    int32_t GetMaxDistance() override;
    int32_t GetMinDistance() override;
    GameObject* GetDestlockObject() override { return Marker(); }
    void Truncate(int32_t length) override;
    bool IntersectsArea(const KSL::Box& box) override;
    void Invalidate() override;
    bool NeedsRecompute() override;
    void Recompute() override;
    KSL::Point GetPoint(int32_t index) override;
    int32_t GetPointCount() override;

    bool IsDestLocked() const { return m_destLocked; }

private:
    void Lock();
    void PlaceMarker(const KSL::Point& at, int32_t radius);
    // The marker while it lives: a script may destroy it, and the collector then frees it while
    // this path goes on.
    GameObject* Marker();

    DestlockPF* m_pathfinder = nullptr;
    IPath* m_inner = nullptr;
    Handle m_marker = 0;
    bool m_destLocked = false;
    int32_t m_class = 0;
};

} // namespace KGE
