#pragma once
// The editor's calls into its user-interface scripts. Each is a protected call; a missing function
// or a script error never reaches the editor.

namespace EDIT {

// editor.OnStopDrawing(), after every stroke; an error is shown on the console.
void CallStopDrawingHook();
// UI.IsGroupsDlgOpen(); false when the call fails.
bool IsGroupsDlgOpen();
// UI.GroupsDlgSetDrag(dragging, shift, ctrl); true when the call succeeded.
bool GroupsDlgSetDrag(bool dragging, bool shift, bool ctrl);
// UI.IsCameraEditorLocked(): whether the camera stays on hold after a stroke.
bool IsCameraEditorLocked();

} // namespace EDIT
