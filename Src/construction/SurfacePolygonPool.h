#pragma once
// The outlines of objects whose blocking surfaces stand above the ground in 3D (bridges, walls
// over water): the points of each outline that lie at or above the ground and water under them,
// kept per object while the terrain stays the same.
#include "KSL/math/crPoint.h"

#include <span>

namespace KGE {
class GameObject;
class Terrain;
} // namespace KGE

// Empties the pool when the terrain is not the one it was filled for.
void EnsureSurfacePool(KGE::Terrain& terrain);
// The object's outline, made on first use; empty when it has none or the pool is full.
std::span<const KSL::Point> PoolPolygon(KGE::GameObject* object, KGE::Terrain& terrain);
