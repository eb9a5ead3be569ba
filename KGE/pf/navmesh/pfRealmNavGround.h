#pragma once
// A realm's terrain as the ground the navigation mesh reads.
#include "KGE/pf/navmesh/pfNavGround.h"

namespace KGE {

class Terrain;

class RealmNavGround : public INavGround {
public:
    explicit RealmNavGround(Terrain& terrain) : m_terrain(&terrain) {}

    int32_t GetHeightPointsAcross() const override;
    int32_t GetHeightPointsDown() const override;
    uint16_t GetBaseHeight(int32_t i, int32_t j) const override;
    uint16_t GetHeight(int32_t x, int32_t y) const override;
    int32_t GetWaterPointsAcross() const override;
    int32_t GetWaterPointsDown() const override;
    uint16_t GetWaterLevel(int32_t i, int32_t j) const override;
    bool GetSubtractTerrainSlope() const override;

    void Bind(Terrain& terrain) { m_terrain = &terrain; }

private:
    Terrain* m_terrain;
};

// Makes the current realm's terrain the navigation mesh's ground (at start).
void InstallRealmNavGround();

} // namespace KGE
