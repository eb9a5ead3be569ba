#pragma once
// Lays a straight ramp from the press to the end of the drag: a band twice the brush size wide,
// two triangles between the ground heights at its ends. The drag shows it in the visible heights
// only; the release writes it into both height maps.
#include "EDIT/core/edEditBrush.h"

namespace EDIT {

EditBrushPtr CreateTerrainRampBrush();

} // namespace EDIT
