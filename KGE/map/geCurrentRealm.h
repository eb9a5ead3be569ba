#pragma once
// What the renderer and its scripts read of the game session's current realm: its scene
// parameters, its terrain and its road system, null without a realm. The realm that becomes
// current sets them and clears them when it goes.
namespace KGE {

class IRoadSystem;
struct SceneParams;
struct Terrain;

SceneParams* GetCurrentSceneParams();
void SetCurrentSceneParams(SceneParams* params);
Terrain* GetCurrentTerrain();
void SetCurrentTerrain(Terrain* terrain);
IRoadSystem* GetCurrentRoadSystem();
void SetCurrentRoadSystem(IRoadSystem* roads);

} // namespace KGE
