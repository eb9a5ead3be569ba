#pragma once
// A straight walk over the land passability grid's 50-unit cells.
#include "KSL/math/crPoint.h"

namespace KGE {

class Terrain;

// The farthest point on the way from pos to pos + delta that stays on passable land cells, never
// squeezing diagonally between two impassable cells. A move within one cell is not tested.
KSL::Point CollidePassable(const Terrain& terrain, const KSL::Point& pos, const KSL::Point& delta);

} // namespace KGE
