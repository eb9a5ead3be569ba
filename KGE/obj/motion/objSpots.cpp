// Where an object's spots are turned in the world, which spot of a type lies nearest to a point,
// and random spots of a type. A state without spots of the asked type falls back to its origin spots.
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crRandom.h"

#include <limits>

namespace KGE {

namespace {

// The spots of the type in the state, else those of the origin type; false when neither has any.
bool SpotsOfType(const Entity* entity, int32_t state, int32_t spotType, int32_t& first, int32_t& end)
{
    if (!entity)
        return false;
    entity->GetSpotRange(state, spotType, first, end);
    if (first >= 0 && end > first)
        return true;
    const int32_t origin = GetOriginSpotType();
    if (spotType == origin || origin == -1)
        return false;
    entity->GetSpotRange(state, origin, first, end);
    return first >= 0 && end > first;
}

int32_t DrawSpot(const Entity* entity, int32_t state, int32_t spotType, KSL::IRandomGenerator* random)
{
    int32_t first = -1, end = -1;
    if (!random || !SpotsOfType(entity, state, spotType, first, end))
        return -1;
    return first + random->Below(end - first);
}

} // namespace

KSL::Point GameObject::GetSpotPosRender(int32_t spot)
{
    // The frame builder rewrites the render object's matrices under the map lock.
    KSL::ScopedLock lock(g_MapLock);
    if (KGE::IRenderObj* render = renderObj.load()) {
        KSL::Point position;
        render->GetSpotPos(spot, position, 0);
        return position;
    }
    return GetSpotPos(spot);
}

int32_t GameObject::GetSpotAngle(int32_t spot) const
{
    const int32_t minutes = GetVisualAngleDeg() * 60;
    const Entity* entity = GetEntity();
    if (!entity || spot == -1 || !entity->GetSpot(spot))
        return minutes;
    KSL::Point axisOut;
    int32_t angleOut = 0;
    KSL::CombineAxisAngle(GetVisualAxis(), entity->GetSpotAxis(spot), axisOut, angleOut, minutes,
                          entity->GetSpotRotation(spot));
    return angleOut;
}

void GameObject::GetSpotOrientation(int32_t spot, int32_t& degrees, KSL::Point& axisOut) const
{
    const Entity* entity = GetEntity();
    if (!entity || spot == -1 || !entity->GetSpot(spot)) {
        degrees = GetVisualAngleDeg();
        axisOut = GetVisualAxis();
        return;
    }
    KSL::CombineAxisAngleDeg(GetVisualAngleDeg(), entity->GetSpotAngle(spot), axisOut, degrees, GetVisualAxis(),
                             entity->GetSpotAxis(spot));
}

int32_t GameObject::FindNearestSpot(int32_t inState, int32_t spotType, const KSL::Point& point) const
{
    const Entity* entity = GetEntity();
    int32_t first = -1, end = -1;
    if (!SpotsOfType(entity, inState, spotType, first, end))
        return -1;
    KSL::Point local = KSL::Point(point.x - pos.x, point.y - pos.y).Rotate(-(angle / 60));
    const int32_t percent = scale ? scale : 100;
    local.x = local.x * 100 / percent;
    local.y = local.y * 100 / percent;
    int32_t nearest = -1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int32_t spot = first; spot < end; ++spot) {
        const KSL::Point at = entity->GetSpotLocalPos(spot);
        const int64_t dx = int64_t(at.x) - local.x;
        const int64_t dy = int64_t(IsMirrored() ? -at.y : at.y) - local.y;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = spot;
        }
    }
    return nearest;
}

int32_t GameObject::GetRandomSpot(int32_t inState, int32_t spotType) const
{
    return DrawSpot(GetEntity(), inState, spotType, KSL::g_pRandom);
}

int32_t GameObject::GetRandomSpotSync(int32_t inState, int32_t spotType) const
{
    return DrawSpot(GetEntity(), inState, spotType, g_pGameSession ? &g_pGameSession->Random() : nullptr);
}

} // namespace KGE
