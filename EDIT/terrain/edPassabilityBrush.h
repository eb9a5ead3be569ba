#pragma once
// Overrides the computed passability: the brush paints discs into the terrain's forced-passable or
// forced-impassable grid, setting or erasing cells.
#include "EDIT/core/edEditBrush.h"

namespace EDIT {

EditBrushPtr CreatePassabilityBrush();

// Which grid the brush paints (passable: the forced-passable one) and whether it clears cells;
// false when the brush is not a passability brush.
bool SetPassabilityProps(IEditBrush* brush, bool passable, bool erase);
bool GetPassabilityProps(IEditBrush* brush, bool& passable, bool& erase);

} // namespace EDIT
