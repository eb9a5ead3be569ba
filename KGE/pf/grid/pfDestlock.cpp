/*
 * Wraps another pathfinder so that a path can claim the spot where it ends with a marker object.
 * The search pairs the inner path with a new marker; the first step runs the lock, which tests the
 * end, cuts the route back if it is taken and puts the marker on the chosen spot. Steps and
 * queries go on to the inner path, whose finish becomes pfDestLocked when no free spot was found.
 * A recompute swaps the inner path under the same marker, and the next step locks again.
 */
#include "KGE/pf/grid/pfDestlock.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/pf/grid/pfDestinationFree.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KSL/core/crDebug.h"

#include <algorithm>

namespace KGE {

namespace {

constexpr int32_t kLockStep = 50;

} // namespace

// The inner search runs first, so a failed one returns null before a marker is made. The returned
// path owns both the inner path and the marker and disposes of them in its destructor.
IPath* DestlockPF::FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                            int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                            int32_t minDistance)
{
    IPath* inner =
        m_inner ? m_inner->FindPath(start, first, last, stepLength, stepTime, radius, pfClass, maxDistance, minDistance)
                : nullptr;
    if (!inner)
        return nullptr;
    // Created at the invalid position: the spot is only chosen by Lock on the first step, so a
    // path never walked claims nothing.
    GameObject* marker = GameObject::Create(KSL::StrID("Destlock"), ptInvalidPos);
    // Without a marker no other mover sees the claimed spot: a game that locks destinations must
    // define the class, so its absence is logged, once per pathfinder.
    if (!marker && !m_reportedMissingMarker) {
        m_reportedMissingMarker = true;
        KSL_ERROR(KSL::g_catDebug, "Destination lock: the game defines no class \"Destlock\" for its markers\n");
    }
    return new DestlockPath(this, inner, marker, pfClass);
}

IPath* DestlockPF::FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                              int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                              int32_t minDistance)
{
    return FindPath(start, &destination, &destination + 1, stepLength, stepTime, radius, pfClass, maxDistance,
                    minDistance);
}

void DestlockPF::InvalidateArea(const KSL::Box& box)
{
    if (m_inner)
        m_inner->InvalidateArea(box);
}

Realm* DestlockPF::GetRealm()
{
    return m_inner ? m_inner->GetRealm() : nullptr;
}

const char* DestlockPF::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* inner = m_inner.get();
    f.Ptr(inner);
    // Skipping the pointer already held matters: resetting a unique_ptr to its own pointer would
    // delete the pathfinder and keep a dangling address. A null read from the stream is accepted
    // and leaves a wrapper whose searches return null.
    if (!f.IsWriting() && !f.Failed() && inner != m_inner.get()) {
        auto* pathfinder = dynamic_cast<IPathfinder*>(inner);
        if (inner && (!pathfinder || !stream->ClaimObject(inner)))
            return f.Fail("a destination-lock pathfinder wraps something that is not a pathfinder of its own").Error();
        m_inner.reset(pathfinder);
    }
    return f.Error();
}

DestlockPath::DestlockPath(DestlockPF* pathfinder, IPath* inner, GameObject* marker, int32_t pfClass)
    : m_pathfinder(pathfinder), m_inner(inner), m_marker(marker ? marker->handle : 0), m_class(pfClass)
{}

DestlockPath::~DestlockPath()
{
    delete m_inner;
    if (GameObject* marker = Marker())
        GameObject::Destroy(marker);
}

GameObject* DestlockPath::Marker()
{
    return GameObject::Living(m_marker);
}

int32_t DestlockPath::GetNextPoint(KSL::Point& outPoint, int32_t& outTime)
{
    // The order matters: a stale inner path is replaced first, and as its replacement has not
    // started, the next test locks the new end before the inner path takes a step.
    if (m_inner && m_inner->NeedsRecompute())
        Recompute();
    if (!m_inner)
        return pfFailed;
    if (m_inner->GetState() == pfNotStarted)
        Lock();
    const int32_t state = m_inner->GetNextPoint(outPoint, outTime);
    return state == pfFinished && m_destLocked ? pfDestLocked : state;
}

