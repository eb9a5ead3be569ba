#pragma once
// What the particle code asks of the scene renderer and of the current realm. The scene renderer
// and the realm install their answers at start; until one does, the defaults answer: frame time 0,
// an identity camera, no depth texture, and a flat dry ground at height 0 with no walkable surface
// and no owner polyline.
#include "KR/world/particles/parVec.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace plat {
class GfxTexture;
}
namespace KGE {
class GameObject;
}

namespace KR::Particles {

class ISceneHost {
public:
    virtual ~ISceneHost() = default;
    // The renderer's frame real time, milliseconds.
    virtual int32_t GetFrameTimeMs() { return 0; }
    // The engine's copy of the camera's frame matrix.
    virtual Matrix4 GetCameraMatrix() { return IdentityMatrix(); }
    // The linear depth texture soft particles read; null when the engine has none.
    virtual plat::GfxTexture* GetDepthTexture() { return nullptr; }
};

class IRealmQueries {
public:
    virtual ~IRealmQueries() = default;
    // Heights in world units at a map point: the terrain grid, the water grid (both interpolated),
    // and the highest walkable surface (kNoSurface when there is none).
    static constexpr int32_t kNoSurface = INT32_MIN;
    virtual int32_t GetTerrainHeight(const KSL::Point& /*p*/) { return 0; }
    virtual int32_t GetWaterHeight(const KSL::Point& /*p*/) { return 0; }
    virtual int32_t GetWalkableHeight(const KSL::Point& /*p*/) { return kNoSurface; }
    // Unit normals of the terrain, and of the terrain-or-water surface.
    virtual Vec3 GetTerrainNormal(const KSL::Point& /*p*/) { return {0, 0, 1}; }
    virtual Vec3 GetSurfaceNormal(const KSL::Point& /*p*/) { return {0, 0, 1}; }
    // The owner's script member "polyline" in world units; false when it has none.
    virtual bool GetOwnerPolyline(KGE::GameObject* /*owner*/, std::vector<KSL::Point>& /*points*/) { return false; }
};

// Installs a host (null restores the default); the host must outlive its installation.
void SetSceneHost(ISceneHost* host);
ISceneHost& SceneHost();
void SetRealmQueries(IRealmQueries* queries);
IRealmQueries& RealmQueries();

} // namespace KR::Particles
