#pragma once
// Brushes that reshape the terrain heights under a stroke: the set brush pulls them towards the
// height where the stroke began, the change brush raises or lowers them by a fixed amount, the
// smoothing brush pulls them towards a smoothed copy of the terrain (Shift spares the shores).
#include "EDIT/core/edEditBrush.h"
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace EDIT {

// Modes of the change brush: any change, never below the old height, never above it.
enum ChangeHeightMode : int32_t { kChangeHeightSet = 0, kChangeHeightRaise = 1, kChangeHeightLower = 2 };

EditBrushPtr CreateSetHeightBrush();
EditBrushPtr CreateChangeHeightBrush();
EditBrushPtr CreateSmoothHeightBrush();
// Cuts a path: points near the stroke are pulled towards the ground under its centre line.
EditBrushPtr CreateMakePathBrush();

// The height points (first included, last excluded, not clipped to the map) whose smoothing
// targets a stroke computes: the ground in view of a camera with its eye and a point ahead of it,
// in world units.
struct ViewRect {
    int64_t x0, y0, x1, y1;
};
ViewRect SmoothingViewRect(const KSL::Point& eye, const KSL::Point& ahead);
// The smoothing weight of the offset (dx, dy), each -3..3: exp(-(dx² + dy²) / 4) to five places.
float SmoothKernel(int32_t dx, int32_t dy);

// The change brush's mode (any integer is kept); false when the brush is not a change brush.
bool SetChangeHeightMode(IEditBrush* brush, int32_t mode);
bool GetChangeHeightMode(IEditBrush* brush, int32_t& mode);

} // namespace EDIT