void DestlockPath::Lock()
{
    std::vector<KSL::Point> route;
    bool partial = false;
    m_inner->GetPoints(route, partial);
    if (route.empty())
        return;
    int32_t stepLength = 0, stepTime = 0, radius = 0, pfClass = 0;
    m_inner->GetSearchParams(stepLength, stepTime, radius, pfClass);
    Realm* realm = m_pathfinder ? m_pathfinder->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    KSL::Point candidate = route[0];
    // A route of one point cannot be cut back, so its end is claimed untested. IsDestinationFree
    // takes no marker to ignore, so this path's own marker must not be on the map here: it still
    // has the invalid position or was detached by Recompute.
    if (route.size() < 2 || IsDestinationFree(candidate, m_class, radius, map)) {
        m_destLocked = false;
        PlaceMarker(candidate, radius);
        return;
    }

    m_destLocked = true;
    RealmPathfinding* pathfinding = GetRealmPathfinding(realm);
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    const uint32_t passFlags = pathfinding && m_class >= 0 && m_class < kPathfindClassCount
                                   ? pathfinding->Settings().Class(m_class).passFlags
                                   : 0;
    bool found = false;
    // Walk back from the end in 50-unit steps along each segment towards the start.
    for (size_t i = 0; i + 1 < route.size() && !found; ++i) {
        KSL::Point step = route[i + 1] - route[i];
        step.z = KSL::Point::NoHeight;
        step.SetLen(kLockStep);
        // A segment of 170 units gives 170 / 50 = 3 steps, tried at 0, 50 and 100 from its far
        // end; one of 30 gives 0, raised to 1, so its far corner is still tried. The near corner
        // is the first spot of the next segment, and the route's start is left to the fallback
        // below.
        const int32_t steps = std::max(KSL::Point::Dist2D(route[i], route[i + 1]) / kLockStep, 1);
        candidate = route[i];
        for (int32_t j = 0; j < steps; ++j) {
            if (terrain && terrain->IsPassable(candidate, passFlags) &&
                IsDestinationFree(candidate, m_class, radius, map)) {
                m_destLocked = false;
                route[i] = candidate;
                route.erase(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
            candidate.x += step.x;
            candidate.y += step.y;
        }
    }
    // With no free spot only the start is left, and m_destLocked stays set. The route is passed on
    // as not partial, so that it can finish and be reported as pfDestLocked.
    if (!found) {
        route.erase(route.begin(), route.end() - 1);
        candidate = route[0];
    }
    // A route cut short is partial, so the mover asks again when it gets there.
    m_inner->SetPoints(route, found);
    PlaceMarker(candidate, radius);
}

void DestlockPath::PlaceMarker(const KSL::Point& at, int32_t radius)
{
    GameObject* marker = Marker();
    if (!marker)
        return;
    marker->SetPos(at, marker->GetTime(), 0);
    SetMarkerRadius(*marker, radius);
}

// Reads the search parameters out of the inner path before deleting it, then searches again. If
// that search fails, m_inner stays null, which GetNextPoint and GetState report as pfFailed.
void DestlockPath::Recompute()
{
    if (!m_inner) {
        if (GameObject* marker = Marker())
            marker->DetachFromMap();
        return;
    }
    // A path not yet started has no position of its own; its route begins where the mover stands.
    KSL::Point start = m_inner->GetStart();
    if (m_inner->GetState() == pfNotStarted) {
        std::vector<KSL::Point> route;
        bool partial = false;
        m_inner->GetPoints(route, partial);
        if (!route.empty())
            start = route.back();
    }
    int32_t stepLength = 0, stepTime = 0, radius = 0, pfClass = 0;
    m_inner->GetSearchParams(stepLength, stepTime, radius, pfClass);
    const KSL::Point* first = nullptr;
    const KSL::Point* last = nullptr;
    m_inner->GetDestinations(first, last);
    // Copied, because the two pointers may lead into storage of the inner path, which is deleted
    // before the new search reads them.
    const std::vector<KSL::Point> destinations(first, last);
    const int32_t maxDistance = m_inner->GetMaxDistance();
    const int32_t minDistance = m_inner->GetMinDistance();
    delete m_inner;
    m_inner = nullptr;
    // The old claim is lifted before the new route is locked; left on the map, this marker would
    // make the path's own spot look taken.
    if (GameObject* marker = Marker())
        marker->DetachFromMap();
    // The search again goes to the wrapped pathfinder: this path keeps its marker, which the next
    // step places at the new route's end, so no marker of a path made only to be taken apart is made.
    IPathfinder* inner = m_pathfinder ? m_pathfinder->Inner() : nullptr;
    if (!inner)
        return;
    m_inner = inner->FindPath(start, destinations.data(), destinations.data() + destinations.size(), stepLength,
                              stepTime, radius, pfClass, maxDistance, minDistance);
}

// Shortens a path that has not started to the given length along its route, before Lock tests its
// end. A length beyond the whole route keeps every point, but the route still goes back as not
// partial.
void DestlockPath::Truncate(int32_t length)
{
    if (!m_inner || m_inner->GetState() != pfNotStarted)
        return;
    std::vector<KSL::Point> route;
    bool partial = false;
    m_inner->GetPoints(route, partial);
    // The route runs from the end (index 0) back to the start: walk it from the start.
    int32_t remaining = length;
    for (size_t i = route.size(); i >= 2; --i) {
        const KSL::Point& near = route[i - 1];
        KSL::Point& far = route[i - 2];
        const int32_t segment = (far - near).Len();
        // With segments of 100 and 80 from the start and a length of 130, the first uses up 100
        // and the far end of the second moves to 30 along it. When the rest equals the segment,
        // the walk stops here too and the corner becomes the new end.
        if (remaining > segment) {
            remaining -= segment;
            continue;
        }
        KSL::Point along = far - near;
        along.SetLen(remaining);
        far = near + along;
        route.erase(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(i - 2));
        break;
    }
    m_inner->SetPoints(route, false);
}

int32_t DestlockPath::GetState()
{
    if (!m_inner)
        return pfFailed;
    const int32_t state = m_inner->GetState();
    return state == pfFinished && m_destLocked ? pfDestLocked : state;
}

KSL::Point DestlockPath::GetStart()
{
    return m_inner ? m_inner->GetStart() : KSL::Point();
}

KSL::Point DestlockPath::GetDestination()
{
    return m_inner ? m_inner->GetDestination() : KSL::Point();
}

bool DestlockPath::IsPartial()
{
    return m_inner && m_inner->IsPartial();
}

KSL::Point DestlockPath::GetRouteEnd()
{
    return m_inner ? m_inner->GetRouteEnd() : KSL::Point();
}

void DestlockPath::GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast)
{
    outFirst = outLast = nullptr;
    if (m_inner)
        m_inner->GetDestinations(outFirst, outLast);
}

void DestlockPath::GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius, int32_t& outClass)
{
    outStepLength = outStepTime = outRadius = outClass = 0;
    if (m_inner)
        m_inner->GetSearchParams(outStepLength, outStepTime, outRadius, outClass);
}

