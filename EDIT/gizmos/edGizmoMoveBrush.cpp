/*
 * Moves the selected objects, or the held prefab, by dragging arrows along an axis or squares
 * within a plane. Mouse down follows the selection, rebuilds the handles, picks one and records
 * the start positions; mouse moves turn the cursor ray into small offsets for MoveBy; mouse up may
 * snap a single object, ends the drag and returns the undo operation. The grab flags decide which
 * constraint applies and which colours are drawn. The meshes lie around the origin and depend on
 * the scale, so FollowSelection has to run before Build.
 */
#include "EDIT/gizmos/edGizmoMoveBrush.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/objects/edMapBounds.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/objects/edRepositionObject.h"
#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/term/crTerminalInput.h"

#include <cfloat>
#include <new>

namespace EDIT {

namespace {

constexpr int kShift = 0x10;
// The order matters: arrows are addressed as kArrowX + i and squares as kPlaneXY + i, in step with
// m_arrows, m_squares and m_dragPlanes. kGrabs is the count that sizes m_grabbed.
enum Grab { kArrowX, kArrowY, kArrowZ, kPlaneXY, kPlaneXZ, kPlaneYZ, kGrabs };

// The meshes start at the gizmo's centre; bounds encloses the arrow's length and allows a quick
// rejection before the triangle tests.
struct GizmoArrow {
    GizmoVertexList shaft, cone;
    GizmoSphere bounds;
};

class GizmoMoveBrushImpl final : public GizmoMoveBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        m_terrain = terrain;
        // Asks for local axes, which Build grants just for a single selected object.
        Build(true);
        ReleaseGrabs(m_grabbed);
    }

    void OnMouseDown(const KSL::Point& click) override
    {
        // Position and scale may have changed since the last frame, so both are refreshed before
        // the handles are rebuilt and tested.
        FollowSelection();
        Build(m_local);
        const GizmoVec centre = RenderUnits(m_position);
        GizmoVec origin, direction, point;
        // The exact shapes are tried first and the enlarged ones only after a miss. A click right
        // on one handle is thus not taken by the swollen outline of another.
        if (!GizmoPickRay(origin, direction) ||
            (!Pick(origin, direction, centre, false, point) && !Pick(origin, direction, centre, true, point))) {
            CallGizmoMissed(click);
            return;
        }
        // Remembers where on the handle the cursor took hold, so the gizmo does not jump to the
        // cursor on the first move.
        m_grabOffset = point - centre;
        // Must come before the first move, since the undo operation at mouse up is built from
        // these positions.
        StoreStartPositions();
        BeginDrag();
    }

    void OnMouseMove(const KSL::Point&) override
    {
        if (!IsGrabbed())
            return;
        const GizmoVec centre = RenderUnits(m_position);
        GizmoVec origin, direction, point;
        if (!GizmoPickRay(origin, direction))
            return;
        if (m_grabbed[kArrowX] || m_grabbed[kArrowY] || m_grabbed[kArrowZ]) {
            if (!AxisPoint(origin, direction, centre, point))
                return;
        } else if (!PlanePoint(origin, direction, centre, point)) {
            return;
        }
        int32_t offset[3];
        // The offset is measured from the present centre, not from the start of the drag, because
        // MoveBy advances m_position. With the centre at x = 10, a grab offset of 0.5 and the
        // cursor's point at 10.75, the step is 0.25, or 25 world units. A remainder lost to
        // truncation shows up again in the next measurement.
        ToWorldUnits(point - centre - m_grabOffset, offset);
        MoveBy(KSL::Point(offset[0], offset[1], offset[2]));
    }

    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        if (!IsGrabbed())
            return;
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        // Snapping comes before GizmoEndDrag so that its move still falls within the drag, and
        // before the operation is created so that undo covers it. Holding Shift leaves the object
        // where it was dropped.
        if (!KSL::Terminal::GetKeyState(kShift) && selection.size() == 1)
            SnapObject(selection.front());
        GizmoEndDrag();
        ReleaseGrabs(m_grabbed);
        op = CreateGizmoMoveObjectsEditOp(selection, m_startPositions);
    }

    void DrawFrame(IEditorCanvas* canvas) override
    {
        // Runs even without a canvas, so the handles and the filtered selection stay current when
        // nothing is drawn.
        FollowSelection();
        Build(m_local);
        if (!canvas)
            return;
        DrawHeldPrefab(*canvas);
        canvas->ResetState();
        canvas->SetDepthWrite(true);
        Draw(*canvas, RenderUnits(m_position));
        canvas->ResetState();
        DrawSnapPreview(*canvas, FilterSelection());
    }

    bool IsGrabbed() const override { return AnyGrabbed(m_grabbed); }

    KSL::Point GetAxis(int index) const override
    {
        int32_t world[3];
        // m_axes leaves out the camera scale, so a script gets the same length at any zoom: the
        // line height times 100.
        ToWorldUnits(m_axes[index], world);
        return KSL::Point(world[0], world[1], world[2]);
    }

    EditOpPtr MoveObjectsBy(const KSL::Point& offset) override
    {
        FollowSelection();
        // Stored before the move, as in a mouse drag, so a script's move can be undone in the same
        // way.
        StoreStartPositions();
        MoveBy(offset);
        return CreateGizmoMoveObjectsEditOp(FilterSelection(), m_startPositions);
    }

    EditOpPtr SetObjectsOnTerrain() override
    {
        FollowSelection();
        StoreStartPositions();
        KGE::IRealm* realm = KGE::GameObject::GetRealm();
        Editor* editor = CurrentEditor();
        if (!m_terrain || !realm || !editor)
            return {};
        // Lowers or raises the gizmo with its objects, whose x and y stay as they are.
        m_position.z = realm->GetTerrainHeight(m_position);
        // StoreStartPositions has just run FilterSelection, which removed the rejected objects
        // from the editor. This list therefore matches m_startPositions in length and order.
        const std::vector<KGE::GameObject*> selection = editor->GetSelection();
        for (KGE::GameObject* object : selection)
            object->SetPos(KSL::Point(object->pos.x, object->pos.y, realm->GetTerrainHeight(object->pos)), 0, 0);
        return CreateGizmoMoveObjectsEditOp(selection, m_startPositions);
    }

    bool IsLocal() const override { return m_local; }
    void ToggleLocal() override
    {
        // Going back to world axes needs no condition, while local axes need exactly one object to
        // take them from.
        if (m_local)
            Build(false);
        else if (FilterSelection().size() == 1)
            Build(true);
    }

