#include "KR/world/particles/parRealmQueries.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"

#include <mutex>

namespace KR::Particles {

namespace {

// The current realm's terrain once it has its grids; null before a realm is loaded.
const KGE::Terrain* CurrentTerrain()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    const KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    return terrain && terrain->PointsAcross() > 1 ? terrain : nullptr;
}

// Height and water writes hold the grass lock. The particle thread reads under the particle lock,
// which the game may take with the map lock held, so it never waits for the grass lock: a read that
// finds it taken answers as the thread's last read did.
template <typename T, typename Read>
T ReadBesideHeightWrites(T& last, Read read)
{
    std::unique_lock lock(KGE::g_GrassLock, std::try_to_lock);
    if (lock.owns_lock())
        last = read();
    return last;
}

} // namespace

int32_t GameRealmQueries::GetTerrainHeight(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    thread_local int32_t last = 0;
    return terrain ? ReadBesideHeightWrites(last, [&] { return terrain->GetHeight(p); }) : 0;
}

int32_t GameRealmQueries::GetWaterHeight(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    thread_local int32_t last = 0;
    return terrain ? ReadBesideHeightWrites(last, [&] { return terrain->GetWaterHeight(p); }) : 0;
}

int32_t GameRealmQueries::GetWalkableHeight(const KSL::Point& p)
{
    return CurrentTerrain() ? KGE::WalkableSurfaces::GetHeight(p, false) : kNoSurface;
}

Vec3 GameRealmQueries::GetTerrainNormal(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return {0, 0, 1};
    thread_local Vec3 last{0, 0, 1};
    return ReadBesideHeightWrites(last, [&] {
        float n[3];
        terrain->GetNormal(p, n);
        return Vec3{n[0], n[1], n[2]};
    });
}

Vec3 GameRealmQueries::GetSurfaceNormal(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return {0, 0, 1};
    thread_local Vec3 last{0, 0, 1};
    return ReadBesideHeightWrites(last, [&] {
        float n[3];
        terrain->GetSurfaceNormal(p, n);
        return Vec3{n[0], n[1], n[2]};
    });
}

bool GameRealmQueries::GetOwnerPolyline(KGE::GameObject* owner, std::vector<KSL::Point>& points)
{
    static const KSL::StrID key("polyline");
    points.clear();
    if (!owner)
        return false;
    KGE::GetLuaMemberPoints(owner, key, points);
    return !points.empty();
}

GameRealmQueries& GameRealm()
{
    static GameRealmQueries queries;
    return queries;
}

} // namespace KR::Particles
