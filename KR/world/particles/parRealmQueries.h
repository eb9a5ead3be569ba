#pragma once
// The particles' answers from the current realm: its terrain and water grids, its walkable
// surfaces and the owners' script polylines. The boot installs them at start.
#include "KR/world/particles/parHost.h"

namespace KR::Particles {

class GameRealmQueries final : public IRealmQueries {
public:
    int32_t GetTerrainHeight(const KSL::Point& p) override;
    int32_t GetWaterHeight(const KSL::Point& p) override;
    int32_t GetWalkableHeight(const KSL::Point& p) override;
    Vec3 GetTerrainNormal(const KSL::Point& p) override;
    Vec3 GetSurfaceNormal(const KSL::Point& p) override;
    bool GetOwnerPolyline(KGE::GameObject* owner, std::vector<KSL::Point>& points) override;
};

// The one instance the boot installs with SetRealmQueries.
GameRealmQueries& GameRealm();

} // namespace KR::Particles
