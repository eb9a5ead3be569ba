/*
 * Turns vertical mouse travel into a scale factor for the selection or the held prefab, and draws
 * the pyramid by which it is grabbed. A press rebuilds the pyramid around the current selection,
 * picks a face and records the starting scales. Each move then derives new scales from those
 * recorded values, and the release hands the same values to the undo operation. Drawing shares the
 * live factor, so the pyramid grows and shrinks with the objects. Without a grabbed face, moves
 * and releases do nothing.
 */
#include "EDIT/gizmos/edGizmoScaleBrush.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/objects/edRepositionObject.h"
#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/term/crTerminalInput.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cfloat>
#include <new>

namespace EDIT {

namespace {

constexpr int kShift = 0x10;

class GizmoScaleBrushImpl final : public GizmoScaleBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        m_terrain = terrain;
        m_liveFactor = 1.0f;
        m_faceGrabbed = false;
    }

    // The selection is followed and the pyramid rebuilt first, so the pick tests the shape where
    // the selection stands now and not where the last frame drew it.
    void OnMouseDown(const KSL::Point& click) override
    {
        FollowSelection();
        Build();
        const GizmoVec centre = RenderUnits(m_position);
        m_faceGrabbed = false;
        GizmoVec origin, direction;
        if (GizmoPickRay(origin, direction)) {
            static constexpr int kFaces[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};
            for (const auto& face : kFaces) {
                // The pyramid's vertices are relative to its centre, so the centre is added for
                // the pick, while m_face keeps them relative for DrawFrame to scale.
                const GizmoVec v[3] = {m_pyramid[face[0]] + centre, m_pyramid[face[1]] + centre,
                                       m_pyramid[face[2]] + centre};
                GizmoVec hit;
                if (!GizmoHitTriangle(v, hit, origin, direction, 1.0f))
                    continue;
                // The ray can pass through more than one face. Squared distances from the ray's
                // origin decide, and the nearest hit stays grabbed.
                if (m_faceGrabbed && Dot(hit - origin, hit - origin) >= Dot(m_hit - origin, m_hit - origin))
                    continue;
                m_hit = hit;
                for (int i = 0; i < 3; ++i)
                    m_face[i] = m_pyramid[face[i]];
                m_faceGrabbed = true;
            }
        }
        if (!m_faceGrabbed) {
            CallGizmoMissed(click);
            return;
        }
        m_mouseStartY = MouseY();
        // The longer of the two ways to the screen's edges at -1 and 1. A press at 0.5 gives 1.5,
        // so a drag to -1 yields a = 1 and a drag to 1 yields a = -1/3; a stays within -1 .. 1 on
        // the screen.
        m_mouseRange = std::max(1.0f + m_mouseStartY, 1.0f - m_mouseStartY);
        StoreScales();
        BeginDrag();
    }

