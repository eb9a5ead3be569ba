#pragma once
// The editor's calls into its user-interface scripts. Each is a protected call; a missing function
// or a script error never reaches the editor.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

// editor.OnStopDrawing(), after every stroke; an error is shown on the console.
void CallStopDrawingHook();
// The global EditorStartDraggingHook(), when a drag of an unselected object starts; an error is
// shown on the console.
void CallStartDraggingHook();
// The global ParticleOnClick(object): the object a click on a particle system stands for, or null
// when the call fails or gives none.
KGE::GameObject* CallParticleOnClick(KGE::GameObject* object);
// editor.GizmoMissed(point), when a press grabs no part of a gizmo; an error is shown on the
// console.
void CallGizmoMissed(const KSL::Point& point);
// editor.EditorSelChangedHook(), after scripts add to the selection.
void CallSelChangedHook();
// UI.IsGroupsDlgOpen(); false when the call fails.
bool IsGroupsDlgOpen();
// UI.GroupsDlgSetDrag(dragging, shift, ctrl); true when the call succeeded.
bool GroupsDlgSetDrag(bool dragging, bool shift, bool ctrl);
// UI.IsCameraEditorLocked(): whether the camera stays on hold after a stroke.
bool IsCameraEditorLocked();

// The scripts' undo entries of objects: editor.CreateUndoEntrty(object) and
// editor.CopyUndoEntry(entry) give an entry (false when the call fails); editor.FreeUndoEntry(entry)
// and editor.ApplyUndoEntrty(object, entry) give whether the call succeeded.
bool CallCreateUndoEntry(KGE::GameObject* object, int32_t& entry);
bool CallCopyUndoEntry(int32_t entry, int32_t& copy);
bool CallFreeUndoEntry(int32_t entry);
bool CallApplyUndoEntry(KGE::GameObject* object, int32_t entry);
// editor.ObjectsCallback(action, objects), for "place" and "delete".
bool CallObjectsCallback(const char* action, const std::vector<KGE::GameObject*>& objects);
// editor.ObjectsCallback("delete", objects) before the objects are destroyed.
bool CallObjectsDeleteCallback(const std::vector<KGE::GameObject*>& objects);
// editor.ObjectsCallback(action, objects, before, after) for "move" (positions), "rotate" (axes and
// whole-degree angles) and "scale" (percents).
bool CallObjectsMoveCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                             const std::vector<KSL::Point>& before, const std::vector<KSL::Point>& after);
bool CallObjectsRotateCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                               const std::vector<KSL::Point>& axesBefore, const std::vector<int32_t>& anglesBefore,
                               const std::vector<KSL::Point>& axesAfter, const std::vector<int32_t>& anglesAfter);
bool CallObjectsScaleCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                              const std::vector<int32_t>& before, const std::vector<int32_t>& after);

} // namespace EDIT
