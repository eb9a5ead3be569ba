#pragma once
// The decals laid over the terrain: objects whose entity state is a terrain decal lose their render
// object when the ground under them changes, so that the next visit builds one on the new heights.
#include "KSL/math/crBox.h"

namespace KGE {
class IMap;
}

namespace KR {

class Terrain;

// Device thread, once per drawn frame after the terrain took the frame's changes.
void UpdateTerrainDecals(Terrain* terrain);
// The decals within 1000 units of a box of changed heights; nothing for an empty box.
void InvalidateTerrainDecals(KGE::IMap& map, const KSL::Box& heightsChanged);

} // namespace KR
