#pragma once
// Passability of the 50-unit cells: the terrain's bit grids computed from slopes, water, walkable
// surfaces and the forced grids, written by object surfaces, and the tests units and ships use.
#include "KGE/map/terrain/geTerrain.h"

#include <cstdint>

namespace KGE {

class GameObject;

// The walkable surfaces as passability reads them; the realm registers its surfaces on the terrain.
class IWalkableHeights {
public:
    virtual ~IWalkableHeights() = default;
    // Whether a walkable-surface tile meets the passability cells x0..x1, y0..y1 (inclusive).
    virtual bool AnyTileIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const = 0;
    // The walkable height at the point, and the object whose surface gives it (null for the ground).
    virtual int32_t GetHeight(const KSL::Point& point, GameObject** owner) const = 0;
};

// The three limits are read from "const.MaxPassableTerrainSlope", "const.MaxPassableWaterDepth" and
// "const.MaxPassableHeightDiff" at the first computation and kept; tests forget them between cases.
void ForgetPassabilityLimits();

// Recomputes the cells of the box (world units), never the outermost ring of the map.
void RebuildPassability(Terrain& terrain, const KSL::Box& box);
// Unwadeable: water deeper above the ground than land units may wade.
void RecomputeUnwadeableWater(Terrain& terrain);
// Deep water: unwadeable water eroded by a disc of `radius` cells around its shore.
void RecomputeDeepWater(Terrain& terrain, int32_t radius);
// Clears the outermost ring of cells of the land-passable, water-passable and unwadeable grids.
void GuardMapBorder(Terrain& terrain);
// Sets or clears a disc of the forced-passable or forced-impassable grid and invalidates it.
void PaintForcedGrid(Terrain& terrain, Terrain::Grid grid, const KSL::Point& centre, int32_t radius, bool value);
// Sets the ocean cells from a row-by-row array of (W/800) x (H/800) values; false, and nothing
// changes, when the count does not match.
bool SetOceanGrid(Terrain& terrain, const int32_t* values, size_t count);
// The hashes of the land-passable and the road grid.
void LandAndRoadHashes(const Terrain& terrain, uint32_t& land, uint32_t& road);
// The road bit of the current realm's cell under the point.
bool IsRoadAtPoint(const KSL::Point& point);

} // namespace KGE
