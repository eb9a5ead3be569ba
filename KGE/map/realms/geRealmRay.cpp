// Where rays against the realm's objects stop: the ground or the water of its terrain.
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>

namespace KGE {

bool Realm::IntersectTerrainRay(const float origin[3], const float direction[3], float hit[3])
{
    if (!m_terrain)
        return false;
    const RayHit found = m_terrain->IntersectRaySurface(origin, direction);
    std::copy(std::begin(found.point), std::end(found.point), hit);
    return found.hit;
}

} // namespace KGE
