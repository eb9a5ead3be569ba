#pragma once
// The brush of the editor's object selection: a click picks the object under the mouse, a stroke on
// empty ground draws a rubber band (turned with the camera) that selects the visible objects it
// covers; a stroke from an object drags it (with the selection, or clones of it with Ctrl), and with
// Alt, Caps Lock or Shift held it turns or scales the selection. Every stroke is one undoable change.
// It owns the class filter that decides which objects may be selected, the selection lock, and the
// selection changes the scripts make through the undo queue.
#include "EDIT/core/edEditBrush.h"
#include "KGE/lua/luaClassManager.h"

#include <vector>

namespace KGE {
class GameObject;
class Terrain;
} // namespace KGE

namespace EDIT {

class IEditorCanvas;

class SelectObjectsBrush : public IEditBrush {
public:
    // Replaces the filter with the known names of the ", "-separated text. When the old filter let
    // grass-baked classes be picked and the new one does not, the decorations turned into objects
    // go back into the grass over the whole map.
    virtual void SetFilter(const char* text) = 0;
    virtual const KGE::ClassList& GetFilter() const = 0;
    // Whether the picking must turn grass-baked decorations into objects before it picks.
    virtual bool AcceptsBakedClasses() const = 0;
    virtual bool IsFilterInverted() const = 0;
    virtual void SetFilterInverted(bool inverted) = 0;
    // The class is one of the filter's names or derives from one; the inversion is not applied.
    virtual bool FilterNames(KSL::StrID className) const = 0;
    // Flips the lock and returns its new state; a locked selection ignores clicks and clearing.
    virtual bool ToggleLock() = 0;
    // Unless locked, unmarks and drops every selected object.
    virtual void ClearSelection() = 0;

    // Selects the objects (whole groups for grouped ones), adding to the selection while locked.
    virtual void ChangeSelectionWithUndo(const std::vector<KGE::GameObject*>& objects) = 0;
    virtual void ClearSelectionWithUndo() = 0;
    // Destroys the selected objects except those of the classes editor.sBrushesIgnoreClasses names.
    virtual void DeleteSelectionWithUndo() = 0;

    // The objects a stroke is dragging, turning or scaling.
    virtual std::vector<KGE::GameObject*> GetWorkObjects() = 0;
    // The frame's step: the cursor's marker, and the band's outline or the line of a turn or scale.
    virtual void DrawCursor(IEditorCanvas& canvas, KGE::Terrain& terrain, const KSL::Point& cursor) = 0;
};

KSL::RCPtr<SelectObjectsBrush> CreateSelectObjectsBrush();

// False without an editor or selection brush.
bool SelectionAcceptsBakedClasses();

} // namespace EDIT
