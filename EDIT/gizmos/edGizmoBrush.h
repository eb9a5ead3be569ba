#pragma once
// What the move, rotate and scale gizmos share: the class filter they apply to the editor's
// selection, the cursor ray they grab their handles with, their size that follows the camera's
// distance, the batching of the realm's invalidations during a drag, and the frame step that
// rebuilds and draws them.
#include "EDIT/core/edEditBrush.h"
#include "EDIT/gizmos/edGizmoGeometry.h"
#include "KGE/obj/objects/objClassInfo.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace KGE {
class GameObject;
class Terrain;
} // namespace KGE

namespace EDIT {

class IEditorCanvas;
class Prefab;

class IGizmoBrush : public IEditBrush {
public:
    // The frame's step (the editor holds the game lock): the gizmo follows the selection, is
    // rebuilt at the camera's distance and drawn on the canvas when there is one.
    virtual void DrawFrame(IEditorCanvas* canvas) = 0;
    virtual bool IsGrabbed() const = 0;
    // The editor never resets a gizmo: it keeps what it holds until it is begun again.
    void Reset() override {}

    void SetClassFilter(const char* text) { m_classFilter = KGE::ClassListFromString(text); }
    void SetFilterExcludes(bool excludes) { m_filterExcludes = excludes; }

protected:
    // Drops from the editor's selection (and unmarks) the objects the filter rejects, and gives the
    // rest in order.
    std::vector<KGE::GameObject*> FilterSelection();
    // gizmoScale from the camera's distance to the centre (render units).
    void FollowCamera(const GizmoVec& centre);
    // The gizmo goes where the held prefab or the objects stand, at its size for the camera.
    void FollowObjects(const std::vector<KGE::GameObject*>& selection);
    // The ray from the camera through the mouse; false without one.
    static bool GizmoPickRay(GizmoVec& origin, GizmoVec& direction);
    // The realm's invalidations grow its pending box until the drag ends.
    void BeginDrag();
    void GizmoEndDrag();
    // While a handle is grabbed and a single object is selected (Shift not held): where it would
    // dock, and its snap spots.
    void DrawSnapPreview(IEditorCanvas& canvas, const std::vector<KGE::GameObject*>& selection) const;
    // The held prefab's heights over the ground, when the editor holds one.
    void DrawHeldPrefab(IEditorCanvas& canvas) const;
    // The prefab the editor holds, which the gizmos move, turn and scale in place of the selection;
    // null when it holds none.
    static Prefab* HeldPrefab();
    // Where the gizmo stands: on the held prefab, else at the centre of the objects.
    static KSL::Point GizmoCentre(const std::vector<KGE::GameObject*>& selection);

    KGE::Terrain* m_terrain = nullptr;
    // Where the gizmo stands, in world units.
    KSL::Point m_position{0, 0, KSL::Point::NoHeight};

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

// Whether any of a gizmo's handles is held, and letting go of them all.
template <size_t N>
bool AnyGrabbed(const bool (&grabbed)[N])
{
    return std::find(grabbed, grabbed + N, true) != grabbed + N;
}
template <size_t N>
void ReleaseGrabs(bool (&grabbed)[N])
{
    std::fill(grabbed, grabbed + N, false);
}

// Every object of a class with cfEditorCallback, for the scripts' callbacks.
bool ReportsToScripts(const KGE::GameObject* object);

} // namespace EDIT
