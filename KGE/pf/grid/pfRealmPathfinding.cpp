#include "KGE/pf/grid/pfRealmPathfinding.h"

#include "KGE/map/luaGridWorld.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfStraightLinePF.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

RealmPathfinding::RealmPathfinding(Realm& realm)
{
    LoadPathfindSettings(m_settings);
    m_astar.reset(AStarPathfinder::Create(&realm, realm.GetTerrain(), &m_settings));
    m_straightLine = std::make_unique<StraightLinePF>(&realm, realm.GetTerrain());
}

RealmPathfinding::~RealmPathfinding() = default;

void RealmPathfinding::InvalidateArea(const KSL::Box& box)
{
    m_astar->InvalidateArea(box);
    m_straightLine->InvalidateArea(box);
}

RealmPathfinding* GetRealmPathfinding(Realm* realm)
{
    return realm ? dynamic_cast<RealmPathfinding*>(realm->GetPathfinders()) : nullptr;
}

void InstallGridPathfinding()
{
    if (KSL::CPersistFactory* factory = KSL::GetPersistFactory()) {
        factory->Register(CPath::kClassTag, []() -> KSL::IPersistent* { return new CPath(); });
        factory->Register(AStarPathfinder::kClassTag, []() -> KSL::IPersistent* { return new AStarPathfinder(); });
        factory->Register(StraightLinePF::kClassTag, []() -> KSL::IPersistent* { return new StraightLinePF(); });
        factory->Register(StraightLinePath::kClassTag, []() -> KSL::IPersistent* { return new StraightLinePath(); });
    }
    SetRealmPathfindersMaker(
        [](Realm& realm) -> std::unique_ptr<IRealmPathfinders> { return std::make_unique<RealmPathfinding>(realm); });
    SetGridPassFlagsSource([](int32_t pfClass, uint32_t& flags) {
        RealmPathfinding* pathfinding = GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
        if (!pathfinding || pfClass < 0 || pfClass >= kPathfindClassCount)
            return false;
        flags = pathfinding->Settings().Class(pfClass).passFlags;
        return true;
    });
}

} // namespace KGE
