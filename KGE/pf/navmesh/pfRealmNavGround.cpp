/*
 * Answers the navigation mesh's ground queries straight from a terrain's height and water grids,
 * so each answer reflects the terrain as it is at the call. InstallRealmNavGround registers a
 * source function that looks up the current realm whenever it is asked and points one shared
 * adapter at that realm's terrain.
 */
#include "KGE/pf/navmesh/pfRealmNavGround.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"

#include <optional>

namespace KGE {

int32_t RealmNavGround::GetHeightPointsAcross() const
{
    return m_terrain->PointsAcross();
}

int32_t RealmNavGround::GetHeightPointsDown() const
{
    return m_terrain->PointsDown();
}

uint16_t RealmNavGround::GetBaseHeight(int32_t i, int32_t j) const
{
    // The grid is stored row after row: with 5 points across, (2, 3) is entry 17. Neither index is
    // checked.
    return m_terrain->Heights()[size_t(j) * size_t(m_terrain->PointsAcross()) + size_t(i)];
}

uint16_t RealmNavGround::GetHeight(int32_t x, int32_t y) const
{
    return m_terrain->GetHeight(KSL::Point(x, y));
}

int32_t RealmNavGround::GetWaterPointsAcross() const
{
    return m_terrain->WaterPointsAcross();
}

int32_t RealmNavGround::GetWaterPointsDown() const
{
    return m_terrain->WaterPointsDown();
}

uint16_t RealmNavGround::GetWaterLevel(int32_t i, int32_t j) const
{
    return m_terrain->Water()[size_t(j) * size_t(m_terrain->WaterPointsAcross()) + size_t(i)];
}

bool RealmNavGround::GetSubtractTerrainSlope() const
{
    return LuaEvalInt(0, "return pathfind.pfGeometric.SubtractTerrainSlope") != 0;
}

namespace {

// The ground follows whichever realm is current; none without a realm or before its terrain is read.
INavGround* CurrentRealmGround()
{
    // One adapter serves every call, so a pointer handed out earlier follows the next Bind to the
    // new terrain.
    static std::optional<RealmNavGround> ground;
    IRealm* realm = GameObject::GetRealm();
    Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain || terrain->PointsAcross() == 0)
        return nullptr;
    if (ground)
        ground->Bind(*terrain);
    else
        ground.emplace(*terrain);
    return &*ground;
}

} // namespace

void InstallRealmNavGround()
{
    SetNavGroundSource(CurrentRealmGround);
}

} // namespace KGE
