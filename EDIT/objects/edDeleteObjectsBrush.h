#pragma once
// Deletes the objects of the listed classes (EditorState.ObjClassList) standing on the cells a
// round stroke paints: they vanish while the stroke goes on and are destroyed at its end, as one
// undoable step. Decorations baked into the grass along the stroke become objects first, so they
// can be deleted too.
#include "EDIT/core/edEditBrush.h"

namespace EDIT {

EditBrushPtr CreateDeleteObjectsBrush();

} // namespace EDIT
