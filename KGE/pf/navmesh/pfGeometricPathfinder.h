#pragma once
// The pathfinder over the navigation mesh and the route it returns. The search runs to the first
// destination only; the route keeps the heights of raised surfaces and leaves points on the ground
// without height, so the mover takes the realm's surface height as it walks. The realm makes no
// geometric pathfinder of its own: one exists only when a saved stream holds it, and it serves the
// realm that is current when it is first asked (without one it finds no paths).
#include "KGE/pf/core/pfRoutePath.h"

namespace KGE {

class Terrain;

class GeometricPathfinder : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("gptf");

    explicit GeometricPathfinder(Realm* realm = nullptr) : m_realm(realm) {}

    const char* Persist(KSL::IPersistStream* /*stream*/) override { return nullptr; }
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t stepLength,
                    int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance) override;
    IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                      int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance) override;
    // Paths are not tracked: they search again only when their mover asks.
    void InvalidateArea(const KSL::Box& /*box*/) override {}
    Realm* GetRealm() override;

    // The terrain of the realm served; null without one.
    Terrain* GetGround();

private:
    Realm* m_realm;
};

class GeometricPath : public RoutePath {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("gpth");

    // What the persistence factory makes before reading.
    GeometricPath() = default;
    GeometricPath(GeometricPathfinder* owner, int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                  std::vector<KSL::Point> destinations, std::vector<KSL::Point> points);

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int32_t GetNextPoint(KSL::Point& outPoint, int32_t& outTime) override;
    KSL::Point GetStart() override { return m_current; }
    KSL::Point GetDestination() override { return m_target; }
    void Recompute() override;

    GeometricPathfinder* Owner() const { return m_owner; }

private:
    GeometricPathfinder* m_owner = nullptr;
};

// Registers both classes with the persistence factory and the current realm's terrain as the
// ground the navigation mesh reads (at start).
void InstallGeometricPathfinding();

} // namespace KGE
