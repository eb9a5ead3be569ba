#pragma once
// What the move, rotate and scale gizmos share: the class filter they apply to the editor's
// selection, the cursor ray they grab their handles with, their size that follows the camera's
// distance, the batching of the realm's invalidations during a drag, and the frame step that
// rebuilds and draws them.
#include "KGE/editor/core/edEditBrush.h"
#include "KGE/editor/gizmos/edGizmoGeometry.h"
#include "KGE/obj/objects/objClassInfo.h"

#include <vector>

namespace KGE {
class GameObject;
class Terrain;
} // namespace KGE

namespace EDIT {

class IEditorCanvas;

class IGizmoBrush : public IEditBrush {
public:
    // The frame's step (the editor holds the game lock): the gizmo follows the selection, is
    // rebuilt at the camera's distance and drawn on the canvas when there is one.
    virtual void DrawFrame(IEditorCanvas* canvas) = 0;
    virtual bool IsGrabbed() const = 0;

    void SetClassFilter(const char* text) { m_classFilter = KGE::ClassListFromString(text); }
    void SetFilterExcludes(bool excludes) { m_filterExcludes = excludes; }

protected:
    // Drops from the editor's selection (and unmarks) the objects the filter rejects, and gives the
    // rest in order.
    std::vector<KGE::GameObject*> FilterSelection();
    // gizmoScale from the camera's distance to the centre (render units).
    void FollowCamera(const GizmoVec& centre);
    // The ray from the camera through the mouse; false without one.
    static bool PickRay(GizmoVec& origin, GizmoVec& direction);
    // The realm's invalidations grow its pending box until the drag ends.
    void BeginDrag();
    void EndDrag();
    // While a handle is grabbed and a single object is selected (Shift not held): where it would
    // dock, and its snap spots.
    void DrawSnapPreview(IEditorCanvas& canvas, const std::vector<KGE::GameObject*>& selection) const;
    // The held prefab's heights over the ground, when the editor holds one.
    void DrawHeldPrefab(IEditorCanvas& canvas) const;

    KGE::Terrain* m_terrain = nullptr;

    float m_gizmoScale = 1.0f;
    bool m_dragging = false;

private:
    KGE::ClassList m_classFilter;
    bool m_filterExcludes = false;
    bool m_batchWasOn = false;
};

// The mean visual position of the selection's objects, in world units; z sums only the positions
// that have a height. (0, 0, 0) for none.
KSL::Point GetSelectionCentre(const std::vector<KGE::GameObject*>& objects);

// Every object of a class with cfEditorCallback, for the scripts' callbacks.
bool ReportsToScripts(const KGE::GameObject* object);

} // namespace EDIT