private:
    void FollowSelection() { FollowObjects(FilterSelection()); }

    void Build(bool localRequested)
    {
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        // The granted mode is stored and not the requested one. As DrawFrame passes m_local back
        // in, selecting a second object switches to world axes, and they stay until ToggleLocal or
        // Begin asks for local again.
        m_local = localRequested && selection.size() == 1;
        GizmoVec unit[3];
        if (m_local)
            GizmoObjectAxes(selection.front(), unit);
        else
            GizmoWorldAxes(unit);
        const float s = m_gizmoScale, lineHeight = g_PlaneLineHeight;
        for (int i = 0; i < 3; ++i) {
            // Kept without the gizmo's scale: the drag planes need just the directions, and the
            // meshes below multiply by s themselves.
            m_axes[i] = unit[i] * lineHeight;
            BuildArrow(unit[i], m_arrows[i]);
        }
        const GizmoVec &x = m_axes[0], &y = m_axes[1], &z = m_axes[2];
        const std::pair<GizmoVec, GizmoVec> lines[6] = {{x, z}, {x, y}, {y, z}, {y, x}, {z, x}, {z, y}};
        for (int i = 0; i < 6; ++i) {
            // The tube is built from the centre along the second axis of the pair, then shifted to
            // the tip of the first.
            GizmoBuildTube({}, g_PlaneLineRadius * s, g_PlaneLineRadius * s, lines[i].second * s, g_PlaneLineSlices,
                           m_lines[i]);
            GizmoTranslateVertices(lines[i].first * s, m_lines[i]);
        }
        // Planes through the origin; PlanePoint shifts them to the gizmo's centre when they are
        // used.
        m_dragPlanes[0] = PlaneThrough({}, x, y);
        m_dragPlanes[1] = PlaneThrough({}, x, z);
        m_dragPlanes[2] = PlaneThrough({}, y, z);
        const float r = g_PlaneLineRadius;
        const GizmoVec ur = unit[0] * r, vr = unit[1] * r, wr = unit[2] * r;
        // The corners go round the square in order, as a fan needs, raised along the third axis by
        // the radius of the lines.
        m_squares[0] = {wr * s, (y + wr) * s, (y + x + wr) * s, (x + wr) * s};
        m_squares[1] = {vr * s, (vr + z) * s, (z + x + vr) * s, (vr + x) * s};
        m_squares[2] = {ur * s, (ur + z) * s, (y + z + ur) * s, (ur + y) * s};
        const float across = Length(m_squares[0][0] - m_squares[0][2]);
        for (int i = 0; i < 3; ++i)
            m_squareBounds[i] = {(m_squares[i][0] + m_squares[i][2]) * 0.5f, s * (across / 2 + s * r)};
    }

    void BuildArrow(const GizmoVec& u, GizmoArrow& arrow) const
    {
        const float s = m_gizmoScale, height = g_AxisCylinderHeight, coneHeight = g_AxisConusHeight;
        GizmoBuildTube({}, g_AxisCylinderRadius * s, g_AxisCylinderRadius * s, u * (height * s), g_AxisCylinderSlices,
                       arrow.shaft);
        GizmoBuildCone({}, g_AxisConusRadius * s, u * (coneHeight * s), g_AxisConusSlices, arrow.cone);
        // The cone is built at the centre and then moved to the end of the shaft.
        GizmoTranslateVertices(u * (height * s), arrow.cone);
        // The sphere sits halfway along the arrow with half its length as radius. A shaft of 4 and
        // a cone of 1 at scale 2 make an arrow of 10, so the centre is 5 along u and the radius 5.
        arrow.bounds = {u * (s * (height + coneHeight) / 2), s * (height + coneHeight) / 2};
    }

    bool PickArrow(const GizmoArrow& arrow, const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre,
                  bool enlarge) const
    {
        GizmoVec hit;
        return GizmoHitSphere(arrow.bounds, centre, origin, direction) &&
               (GizmoHitStrip(origin, direction, centre, arrow.shaft, enlarge) ||
                GizmoHitFan(hit, origin, direction, centre, arrow.cone, enlarge));
    }

    // The offset from the ray's origin to where it meets the plane handle, or a huge one.
    GizmoVec HitPlane(int plane, int line1, int line2, const GizmoVec& origin, const GizmoVec& direction,
                      const GizmoVec& centre, bool enlarge) const
    {
        GizmoVec hit;
        // The tests stop at the first success, and hit then holds that shape's point.
        if (GizmoHitSphere(m_squareBounds[plane], centre, origin, direction) &&
            (GizmoHitFan(hit, origin, direction, centre, m_squares[plane], enlarge) ||
             GizmoHitStrip(origin, direction, centre, m_lines[line1], enlarge, &hit) ||
             GizmoHitStrip(origin, direction, centre, m_lines[line2], enlarge, &hit)))
            return hit - origin;
        // Pick recognises a miss by FLT_MAX in x.
        return {FLT_MAX, FLT_MAX, FLT_MAX};
    }

    bool Pick(const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre, bool enlarge, GizmoVec& point)
    {
        bool anyArrow = false;
        // The assignment inside the loop refreshes all three arrow flags, including those left
        // from an earlier pass.
        for (int i = 0; i < 3; ++i)
            anyArrow |= m_grabbed[kArrowX + i] = PickArrow(m_arrows[i], origin, direction, centre, enlarge);
        // Arrows win over squares, so a click where they overlap drags along the axis.
        if (anyArrow)
            return AxisPoint(origin, direction, centre, point);
        m_grabbed[kPlaneXY] = m_grabbed[kPlaneXZ] = m_grabbed[kPlaneYZ] = false;
        const GizmoVec xy = HitPlane(0, 0, 2, origin, direction, centre, enlarge);
        const GizmoVec xz = HitPlane(1, 1, 5, origin, direction, centre, enlarge);
        const GizmoVec yz = HitPlane(2, 3, 4, origin, direction, centre, enlarge);
        const auto missed = [](const GizmoVec& v) { return v.x == FLT_MAX; };
        // The XY square is taken whenever it is hit; the other two compete by squared distance
        // from the ray's origin. A missed one squares FLT_MAX to infinity and loses: with yz
        // missed, infinity < xz is false and XZ is grabbed.
        if (!missed(xy))
            m_grabbed[kPlaneXY] = true;
        else if (!missed(xz) || !missed(yz))
            m_grabbed[Dot(yz, yz) < Dot(xz, xz) ? kPlaneYZ : kPlaneXZ] = true;
        else
            return false;
        return PlanePoint(origin, direction, centre, point);
    }

    // Where the grabbed arrow's line meets the plane that holds the ray and runs across the axis.
    bool AxisPoint(const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre, GizmoVec& point) const
    {
        const GizmoVec& planeAxis = m_grabbed[kArrowZ] ? m_axes[2] : m_grabbed[kArrowX] ? m_axes[0] : m_axes[1];
        GizmoVec lineAxis = m_axes[0];
        for (int i = 0; i < 3; ++i)
            if (m_grabbed[kArrowX + i])
                lineAxis = m_axes[i];
        // The point lies on the axis through the centre, which confines the drag to that axis.
        // Looking straight along the axis leaves no usable plane, so this returns false and the
        // mouse move is ignored.
        return IntersectLine(GizmoRayPlane(direction, planeAxis, origin), centre, lineAxis, point);
    }

    bool PlanePoint(const GizmoVec& origin, const GizmoVec& direction, const GizmoVec& centre, GizmoVec& point) const
    {
        const int index = m_grabbed[kPlaneXY] ? 0 : m_grabbed[kPlaneXZ] ? 1 : 2;
        GizmoPlane plane = m_dragPlanes[index];
        // Moves the plane to the centre. World axes give the XY plane the normal (0, 0, -1) and d
        // = 0; a centre at z = 5 makes d = 5, which is the plane z = 5.
        plane.d -= Dot(plane.normal, centre);
        return IntersectLine(plane, origin, direction, point);
    }

    void StoreStartPositions()
    {
        // One visual position per object, in selection order. The undo operation gets this list
        // beside the selection, so the two must keep the same order.
        m_startPositions.clear();
        for (KGE::GameObject* object : FilterSelection())
            m_startPositions.push_back(object->GetVisualPos());
    }

    void MoveBy(const KSL::Point& offset)
    {
        if (offset == KSL::Point(0, 0, 0))
            return;
        // Advanced before anything else moves, so the next mouse event measures just the distance
        // still left.
        m_position = offset + m_position;
        // A held prefab is moved in place of the selection; the objects and the script callback
        // are left out.
        if (Prefab* prefab = HeldPrefab()) {
            prefab->SetPos(m_position);
            return;
        }
        // Lives until the method returns, so it spans the repositioning of the whole selection and
        // the callback.
        KGE::RealmBatch batch;
        std::vector<KGE::GameObject*> reported;
        std::vector<KSL::Point> olds, news;
        for (KGE::GameObject* object : FilterSelection()) {
            const KSL::Point old = object->GetVisualPos();
            // The object's target may differ from old + offset, while m_position has taken the
            // full offset. The next FollowSelection puts the gizmo back on the objects' centre.
            const KSL::Point moved = OffsetWithinMapBounds(object, old, offset);
            RepositionObject(object, [&] { object->SetPos(moved, object->GetTime(), 0); });
            if (ReportsToScripts(object)) {
                reported.push_back(object);
                olds.push_back(old);
                news.push_back(moved);
            }
        }
        // Scripts get one call after the loop, when the objects have already moved. The three
        // lists run in parallel, one entry per reported object.
        if (!reported.empty())
            CallObjectsMoveCallback("move", reported, olds, news);
    }

    void Draw(IEditorCanvas& canvas, const GizmoVec& centre) const
    {
        const uint32_t colours[3] = {uint32_t(g_XAxisColor.GetValue()), uint32_t(g_YAxisColor.GetValue()),
                                     uint32_t(g_ZAxisColor.GetValue())};
        const uint32_t selected[3] = {uint32_t(g_XAxisColorSelected.GetValue()),
                                      uint32_t(g_YAxisColorSelected.GetValue()),
                                      uint32_t(g_ZAxisColorSelected.GetValue())};
        for (int i = 0; i < 3; ++i) {
            const uint32_t colour = m_grabbed[kArrowX + i] ? selected[i] : colours[i];
            GizmoDrawFan(canvas, centre, m_arrows[i].cone, colour);
            GizmoDrawStrip(canvas, centre, m_arrows[i].shaft, colour);
        }
        // Each line in the colour of the axis it starts from, selected while its plane is grabbed.
        const struct {
            int axis, plane;
        } lines[6] = {{0, kPlaneXY}, {0, kPlaneXZ}, {1, kPlaneXY}, {1, kPlaneYZ}, {2, kPlaneYZ}, {2, kPlaneXZ}};
        for (int i = 0; i < 6; ++i)
            GizmoDrawStrip(canvas, centre, m_lines[i],
                           m_grabbed[lines[i].plane] ? selected[lines[i].axis] : colours[lines[i].axis]);
        // The filled square appears just while its plane is dragged; otherwise the lines alone are
        // seen.
        for (int i = 0; i < 3; ++i)
            if (m_grabbed[kPlaneXY + i])
                GizmoDrawFan(canvas, centre, m_squares[i], uint32_t(g_PlaneColor.GetValue()));
    }

    // Parallel to the filtered selection at the time of the grab or script call.
    std::vector<KSL::Point> m_startPositions;
    bool m_local = false;
    // From the gizmo's centre to the grabbed point, in render units.
    GizmoVec m_grabOffset;
    GizmoVec m_axes[3];
    GizmoArrow m_arrows[3];
    GizmoVertexList m_lines[6];
    GizmoVertexList m_squares[3];
    GizmoSphere m_squareBounds[3];
    GizmoPlane m_dragPlanes[3];
    bool m_grabbed[kGrabs] = {};
};

} // namespace

KSL::RCPtr<GizmoMoveBrush> CreateGizmoMoveBrush()
{
    // With nothrow a failed allocation yields a null pointer and not an exception, so the caller
    // has to check the result.
    return KSL::RCPtr<GizmoMoveBrush>(new (std::nothrow) GizmoMoveBrushImpl);
}

} // namespace EDIT
