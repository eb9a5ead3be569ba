#pragma once
// What the map's scripts ask of the terrain being drawn (KGE::ITerrainRendering), carried to the
// renderer's current terrain; asked while no terrain is drawn, nothing happens.
namespace KR {

class Terrain;

namespace TerrainRendering {

// Engine start-up and shutdown.
void Register();
void Unregister();
// The terrain the requests reach; a terrain sets itself when made and clears itself when it goes.
void SetCurrent(Terrain* terrain);
void ClearCurrent(const Terrain* terrain);

} // namespace TerrainRendering
} // namespace KR
