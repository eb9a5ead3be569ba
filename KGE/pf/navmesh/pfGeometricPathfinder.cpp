#include "KGE/pf/navmesh/pfGeometricPathfinder.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/pf/navmesh/pfGeometricRoute.h"
#include "KGE/pf/navmesh/pfRealmNavGround.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

Realm* GeometricPathfinder::GetRealm()
{
    // A pathfinder read from a saved stream stores no realm: it takes the one current when first asked.
    if (!m_realm)
        m_realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    return m_realm;
}

Terrain* GeometricPathfinder::GetGround()
{
    Realm* realm = GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

IPath* GeometricPathfinder::FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                                     int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                                     int32_t /*maxDistance*/, int32_t /*minDistance*/)
{
    // Without a realm its paths could not walk the ground; without destinations or a step there is nothing to walk.
    if (!GetGround() || first == nullptr || first >= last || stepLength <= 0)
        return nullptr;
    std::vector<KSL::Point> points;
    if (!FindGeometricRoute(start, *first, points))
        return nullptr;
    return new (std::nothrow) GeometricPath(this, stepLength, stepTime, radius, pfClass,
                                            std::vector<KSL::Point>(first, last), std::move(points));
}

IPath* GeometricPathfinder::FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                                       int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                                       int32_t minDistance)
{
    return FindPath(start, &destination, &destination + 1, stepLength, stepTime, radius, pfClass, maxDistance,
                    minDistance);
}

GeometricPath::GeometricPath(GeometricPathfinder* owner, int32_t stepLength, int32_t stepTime, int32_t radius,
                             int32_t pfClass, std::vector<KSL::Point> destinations, std::vector<KSL::Point> points)
    : RoutePath(stepLength, stepTime, radius, pfClass, std::move(destinations), std::move(points), false),
      m_owner(owner)
{}

int32_t GeometricPath::GetNextPoint(KSL::Point& outPoint, int32_t& outTime)
{
    if (!m_started)
        Start();
    if (!m_partial && m_points.empty() && AtTarget())
        return pfFinished;
    if (m_failed)
        return pfFailed;
    if (NeedsRecompute()) {
        Recompute();
        if (m_failed)
            return pfFailed;
    }
    if (AtTarget() && !m_points.empty())
        PopWaypoint();
    const bool onGround = !m_current.HasHeight() && !m_target.HasHeight();
    KSL::Point from = m_current, to = m_target;
    if (!from.HasHeight() || !to.HasHeight()) {
        const Terrain* ground = m_owner ? m_owner->GetGround() : nullptr;
        if (!ground) {
            m_failed = true;
            return pfFailed;
        }
        if (!from.HasHeight())
            from.z = ground->GetSurfaceHeight(from);
        if (!to.HasHeight())
            to.z = ground->GetSurfaceHeight(to);
    }
    const StepTaken step = StepTowards(from, to, m_stepLength);
    if (step.arrived) {
        m_current = m_target;
        m_currentStepTime = m_stepTime;
    } else {
        m_current = KSL::Point(from.x, from.y, onGround ? KSL::Point::NoHeight : from.z);
    }
    // The mover is told the height it stands at, the ground's where the route keeps none.
    outPoint = from;
    outTime = step.Time(m_currentStepTime, m_stepLength);
    return pfInProgress;
}

void GeometricPath::Recompute()
{
    // Before the first step the mover stands on the route's first point, not at the origin.
    const KSL::Point from = (!m_started && !m_points.empty()) ? m_points.back() : m_current;
    IPath* found = m_owner
                       ? m_owner->FindPath(from, m_destinations.data(), m_destinations.data() + m_destinations.size(),
                                           m_stepLength, m_stepTime, m_radius, m_class, 0, 0)
                       : nullptr;
    if (auto* path = dynamic_cast<GeometricPath*>(found))
        TakeRoute(*path);
    else
        m_failed = true;
    delete found;
}

const char* GeometricPath::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* owner = m_owner;
    f.Ptr(owner);
    if (!f.IsWriting() && !f.Failed()) {
        m_owner = dynamic_cast<GeometricPathfinder*>(owner);
        if (owner && !m_owner)
            f.Fail("a path's pathfinder is of another kind");
    }
    PersistRoute(stream, f);
    return f.Error();
}

namespace {
// Known to the persistence factory from static initialisation, so that a factory made again after a
// shutdown knows them too.
KSL::PersistCreators s_registration{
    {GeometricPathfinder::kClassTag, []() -> KSL::IPersistent* { return new (std::nothrow) GeometricPathfinder(); }},
    {GeometricPath::kClassTag, []() -> KSL::IPersistent* { return new (std::nothrow) GeometricPath(); }},
};
} // namespace

void InstallGeometricPathfinding()
{
    InstallRealmNavGround();
}

} // namespace KGE
