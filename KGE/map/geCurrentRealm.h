#pragma once
// What the renderer reads of the game session's current realm: its scene parameters and its
// terrain, null without a realm. The realm that becomes current sets them and clears them when it
// goes.
namespace KGE {

struct SceneParams;
struct Terrain;

SceneParams* GetCurrentSceneParams();
void SetCurrentSceneParams(SceneParams* params);
Terrain* GetCurrentTerrain();
void SetCurrentTerrain(Terrain* terrain);

} // namespace KGE
