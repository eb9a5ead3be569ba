#pragma once
// Brushes that reshape the terrain heights under a stroke: the set brush pulls them towards the
// height where the stroke began, the change brush raises or lowers them by a fixed amount.
#include "KGE/editor/edEditBrush.h"

#include <cstdint>

namespace EDIT {

// Modes of the change brush: any change, never below the old height, never above it.
enum ChangeHeightMode : int32_t { kChangeHeightSet = 0, kChangeHeightRaise = 1, kChangeHeightLower = 2 };

EditBrushPtr CreateSetHeightBrush();
EditBrushPtr CreateChangeHeightBrush();

// The change brush's mode (any integer is kept); false when the brush is not a change brush.
bool SetChangeHeightMode(IEditBrush* brush, int32_t mode);
bool GetChangeHeightMode(IEditBrush* brush, int32_t& mode);

} // namespace EDIT
