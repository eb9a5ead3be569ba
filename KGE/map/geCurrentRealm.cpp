/*
 * Keeps three process-wide pointers, null until set, behind atomic loads and stores. Each is
 * swapped on its own, so a reader may see a new terrain beside old scene parameters; no pointee is
 * owned.
 */
#include "KGE/map/geCurrentRealm.h"

#include <atomic>

namespace KGE {

namespace {
std::atomic<SceneParams*> s_sceneParams{nullptr};
std::atomic<Terrain*> s_terrain{nullptr};
std::atomic<IRoadSystem*> s_roads{nullptr};
} // namespace

SceneParams* GetCurrentSceneParams()
{
    return s_sceneParams.load();
}

void SetCurrentSceneParams(SceneParams* params)
{
    s_sceneParams = params;
}

Terrain* GetCurrentTerrain()
{
    return s_terrain.load();
}

void SetCurrentTerrain(Terrain* terrain)
{
    s_terrain = terrain;
}

IRoadSystem* GetCurrentRoadSystem()
{
    return s_roads.load();
}

void SetCurrentRoadSystem(IRoadSystem* roads)
{
    s_roads = roads;
}

} // namespace KGE
