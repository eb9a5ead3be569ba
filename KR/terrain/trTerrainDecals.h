#pragma once
// The decals laid over the terrain. Stands in until terrain rendering is built: no decal exists.
namespace KR {

// Render thread, once per drawn frame.
void UpdateTerrainDecals();

} // namespace KR
