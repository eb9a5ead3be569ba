#pragma once
// Decorations baked into the terrain's grass tiles: each object of a bake-in-grass class squeezed into
// one 32-bit record (position in its 3200-unit tile, class, scale, an upright flag and the angle), and
// turned back into an object on request. Terrain rendering draws the records and rebuilds the tiles it
// takes from the changed list.
#include "KSL/core/crStrID.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace KGE {

class Terrain;

// Guards the changed tiles and the tiles' records while they are unpacked or finished packing; taken
// after g_GameLock.
extern std::recursive_mutex g_GrassLock;

namespace GrassInfo {

struct Object {
    KSL::StrID className;
    uint8_t classIndex = 0;
    KSL::Point position;
    int32_t scale = 100; // percent
    KSL::Point axis{0, 0, 4096};
    int32_t angle = 0; // whole degrees
};

// 0 when the class is not a grass class; the tile of the position otherwise.
uint32_t PackRecord(const Terrain& terrain, const Object& object, int32_t& tileX, int32_t& tileY);
Object UnpackRecord(const Terrain& terrain, uint32_t record, int32_t tileX, int32_t tileY);
// Whether the record stands for the object closely enough to replace it.
bool RoundTripAccepted(const Terrain& terrain, uint32_t record, int32_t tileX, int32_t tileY, const Object& object);

// The grass objects of the box's whole tiles become records and are destroyed.
void PackObjectsInRect(Terrain& terrain, const KSL::Box& box);
// The records of the box's tiles become objects and the tiles are emptied.
void PlaceObjectsInRect(Terrain& terrain, const KSL::Box& box);

void MarkTileChanged(Terrain& terrain, int32_t tileX, int32_t tileY);
void RefreshCellsInRect(const KSL::Box& box, Terrain& terrain);
void SetTileRecords(Terrain& terrain, int32_t tileX, int32_t tileY, std::vector<uint32_t> records);
void TakeChangedTiles(Terrain& terrain, std::vector<std::pair<int32_t, int32_t>>& out);
void ClearChangedTiles(Terrain& terrain);

// For each saved class name its index in the current list (kNoGrassClass when it is gone).
std::vector<uint8_t> BuildRemap(const std::vector<KSL::StrID>& savedNames);
// Records whose class maps to kNoGrassClass, or past the table, are dropped.
void RemapTileRecords(std::vector<uint32_t>& records, const std::vector<uint8_t>& table);
// By position (the upper 16 bits), keeping the first of records at one position.
void SortAndDeduplicate(std::vector<uint32_t>& records);

// Packing sorts and deduplicates the tiles while the editor is active; the editor registers how to
// tell.
void SetEditorActiveQuery(bool (*isActive)());

} // namespace GrassInfo
} // namespace KGE
