#pragma once
// Paints terrain types: a horizontal pair of types on flat ground and a vertical pair on steep
// ground, transition types at the edge of the painted area (not while Alt is held), a brush pattern
// mixing the primary type with a secondary one, and with Ctrl held only cells of the type under
// the press.
#include "EDIT/core/edEditBrush.h"

#include <cstdint>

namespace EDIT {

EditBrushPtr CreateTerrainTypeBrush();

bool IsTerrainTypeBrush(IEditBrush* brush);

} // namespace EDIT
