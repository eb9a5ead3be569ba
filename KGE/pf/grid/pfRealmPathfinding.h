#pragma once
// What a realm holds of pathfinding: its settings read from the scripts, the A* pathfinder, the
// destination-lock pathfinder wrapping (and owning) it and the straight-line pathfinder. Made for every realm that loads once InstallGridPathfinding has run.
#include "KGE/map/realms/geRealm.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <memory>

namespace KGE {

class AStarPathfinder;
class DestlockPF;
class IPathfinder;
class StraightLinePF;

class RealmPathfinding : public IRealmPathfinders {
public:
    explicit RealmPathfinding(Realm& realm);
    ~RealmPathfinding() override;

    void InvalidateArea(const KSL::Box& box) override;
    const char* PersistPathfinders(PersistFields& f) override;
    bool GetPassFlags(int32_t pfClass, uint32_t& flags) const override;

    PathfindSettings& Settings() { return m_settings; }
    AStarPathfinder* GetAStar() { return m_astar; }
    DestlockPF* GetDestlock() { return m_destlock.get(); }
    // The destination-lock pathfinder for a class with destlock set, else the A* one.
    IPathfinder* GridPathfinderFor(int32_t pfClass);
    StraightLinePF* GetStraightLine() { return m_straightLine.get(); }

private:
    PathfindSettings m_settings;
    std::unique_ptr<DestlockPF> m_destlock;
    AStarPathfinder* m_astar = nullptr; // owned by m_destlock
    std::unique_ptr<StraightLinePF> m_straightLine;
};

// The realm's pathfinding; null without a realm or before InstallGridPathfinding.
RealmPathfinding* GetRealmPathfinding(Realm* realm);

// Registers with the realm how to make its pathfinders (at start).
void InstallGridPathfinding();

} // namespace KGE
