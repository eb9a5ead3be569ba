#pragma once
// The grid files of a realm folder: heights, visible heights (plain or XOR with the base), water
// and types as row-major arrays, plain or in LZIS-compressed pages; passability bit grids as one
// persisted bit-grid object; and "mapdata.lua" with the map's size and base layer. A file of
// another size than its grid is refused, except water, which is resampled by a maximum filter.
#include "KGE/map/terrain/geTerrain.h"

#include <cstdint>
#include <optional>
#include <string>

namespace KGE {

// The ten paths a realm's terrain is loaded from; a missing optional file has an empty path or the
// folder's path.
struct RealmFiles {
    std::string heights, visibleHeights, water, types, land, waterPassable, gate, road, forcedPassable,
        forcedImpassable;
};

struct MapData {
    int32_t width = 513;
    int32_t height = 513;
    bool xored = false;
    // False when the file is there but does not run or has no table "mapdata" (the log says why):
    // the realm's size is then unknown and its grids cannot be read.
    bool readable = true;
    // The terrain type its BaseLayer names, 0 for none; empty without the file, when the terrain's
    // base layer stays. The caller sets it once the grids it belongs to are read.
    std::optional<int32_t> baseLayer;
};

// mapdata.lua beside the visible heights: its table "mapdata" read as data, in a script state of its
// own with no library at all and bounded work and memory (realm folders may come from outside).
// Without the file the defaults stand.
MapData ReadMapData(const std::string& visibleHeightsPath);

// Sizes the terrain from the map data and loads every grid; an invalid size, a grid file that cannot
// be read or has the wrong size, and a bit-grid file that is no grid of the terrain's size fail.
const char* LoadRealmGrids(const RealmFiles& files, Terrain& terrain);

// Reads a grid file into the destination: exactly the expected bytes, plain or decompressed; a file
// of another size is refused unless resampling is allowed (16-bit grids of across x down points).
const char* ReadGridFile(Terrain& terrain, const char* path, uint32_t expectedBytes, void* destination,
                         bool mayResample, int32_t across, int32_t down);
const char* LoadHeightMap(Terrain& terrain, const char* path, bool xored, bool intoVisible);
// An empty path clears the water.
const char* LoadWaterMap(Terrain& terrain, const char* path);
const char* LoadTypeMap(Terrain& terrain, const char* path);
const char* LoadBitGrid(Terrain& terrain, int grid, const char* path);
// Converts 8-bit or 16-bit samples of (w-1) x (h-1) (or w x h) points into heights between the
// minimum and the maximum; bounds outside the 16-bit heights are refused and change nothing.
const char* ImportHeightMap(Terrain& terrain, const char* path, int32_t minimum, int32_t maximum);

// The savers write a temporary file and move it into place, so a failure keeps the old file.
const char* SaveBitGrid(KSL::HierarchicalBitGrid64& grid, const char* path);
const char* SaveHeightMap(Terrain& terrain, const char* path, bool xored);
const char* SaveHeightMapUncompressed(Terrain& terrain, const char* path, bool visible);
const char* SaveWaterMap(Terrain& terrain, const char* path);
const char* SaveTypeMap(Terrain& terrain, const char* path);

} // namespace KGE
