#pragma once
// Grabs the height point nearest the cursor and pushes it, with a soft falloff around it, up or
// down as the mouse is dragged vertically; every motion widens the fully moved plateau. The cursor
// is hidden during the drag and put back where it began.
#include "EDIT/core/edEditBrush.h"
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace EDIT {

class IEditorCanvas;

EditBrushPtr CreateVertexPushBrush();

// Pushes the last picked point of a vertex push brush by `amount` as one undoable step; false when
// the brush is not a vertex push brush.
bool VertexPushHeight(IEditBrush* brush, int32_t amount, EditOpPtr& op);

// Picks the point nearest the cursor and marks the brush's reach around it (without a canvas it only
// picks); nothing during a drag or when the brush is not a vertex push brush.
void DrawVertexPushCursor(IEditBrush* brush, IEditorCanvas* canvas, const KSL::Point& cursor, int32_t half,
                          int32_t size);

} // namespace EDIT
