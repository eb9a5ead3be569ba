#pragma once
// Brushes of the water map: the add brush floods the basin under the cursor up to the ground height
// there, again at every motion, so a drag along a shore finds the level; the remove brush drains
// the water body under the press. Their operations change only the water.
#include "EDIT/core/edEditBrush.h"

namespace EDIT {

EditBrushPtr CreateAddWaterBrush();
EditBrushPtr CreateRemoveWaterBrush();

} // namespace EDIT
