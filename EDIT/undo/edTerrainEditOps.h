#pragma once
// Undoable terrain changes: each keeps the before and after copies of the changed rectangle only.
#include "EDIT/undo/edEditOp.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstdint>

namespace KGE {
class Terrain;
}

namespace EDIT {

// Surface types of the realm's invalidation: the ground's look, and what blocks passage.
inline constexpr int32_t asTerrain = 1;
inline constexpr int32_t asBlockPass = 8192;

// The before arrays are whole-map snapshots of the terrain's maps, the after values its live maps.
// Without visible heights or water before, the operation carries none of them. The rectangle is in
// world units and clipped to the map.
EditOpPtr CreateHeightEditOp(const uint16_t* heightsBefore, const uint16_t* visibleBefore, const uint16_t* waterBefore,
                             KGE::Terrain& terrain, const KSL::Box& rect);

// The before array is a whole-map snapshot of the visible type map; undo and redo write both type
// maps, which the editor keeps identical.
EditOpPtr CreateTypeEditOp(const uint8_t* typesBefore, KGE::Terrain& terrain, const KSL::Box& rect);

// The before grids are whole-map copies of the forced-impassable and forced-passable grids, the
// after values the terrain's live grids.
EditOpPtr CreatePassabilityEditOp(const KSL::HierarchicalBitGrid64& impassableBefore,
                                  const KSL::HierarchicalBitGrid64& passableBefore, KGE::Terrain& terrain,
                                  const KSL::Box& rect);

} // namespace EDIT