    void OnMouseMove(const KSL::Point&) override
    {
        if (!m_faceGrabbed)
            return;
        const float a = (m_mouseStartY - MouseY()) / m_mouseRange;
        // The order of the arguments matters: std::max keeps 1 when the setting is not a number.
        // The cap at FLT_MAX keeps an infinite setting from making infinity times zero when a is
        // 0.
        const float maxSingle = std::min(std::max(1.0f, g_MaxSingleScale.GetValue()), FLT_MAX);
        // Both branches meet at 1 when a is 0, so the scale does not jump at the start. With
        // maxSingle 4, a = 1 gives 4, a = 0.5 gives 2.5 and a = -1 gives 0.75.
        m_liveFactor = a < 0 ? a / maxSingle + 1.0f : (maxSingle - 1.0f) * a + 1.0f;
        if (Prefab* prefab = HeldPrefab()) {
            // The prefab takes the change as an offset: a start of 2 with a factor of 1.5 shows
            // 2.5. The selected objects below are multiplied instead.
            prefab->SetScale(m_prefabStartScale + m_liveFactor - 1.0f);
            return;
        }
        // A scale of 0 or less would divide by zero.
        const int32_t maxScale = std::max(1, g_MaxScale.GetValue());
        std::vector<KGE::GameObject*> reported;
        std::vector<int32_t> olds, news;
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        KGE::RealmBatch batch;
        // Objects and start scales are paired by index, so this relies on the selection keeping
        // its order during the drag. The second bound covers a selection that has grown since the
        // press.
        for (size_t i = 0; i < selection.size() && i < m_startScales.size(); ++i) {
            // Multiplying the scale from the press, not the current one, keeps repeated moves from
            // compounding. The limits mirror each other around 100: a maximum of 200 gives a
            // minimum of 10000 / 200 = 50.
            int32_t scale = KSL::SaturateToInt32(double(m_startScales[i]) * m_liveFactor);
            if (scale > maxScale)
                scale = maxScale;
            else if (scale < 10000 / maxScale)
                scale = 10000 / maxScale;
            // The old scale has to be read here, before SetScale below overwrites it.
            if (ReportsToScripts(selection[i])) {
                reported.push_back(selection[i]);
                olds.push_back(selection[i]->scale);
                news.push_back(scale);
            }
            RepositionObject(selection[i], [&] { selection[i]->SetScale(scale); });
        }
        if (!reported.empty())
            CallObjectsScaleCallback("scale", reported, olds, news);
    }

    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        if (!m_faceGrabbed)
            return;
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        // A single object is snapped unless Shift is held. This comes before the edit operation is
        // created, so the operation is built with the object already in its final place.
        if (!KSL::Terminal::GetKeyState(kShift) && selection.size() == 1)
            SnapObject(selection.front());
        GizmoEndDrag();
        m_faceGrabbed = false;
        m_liveFactor = 1.0f;
        op = CreateScaleObjectsEditOp(selection, m_startScales);
    }

    void DrawFrame(IEditorCanvas* canvas) override
    {
        // Done even without a canvas, so the gizmo's position and shape stay current when nothing
        // is drawn.
        FollowSelection();
        Build();
        if (!canvas)
            return;
        DrawHeldPrefab(*canvas);
        canvas->ResetState();
        canvas->SetDepthWrite(true);
        const GizmoVec centre = RenderUnits(m_position);
        for (const GizmoVertexList& edge : m_edges) {
            // Grown on a copy, which leaves m_edges at rest size for the next frame.
            GizmoVertexList grown = edge;
            for (GizmoVec& v : grown)
                v = v * m_liveFactor;
            GizmoDrawStrip(*canvas, centre, grown, uint32_t(g_PyramidColor.GetValue()));
        }
        if (m_faceGrabbed) {
            canvas->Begin(IEditorCanvas::kTriangleList);
            canvas->SetColor(uint32_t(g_SelectedSideColor.GetValue()));
            for (const GizmoVec& v : m_face) {
                const GizmoVec p = centre + v * m_liveFactor;
                canvas->Vertex(p.x, p.y, p.z);
            }
            canvas->End();
        }
        canvas->ResetState();
        DrawSnapPreview(*canvas, FilterSelection());
    }

    bool IsGrabbed() const override { return m_faceGrabbed; }

    EditOpPtr ScaleObjectsBy(int32_t percent) override
    {
        StoreScales();
        // 150 percent gives 1.5 and 100 gives exactly 1, which the step below turns into one
        // percent down.
        const float factor = (float(percent) - 100.0f) * 0.01f + 1.0f;
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        KGE::RealmBatch batch;
        for (size_t i = 0; i < selection.size() && i < m_startScales.size(); ++i) {
            int32_t scale = KSL::SaturateToInt32(factor * float(m_startScales[i]));
            // A small change can be lost in whole percents: 10 at 101 percent comes to 10 again
            // and is moved on to 11, so each call has an effect until the clamp stops it.
            if (scale == m_startScales[i])
                scale += factor > 1.0f ? 1 : -1;
            // A scale of 0 would make the object vanish for good.
            RepositionObject(selection[i], [&] { selection[i]->SetScale(std::clamp(scale, 1, 255)); });
        }
        if (Prefab* prefab = HeldPrefab())
            prefab->SetScale(factor * m_prefabStartScale);
        return CreateScaleObjectsEditOp(selection, m_startScales);
    }

private:
    static float MouseY()
    {
        float x = 0.0f, y = 0.0f;
        if (IEditorHost* host = GetEditorHost())
            host->GetMousePosNorm(x, y);
        return y;
    }

    void FollowSelection() { FollowObjects(FilterSelection()); }

    void Build()
    {
        const float s = m_gizmoScale;
        GizmoBuildPyramid(s * g_PyramidSize, m_pyramid);
        static constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
        for (int i = 0; i < 6; ++i)
            GizmoBuildTube(m_pyramid[size_t(kEdges[i][0])], s * g_PyramidSideRadius, s * g_PyramidSideRadius,
                           m_pyramid[size_t(kEdges[i][1])], g_PyramidSideSlices, m_edges[i]);
    }

    // Fills the list in the order of FilterSelection, which the loops and the undo operation pair
    // by index. Without a held prefab its start scale is left as it was.
    void StoreScales()
    {
        m_startScales.clear();
        for (KGE::GameObject* object : FilterSelection())
            m_startScales.push_back(object->scale);
        if (const Prefab* prefab = HeldPrefab())
            m_prefabStartScale = prefab->GetScale();
    }

    std::vector<int32_t> m_startScales;
    float m_prefabStartScale = 1.0f;
    GizmoVertexList m_pyramid;
    GizmoVertexList m_edges[6];
    bool m_faceGrabbed = false;
    // The grabbed face as it was at the press, relative to the centre; meaningful while
    // m_faceGrabbed is set.
    GizmoVec m_face[3];
    GizmoVec m_hit;
    float m_liveFactor = 1.0f;
    float m_mouseStartY = 0.0f;
    float m_mouseRange = 1.0f;
};

} // namespace

KSL::RCPtr<GizmoScaleBrush> CreateGizmoScaleBrush()
{
    return KSL::RCPtr<GizmoScaleBrush>(new (std::nothrow) GizmoScaleBrushImpl);
}

} // namespace EDIT
