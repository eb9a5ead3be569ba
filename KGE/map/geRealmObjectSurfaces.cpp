// The realm's side of objects' surfaces: walkable heights and terrain-type remapping while they are
// collected, the grids they are written into, and the ground that rays against objects stop at.
#include "KGE/lua/luaVars.h"
#include "KGE/map/geRealm.h"
#include "KGE/map/geTerrain.h"
#include "KGE/map/geTerrainPassability.h"
#include "KGE/map/geTerrainTypes.h"
#include "KGE/map/geWalkableSurfaces.h"
#include "KGE/obj/objEntity.h"

#include <algorithm>

namespace KGE {

namespace {

LuaInt s_walkableMaxRadius("const.WalkableMaxRadius", nullptr, 3000);

// One step of writing: the surface type, its as* flag, and the pass grids' keep mask and surface flags.
struct PassStep {
    int type;
    int32_t flag;
    uint32_t keep;
    uint32_t surfaceFlags;
};

} // namespace

int32_t Realm::GetWalkableHeight(const KSL::Point& point)
{
    return WalkableSurfaces::GetHeight(point, false);
}

uint8_t Realm::RemapSurfaceTerrainType(uint8_t type)
{
    return RemapTerrainType(type);
}

void Realm::ApplyObjectSurfaces(const ObjectSurfaceLists& lists, int32_t flags, bool blockPass3D)
{
    Terrain* terrain = m_terrain.get();
    if (!terrain)
        return;
    const auto wanted = [&](int type, int32_t flag) { return !lists.attributes[type].empty() && (flags & flag); };
    if (wanted(kSurfWalk, 0x4000)) {
        KSL::Box reach = lists.box;
        reach.Inflate(s_walkableMaxRadius, s_walkableMaxRadius, KSL::Point::NoHeight);
        terrain->InvalidatePassRect(reach);
    }
    const PassStep steps[] = {
        {kSurfWalk, 0x4000, 254, 4}, {kSurfBlockPass, 0x2000, 253, blockPass3D ? 17u : 1u},
        {kSurfSail, 0x8000, 255, 2}, {kSurfRoad, 0x10000, 255, 4},
        {kSurfGate, 0x20, 254, 8},
    };
    for (const PassStep& step : steps)
        if (wanted(step.type, step.flag))
            ApplySurfaceTriangles(lists.attributes[step.type].size(), lists.points[step.type].data(), *terrain,
                                  step.keep, step.surfaceFlags);
    if (wanted(kSurfTerrain, 0x1))
        terrain->SetTypesInTriangles(lists.attributes[kSurfTerrain].size(), lists.points[kSurfTerrain].data(),
                                     lists.attributes[kSurfTerrain].data(), false);
    if (wanted(kSurfHeight, 0x10))
        terrain->SetHeightsToTriangles(lists.attributes[kSurfHeight].size(), lists.points[kSurfHeight].data());
}

bool Realm::IntersectTerrainRay(const float origin[3], const float direction[3], float hit[3])
{
    if (!m_terrain)
        return false;
    const RayHit found = m_terrain->IntersectRaySurface(origin, direction);
    std::copy(std::begin(found.point), std::end(found.point), hit);
    return found.hit;
}

} // namespace KGE
