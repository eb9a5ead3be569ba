#pragma once
// Undoable terrain changes: each keeps the before and after copies of the changed rectangle only.
#include "KGE/editor/edEditOp.h"
#include "KSL/math/crBox.h"

#include <cstdint>

namespace KGE {
class Terrain;
}

namespace EDIT {

// The before arrays are whole-map snapshots of the terrain's maps, the after values its live maps.
// Without visible heights or water before, the operation carries none of them. The rectangle is in
// world units and clipped to the map.
EditOpPtr CreateHeightEditOp(const uint16_t* heightsBefore, const uint16_t* visibleBefore, const uint16_t* waterBefore,
                             KGE::Terrain& terrain, const KSL::Box& rect);

} // namespace EDIT
