#pragma once
// What a realm holds of pathfinding: its settings read from the scripts, the A* pathfinder and the
// straight-line pathfinder. Made for every realm that loads once InstallGridPathfinding has run.
#include "KGE/map/geRealm.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include <memory>

namespace KGE {

class AStarPathfinder;
class StraightLinePF;

class RealmPathfinding : public IRealmPathfinders {
public:
    explicit RealmPathfinding(Realm& realm);
    ~RealmPathfinding() override;

    void InvalidateArea(const KSL::Box& box) override;
    const char* PersistPathfinders(PersistFields& f) override;

    PathfindSettings& Settings() { return m_settings; }
    AStarPathfinder* GetAStar() { return m_astar.get(); }
    StraightLinePF* GetStraightLine() { return m_straightLine.get(); }

private:
    PathfindSettings m_settings;
    std::unique_ptr<AStarPathfinder> m_astar;
    std::unique_ptr<StraightLinePF> m_straightLine;
};

// The realm's pathfinding; null without a realm or before InstallGridPathfinding.
RealmPathfinding* GetRealmPathfinding(Realm* realm);

// Registers with the realm how to make its pathfinders (at start).
void InstallGridPathfinding();

} // namespace KGE
