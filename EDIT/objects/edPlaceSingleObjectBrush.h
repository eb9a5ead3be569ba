#pragma once
// Places one object at a time: between clicks a cursor object of the current class follows the
// mouse over the terrain; pressing fixes its place, dragging turns it about that place, releasing
// places it for good, selects it and leaves one undoable step. The wheel steps through the classes
// of EditorState.ObjClassList.
#include "EDIT/core/edEditBrush.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

EditBrushPtr CreatePlaceSingleObjectBrush();

// Each acts on a single-object placement brush and does nothing for any other brush.
// Makes the cursor objects when there are none (when the brush becomes current).
void CreateCursorObjects(IEditBrush* brush);
// Destroys the cursor objects (whenever a brush is selected, and when the editor is left).
void DestroyCursorObjects(IEditBrush* brush);
// Moves the cursor objects to the terrain point under the mouse (each frame while current).
void FollowCursor(IEditBrush* brush, const KSL::Point& cursor);
// Re-reads the class list after EditorState.ObjClassList changed.
void ReloadClassList(IEditBrush* brush);
void NextObject(IEditBrush* brush);
void PrevObject(IEditBrush* brush);

// The bearing from `from` to `to` in whole degrees, -90..269.
int32_t DirectionDeg(const KSL::Point& to, const KSL::Point& from);
// x and y into [1000, map size - 1001]; z unchanged.
KSL::Point ClampToMapInterior(const KSL::Point& p);

} // namespace EDIT
