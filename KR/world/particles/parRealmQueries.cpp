#include "KR/world/particles/parRealmQueries.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"

namespace KR::Particles {

namespace {

// The current realm's terrain once it has its grids; null before a realm is loaded.
const KGE::Terrain* CurrentTerrain()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    const KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    return terrain && terrain->PointsAcross() > 1 ? terrain : nullptr;
}

} // namespace

int32_t GameRealmQueries::GetTerrainHeight(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    return terrain ? terrain->GetHeight(p) : 0;
}

int32_t GameRealmQueries::GetWaterHeight(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    return terrain ? terrain->GetWaterHeight(p) : 0;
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
    float n[3];
    terrain->GetNormal(p, n);
    return {n[0], n[1], n[2]};
}

Vec3 GameRealmQueries::GetSurfaceNormal(const KSL::Point& p)
{
    const KGE::Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return {0, 0, 1};
    float n[3];
    terrain->GetSurfaceNormal(p, n);
    return {n[0], n[1], n[2]};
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
