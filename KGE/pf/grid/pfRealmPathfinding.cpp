/*
 * Builds a realm's pathfinders, picks one by pathfinding class and swaps them for those a saved
 * stream holds. There is a single A* pathfinder, owned by the destination-lock pathfinder around
 * it, while m_astar is a plain pointer to the same object, so the two members have to change
 * together. InstallGridPathfinding gives the realm code a maker for this object, and
 * GetRealmPathfinding leads back to it from a realm.
 */
#include "KGE/pf/grid/pfRealmPathfinding.h"

#include "KGE/map/grids/luaGridWorld.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfDestlock.h"
#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfStraightLinePF.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

RealmPathfinding::RealmPathfinding(Realm& realm)
{
    // The settings are filled before the A* pathfinder is created, since it is handed their
    // address.
    LoadPathfindSettings(m_settings);
    m_astar = AStarPathfinder::Create(&realm, realm.GetTerrain(), &m_settings);
    m_destlock = std::make_unique<DestlockPF>(m_astar);
    m_straightLine = std::make_unique<StraightLinePF>(&realm, realm.GetTerrain());
}

RealmPathfinding::~RealmPathfinding() = default;

IPathfinder* RealmPathfinding::GridPathfinderFor(int32_t pfClass)
{
    // The range test comes first, so a class outside the settings is never looked up and falls
    // back to the A* pathfinder.
    const bool destlock = pfClass >= 0 && pfClass < kPathfindClassCount && m_settings.Class(pfClass).destlock;
    return destlock ? static_cast<IPathfinder*>(m_destlock.get()) : m_astar;
}

void RealmPathfinding::InvalidateArea(const KSL::Box& box)
{
    m_destlock->InvalidateArea(box);
    m_straightLine->InvalidateArea(box);
}

namespace {

// A read pathfinder reference replaces the realm's own one; a null one (an older record) keeps it.
template <class Kind>
void TakeOver(PersistFields& f, KSL::IPersistent* read, std::unique_ptr<Kind>& own)
{
    // Resetting a unique_ptr to the object it already holds would delete that object, hence the
    // second test.
    if (!read || read == own.get())
        return;
    auto* pathfinder = dynamic_cast<Kind*>(read);
    // The kind is tested before the claim, so an object of the wrong kind is not claimed and the
    // realm keeps the pathfinder it has.
    if (!pathfinder || !f.Stream()->ClaimObject(read)) {
        f.Fail("a realm's pathfinder is of another kind");
        return;
    }
    own.reset(pathfinder);
}

} // namespace

const char* RealmPathfinding::PersistPathfinders(PersistFields& f)
{
    KSL::IPersistent* straightLine = m_straightLine.get();
    KSL::IPersistent* astar = m_astar;
    KSL::IPersistent* destlock = m_destlock.get();
    // The locals start as the current pointers, so the same call serves writing and reading; this
    // order is the order in the record.
    f.Ptr(straightLine).Ptr(astar).Ptr(destlock);
    if (f.IsWriting() || f.Failed())
        return f.Error();
    TakeOver(f, straightLine, m_straightLine);
    if (f.Failed())
        return f.Error();
    // The destination-lock pathfinder read wraps the read A* one; an older record without it has
    // the read A* one wrapped anew.
    if (destlock && destlock != m_destlock.get()) {
        auto* read = dynamic_cast<DestlockPF*>(destlock);
        auto* inner = read ? dynamic_cast<AStarPathfinder*>(read->Inner()) : nullptr;
        // If the record names an A* pathfinder too, it must be the very one wrapped, or m_astar
        // would point at an object that m_destlock does not own.
        if (!inner || (astar && astar != inner) || !f.Stream()->ClaimObject(read))
            return f.Fail("a realm's destination-lock pathfinder does not wrap its A* pathfinder").Error();
        // This destroys the old wrapper together with the A* pathfinder it owned, so m_astar must
        // be set to the new one straight after.
        m_destlock.reset(read);
        m_astar = inner;
    } else if (!destlock && astar && astar != m_astar) {
        auto* read = dynamic_cast<AStarPathfinder*>(astar);
        if (!read || !f.Stream()->ClaimObject(astar))
            return f.Fail("a realm's pathfinder is of another kind").Error();
        m_destlock = std::make_unique<DestlockPF>(read);
        m_astar = read;
    }
    return f.Error();
}

// The paths and pathfinders a save holds, known to the persistence factory from static
// initialisation, so that a factory made again after a shutdown knows them too.
namespace {
KSL::PersistCreators s_registration{
    {CPath::kClassTag, []() -> KSL::IPersistent* { return new CPath(); }},
    {AStarPathfinder::kClassTag, []() -> KSL::IPersistent* { return new AStarPathfinder(); }},
    {StraightLinePF::kClassTag, []() -> KSL::IPersistent* { return new StraightLinePF(); }},
    {StraightLinePath::kClassTag, []() -> KSL::IPersistent* { return new StraightLinePath(); }},
    {DestlockPF::kClassTag, []() -> KSL::IPersistent* { return new DestlockPF(); }},
    {DestlockPath::kClassTag, []() -> KSL::IPersistent* { return new DestlockPath(); }},
};
} // namespace

bool RealmPathfinding::GetPassFlags(int32_t pfClass, uint32_t& flags) const
{
    // On false, flags is left as the caller set it.
    if (pfClass < 0 || pfClass >= kPathfindClassCount)
        return false;
    flags = m_settings.Class(pfClass).passFlags;
    return true;
}

RealmPathfinding* GetRealmPathfinding(Realm* realm)
{
    // A realm that has no pathfinders yet gives null as well, since a dynamic_cast of null is
    // null.
    return realm ? dynamic_cast<RealmPathfinding*>(realm->GetPathfinders()) : nullptr;
}

void InstallGridPathfinding()
{
    SetRealmPathfindersMaker(
        [](Realm& realm) -> std::unique_ptr<IRealmPathfinders> { return std::make_unique<RealmPathfinding>(realm); });
    SetGridPassFlagsSource([](int32_t pfClass, uint32_t& flags) {
        // The realm is looked up on every call rather than captured, so the answer follows the
        // current realm; without one the result is false.
        RealmPathfinding* pathfinding = GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
        return pathfinding && pathfinding->GetPassFlags(pfClass, flags);
    });
}

} // namespace KGE