int32_t DestlockPath::GetMaxDistance()
{
    return m_inner ? m_inner->GetMaxDistance() : 0;
}

int32_t DestlockPath::GetMinDistance()
{
    return m_inner ? m_inner->GetMinDistance() : 0;
}

bool DestlockPath::IntersectsArea(const KSL::Box& box)
{
    return m_inner && m_inner->IntersectsArea(box);
}

void DestlockPath::Invalidate()
{
    if (m_inner)
        m_inner->Invalidate();
}

bool DestlockPath::NeedsRecompute()
{
    return m_inner && m_inner->NeedsRecompute();
}

KSL::Point DestlockPath::GetPoint(int32_t index)
{
    return m_inner ? m_inner->GetPoint(index) : kNoPoint;
}

int32_t DestlockPath::GetPointCount()
{
    return m_inner ? m_inner->GetPointCount() : 0;
}

const char* DestlockPath::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* pathfinder = m_pathfinder;
    KSL::IPersistent* inner = m_inner;
    KSL::IPersistent* marker = f.IsWriting() ? Marker() : nullptr;
    f.Ptr(pathfinder).Ptr(inner).Ptr(marker).Bool(m_destLocked).Int(m_class);
    if (f.IsWriting() || f.Failed())
        return f.Error();
    m_pathfinder = dynamic_cast<DestlockPF*>(pathfinder);
    m_inner = dynamic_cast<IPath*>(inner);
    // The marker is read whole where it is first named, its handle bound with it.
    auto* markerObject = dynamic_cast<GameObject*>(marker);
    m_marker = markerObject ? markerObject->handle : 0;
    // The inner path is this path's own; the pathfinder and the marker belong to the realm and the map.
    if (m_inner && !stream->ClaimObject(inner))
        m_inner = nullptr;
    // A null in the stream is fine, but a pointer that was read and then refused by its cast or
    // claim fails the load. A refused inner path is already null here, so the destructor does not
    // delete an object owned elsewhere.
    if ((pathfinder && !m_pathfinder) || (inner && !m_inner) || (marker && !markerObject))
        f.Fail("a destination-lock path refers to an object of another kind");
    return f.Error();
}

} // namespace KGE
