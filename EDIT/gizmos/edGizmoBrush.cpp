/*
 * Keeps a gizmo in step with the editor: it trims the selection by class, stands the gizmo on the
 * held prefab or at the selection's centre, and sizes it by the camera's distance. A held prefab
 * takes precedence over the selected objects. A drag runs from BeginDrag to GizmoEndDrag, which
 * share the dragging flag and the batch state got from the realm. Positions are integer world
 * units and are multiplied by 0.01 for the render-unit geometry.
 */
#include "EDIT/gizmos/edGizmoBrush.h"

#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/core/edEditorConstants.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/term/crTerminalInput.h"

namespace EDIT {

namespace {

constexpr int kShiftKey = 0x10;

} // namespace

std::vector<KGE::GameObject*> IGizmoBrush::FilterSelection()
{
    Editor* editor = CurrentEditor();
    if (!editor)
        return {};
    std::vector<KGE::GameObject*> kept;
    for (KGE::GameObject* object : editor->GetSelection()) {
        const bool listed = !m_classFilter.empty() && object->classInfo && KGE::g_pClassManager &&
                            KGE::g_pClassManager->IsKindOfAny(object->classInfo->name, m_classFilter);
        // An empty filter is the base class's: it lists every object.
        const bool matches = m_classFilter.empty() || listed;
        // Equality covers both modes: a listed object is kept when m_filterExcludes is false and
        // dropped when it is true, and an unlisted one the other way round. With a non-empty
        // filter, an object without classInfo counts as unlisted.
        if (matches == m_filterExcludes)
            editor->RemoveFromSelection(object);
        else
            kept.push_back(object);
    }
    return kept;
}

void IGizmoBrush::FollowCamera(const GizmoVec& centre)
{
    KSL::Point eye, ahead;
    // The floor of 0.001 keeps a zero setting from dividing by zero below.
    const float distance = std::max(0.001f, g_RenderGizmoScreenDist.GetValue());
    // The scale grows in step with the distance, which holds the gizmo's size on screen about
    // steady: an eye 50 render units away with a setting of 25 gives 2. Without a camera the last
    // scale stays.
    if (GetCameraEyeAndAhead(eye, ahead))
        m_gizmoScale =
            Length(centre - GizmoVec{float(eye.x) * 0.01f, float(eye.y) * 0.01f, float(eye.z) * 0.01f}) / distance;
}

bool IGizmoBrush::GizmoPickRay(GizmoVec& origin, GizmoVec& direction)
{
    IEditorHost* host = GetEditorHost();
    float o[3], d[3];
    if (!host || !host->GetMouseRay(o, d))
        return false;
    origin = {o[0], o[1], o[2]};
    direction = Normalize({d[0], d[1], d[2]});
    return true;
}

void IGizmoBrush::BeginDrag()
{
    m_dragging = true;
    // The returned state is kept for ResumePassEdits, so the two calls have to stay paired.
    if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
        m_batchWasOn = realm->SuspendPassEdits();
}

void IGizmoBrush::GizmoEndDrag()
{
    // A call without a running drag must not resume edits that this gizmo did not suspend.
    if (!m_dragging)
        return;
    m_dragging = false;
    // Without passability the invalidations stay pending for good.
    const auto* noPassability = dynamic_cast<const KGE::LuaInt*>(KGE::LuaVar::Find("config.NoPassability"));
    if (noPassability && noPassability->GetValue() != 0)
        return;
    if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
        realm->ResumePassEdits(m_batchWasOn);
}

void IGizmoBrush::DrawSnapPreview(IEditorCanvas& canvas, const std::vector<KGE::GameObject*>& selection) const
{
    if (!IsGrabbed() || selection.size() != 1 || KSL::Terminal::GetKeyState(kShiftKey))
        return;
    canvas.ResetState();
    canvas.SetDepthWrite(true);
    DrawSnapSpots(selection, canvas);
    PreviewSnap(selection.front(), canvas);
    canvas.ResetState();
}

void IGizmoBrush::DrawHeldPrefab(IEditorCanvas& canvas) const
{
    if (Prefab* prefab = HeldPrefab(); prefab && m_terrain)
        prefab->DrawPreview(GroundCanvas{canvas, *m_terrain});
}

void IGizmoBrush::FollowObjects(const std::vector<KGE::GameObject*>& selection)
{
    m_position = GizmoCentre(selection);
    FollowCamera(RenderUnits(m_position));
}

Prefab* IGizmoBrush::HeldPrefab()
{
    Editor* editor = CurrentEditor();
    return editor && !editor->GetPrefab().IsEmpty() ? &editor->GetPrefab() : nullptr;
}

KSL::Point IGizmoBrush::GizmoCentre(const std::vector<KGE::GameObject*>& selection)
{
    const Prefab* prefab = HeldPrefab();
    return prefab ? prefab->GetPos() : GetSelectionCentre(selection);
}

KSL::Point GetSelectionCentre(const std::vector<KGE::GameObject*>& objects)
{
    if (objects.empty())
        return KSL::Point(0, 0, 0);
    // The sums are 64-bit because many large coordinates could overflow 32 bits before the
    // division.
    int64_t x = 0, y = 0, z = 0;
    for (KGE::GameObject* object : objects) {
        const KSL::Point p = object->GetVisualPos();
        x += p.x;
        y += p.y;
        if (p.z != KSL::Point::NoHeight)
            z += p.z;
    }
    const int64_t count = int64_t(objects.size());
    return KSL::Point(int32_t(x / count), int32_t(y / count), int32_t(z / count));
}

bool ReportsToScripts(const KGE::GameObject* object)
{
    return object->classInfo && (object->classInfo->classFlags & KGE::cfEditorCallback);
}

} // namespace EDIT
