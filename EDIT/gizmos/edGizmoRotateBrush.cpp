/*
 * Turns the selected objects, or the held prefab, when the user drags one of three axis rings, the
 * sphere inside them or a larger ring that faces the camera. A mouse press picks a part and stores
 * the selection's axes, angles and positions. Mouse moves turn the pointer's travel into an angle
 * for RotateBy, which recomputes the objects from stored state, and the release hands back an undo
 * operation built from the state at the press. RotateBy applies the total angle since the last
 * store, so a new turn has to start with StoreOrientations and StorePositions. Part meshes are
 * built around the origin and shifted to m_position for picking and drawing.
 */
#include "EDIT/gizmos/edGizmoRotateBrush.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/objects/edRepositionObject.h"
#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/term/crTerminalInput.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <new>
#include <set>

namespace EDIT {

namespace {

constexpr int kShift = 0x10;
constexpr int kCtrl = 0x11;
constexpr double kTwoPi = 6.28318530717958;
constexpr float kDegree = 0.017453292519943278f;
// The rings come first and in axis order because the code indexes m_grabbed with kRingX + i, where
// i also selects the axis, mesh and colour. kGrabs is the array size, so it has to stay last.
enum Grab { kRingX, kRingY, kRingZ, kSphere, kScreenRing, kGrabs };
// Returned by PickRing for no hit; callers test only x against FLT_MAX.
const GizmoVec kMissed{FLT_MAX, FLT_MAX, FLT_MAX};

KSL::Point WorldUnits(const GizmoVec& v)
{
    int32_t world[3];
    ToWorldUnits(v, world);
    return KSL::Point(world[0], world[1], world[2]);
}

struct CameraAxes {
    GizmoVec eye, right, up, look;
};

// Returns false and leaves the camera untouched when there is no editor host or it has no camera
// axes to give.
bool GetCamera(CameraAxes& camera)
{
    IEditorHost* host = GetEditorHost();
    float eye[3], right[3], up[3], look[3];
    if (!host || !host->GetCameraAxes(eye, right, up, look))
        return false;
    camera = {
        {eye[0], eye[1], eye[2]}, {right[0], right[1], right[2]}, {up[0], up[1], up[2]}, {look[0], look[1], look[2]}};
    return true;
}

class GizmoRotateBrushImpl final : public GizmoRotateBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        m_terrain = terrain;
        Build(true);
        ReleaseGrabs(m_grabbed);
    }

    // Works from the outside in: a click beyond 1.5 ring radii is reported as missed, one within
    // 1.1 radii goes to the axis rings or the sphere, and the band between can only grab the
    // screen ring. A click in the outer sphere that hits no part returns without a grab and
    // without reporting a miss.
    void OnMouseDown(const KSL::Point& click) override
    {
        // Brings the selection, centre and meshes up to date first, since the hit tests and
        // StoreStart below rely on them.
        FollowSelection();
        const GizmoVec centre = RenderUnits(m_position);
        GizmoVec origin, direction;
        const float s = m_gizmoScale;
        if (!GizmoPickRay(origin, direction) ||
            !GizmoHitSphere({{}, 1.5f * s * g_TorusRadius1}, centre, origin, direction)) {
            CallGizmoMissed(click);
            return;
        }
        StoreStart();
        float radius = 0;
        GizmoVec axis;
        if (GizmoHitSphere({{}, 1.1f * s * g_TorusRadius1}, centre, origin, direction)) {
            const GizmoVec hitZ = PickRing(m_rings[2], origin, direction, centre);
            // In world directions only the ring around m_axes[2] can be grabbed, so a miss there
            // ends the click before the sphere is considered.
            if (m_worldDirections && hitZ.x == FLT_MAX)
                return;
            const GizmoVec hitY = PickRing(m_rings[1], origin, direction, centre);
            const GizmoVec hitX = PickRing(m_rings[0], origin, direction, centre);
            // Inside the rings but on none of them means a free turn with the sphere. It is driven
            // by the mouse position and not by a tangent, so BuildTangent is not needed.
            if (hitX.x == FLT_MAX && hitY.x == FLT_MAX && hitZ.x == FLT_MAX) {
                m_grabbed[kSphere] = true;
                MousePos(m_mouseStart[0], m_mouseStart[1]);
                BeginDrag();
                return;
            }
            int ring = 2;
            if (!m_worldDirections) {
                // Squared distance from the ray's origin, with a miss kept at FLT_MAX so that it
                // loses to a real hit.
                const auto squared = [&origin](const GizmoVec& hit) {
                    return hit.x == FLT_MAX ? FLT_MAX : Dot(hit - origin, hit - origin);
                };
                const float dX = squared(hitX), dY = squared(hitY), dZ = squared(hitZ);
                // Takes the ring hit nearest the camera. With squared distances X 9, Y 4 and Z 16,
                // dY > dX is false and dY > dZ is false, which gives ring 1, the Y ring.
                ring = dY > dX ? (dX > dZ ? 2 : 0) : (dY > dZ ? 2 : 1);
            }
            m_grabbed[kRingX + ring] = true;
            // The drag turns about these copies because in local mode m_axes is rebuilt as the
            // object turns, while the stored orientations still belong to the axes at the press.
            for (int i = 0; i < 3; ++i)
                m_startAxes[i] = m_axes[i];
            radius = g_TorusRadius1;
            axis = m_axes[ring];
        } else {
            if (m_worldDirections)
                return;
            BuildScreenRing(centre);
            if (PickRing(m_screenRing, origin, direction, centre).x == FLT_MAX)
                return;
            m_grabbed[kScreenRing] = true;
            axis = Normalize(origin - centre);
            radius = g_BigTorusRadius;
        }
        BuildTangent(centre, origin, direction, radius, axis);
        BeginDrag();
    }

    void OnMouseMove(const KSL::Point&) override
    {
        if (!IsGrabbed())
            return;
        const GizmoVec centre = RenderUnits(m_position);
        // The sphere turns by the mouse step since the last move: a normalised step of 0.25 is a
        // quarter turn, vertical travel about the camera's right axis and horizontal travel about
        // its up axis.
        if (m_grabbed[kSphere]) {
            float x = 0, y = 0;
            MousePos(x, y);
            const float a1 = float((m_mouseStart[1] - y) * kTwoPi), a2 = float((m_mouseStart[0] - x) * kTwoPi);
            m_mouseStart[0] = x, m_mouseStart[1] = y;
            CameraAxes camera;
            if (!GetCamera(camera))
                return;
            // Storing before each of the two turns resets the running angle and takes the current
            // orientation as the new base. Without the second store, the turn about the up axis
            // would be computed from the old base and would replace the first turn.
            StoreOrientations();
            RotateBy(a1, camera.right);
            StoreOrientations();
            RotateBy(a2, camera.up);
        } else {
            GizmoVec origin, direction, t;
            if (!GizmoPickRay(origin, direction) ||
                !IntersectLine(GizmoRayPlane(direction, m_tangent, origin), m_grabPoint, m_tangent, t))
                return;
            const GizmoVec screen = ProjectToScreen(t);
            // Pointer travel is measured on the plane one unit ahead of the camera, where a length
            // of 1 is a full turn and 0.25 is 90 degrees.
            float increment = float(kTwoPi) * Length(screen - m_prevScreenPoint);
            const GizmoVec before = m_prevTangentPoint - m_grabPoint - m_tangentOffset;
            const GizmoVec now = t - m_grabPoint - m_tangentOffset;
            // The length has no sign, so two tests supply it: this one flips it when the pointer
            // comes back towards the start, the next when it is on the negative side of the
            // tangent. Going from -1 to -2 along the tangent flips once, a negative turn; from -2
            // to -1 flips twice, a positive one.
            if (Dot(before, before) > Dot(now, now))
                increment = -increment;
            const GizmoVec off = Normalize(now) - m_tangent;
            if (Dot(off, off) >= 0.0001f)
                increment = -increment;
            m_prevScreenPoint = screen;
            m_prevTangentPoint = t;
            if (m_grabbed[kScreenRing]) {
                CameraAxes camera;
                if (GetCamera(camera))
                    RotateBy(increment, centre - camera.eye);
            } else {
                for (int i = 0; i < 3; ++i)
                    if (m_grabbed[kRingX + i])
                        RotateBy(increment, m_startAxes[i]);
            }
        }
        // Lets the rings follow the object's own axes while it turns; the drag itself keeps using
        // m_startAxes.
        if (m_local)
            Build(true);
    }

    // Leaves op untouched when nothing was grabbed. A single object is snapped on release unless
    // Shift is held.
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        if (!IsGrabbed())
            return;
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        if (!KSL::Terminal::GetKeyState(kShift) && selection.size() == 1)
            SnapObject(selection.front());
        GizmoEndDrag();
        ReleaseGrabs(m_grabbed);
        op = CreateGizmoRotateObjectsEditOp(selection, m_undoPositions, m_undoAxes, m_undoAngles);
    }

    void DrawFrame(IEditorCanvas* canvas) override
    {
        FollowSelection();
        if (!canvas)
            return;
        DrawHeldPrefab(*canvas);
        Draw(*canvas, RenderUnits(m_position));
        DrawSnapPreview(*canvas, m_selection);
    }

    bool IsGrabbed() const override { return AnyGrabbed(m_grabbed); }

    // The index is not checked and must be 0, 1 or 2.
    KSL::Point GetAxis(int index) const override { return WorldUnits(m_axes[index]); }

    // Index 0 gives the camera's right axis and any other index its up axis; without a camera it
    // returns false and axis is not set.
    bool GetScreenAxis(int index, KSL::Point& axis) override
    {
        CameraAxes camera;
        if (!GetCamera(camera))
            return false;
        axis = WorldUnits(index == 0 ? camera.right : camera.up);
        return true;
    }

    bool GetRayToCentre(KSL::Point& ray) override
    {
        CameraAxes camera;
        if (!GetCamera(camera))
            return false;
        ray = WorldUnits(RenderUnits(m_position) - camera.eye);
        return true;
    }

    // The 0.1 taken off in world directions is rounded away again by the snap as long as it is
    // less than half a step. With 8 directions, 0.785 - 0.1 = 0.685 leaves a remainder above 0.393
    // and snaps up to one step, 45 degrees. RotateBy reads the Ctrl key here too, so a held Ctrl
    // makes a scripted turn orbit the centre.
    EditOpPtr RotateByScript(const KSL::Point& axis, int32_t degrees) override
    {
        FollowSelection();
        StoreStart();
        // In world directions a script's turn is one step, backwards for an angle of 0.
        const float increment = m_worldDirections ? float((degrees > 0 ? 1 : -1) * kTwoPi / WorldDirections()) - 0.1f
                                                  : float(degrees) * kDegree;
        StoreOrientations();
        RotateBy(increment, RenderUnits(axis));
        return CreateGizmoRotateObjectsEditOp(m_selection, m_undoPositions, m_undoAxes, m_undoAngles);
    }

    bool IsLocal() const override { return m_local; }
    void ToggleLocal() override
    {
        if (m_local)
            Build(false);
        else if (FilterSelection().size() == 1)
            Build(true);
    }

    bool IsWorldDirections() const override { return m_worldDirections; }
    // Switching on aligns the selection at once: tilted objects are set upright with angle 0, the
    // others go to the nearest direction. Later drags snap the amount turned and not the resulting
    // angle, so objects stay aligned only because they start that way.
    void ToggleWorldDirections() override
    {
        m_worldDirections = !m_worldDirections;
        if (!m_worldDirections)
            return;
        KGE::RealmBatch batch;
        for (KGE::GameObject* object : FilterSelection()) {
            const int32_t time = object->GetTime();
            RepositionObject(object, [&] {
                if (object->axis[0] != 0 || object->axis[1] != 0) {
                    object->SetAxis(0, 0, 4096, time, 0);
                    object->SetAngle(0, time, 0);
                }
                // Object angles are in minutes, 60 to a degree, and the odd minutes are dropped:
                // 3010 gives 50 degrees, which snaps to 45 with 8 directions.
                const float radians = float(object->angle / 60) * kDegree;
                const float snapped = SnapToWorldDirection(radians);
                if (snapped != radians)
                    object->SetAngle(int32_t(snapped / kDegree) * 60, time, 0);
            });
        }
    }

    // Ctrl makes RotateBy orbit the objects around the centre. Storing positions when it goes down
    // sets m_posAngle back to 0; otherwise the objects would jump by the whole angle turned before
    // the key was pressed.
    void OnKeyDown() override
    {
        if (KSL::Terminal::GetKeyState(kCtrl))
            StorePositions();
    }

private:
    static double WorldDirections() { return std::max(1, g_WorldDirections.GetValue()); }

    static void MousePos(float& x, float& y)
    {
        x = y = 0.0f;
        if (IEditorHost* host = GetEditorHost())
            host->GetMousePosNorm(x, y);
    }

    void UpdateCentre()
    {
        m_selection = FilterSelection();
        m_position = GizmoCentre(m_selection);
    }

    // Passes the current m_local back to Build, so local mode ends as soon as the selection is no
    // longer exactly one object, and does not return by itself.
    void FollowSelection()
    {
        m_selection = FilterSelection();
        FollowObjects(m_selection);
        Build(m_local);
    }

    // The only place that sets m_local: a request for local mode is granted only for a single
    // selected object, and otherwise the world axes are used.
    void Build(bool localRequested)
    {
        const std::vector<KGE::GameObject*> selection = FilterSelection();
        m_local = localRequested && selection.size() == 1;
        if (m_local)
            GizmoObjectAxes(selection.front(), m_axes);
        else
            GizmoWorldAxes(m_axes);
        const float s = m_gizmoScale;
        for (int i = 0; i < 3; ++i) {
            GizmoBuildTube({}, g_AxisRadius, g_AxisRadius, m_axes[i] * (g_AxisLength * s), g_AxisSlices,
                           m_axisLines[i]);
            GizmoBuildTorus(m_axes[i] * s, s * g_TorusRadius1, s * g_TorusRadius2, {}, g_TorusSlices, g_TorusRings,
                            m_rings[i]);
        }
        // Slightly smaller than the inner edge of the rings, so the sphere does not cut into their
        // tubes.
        GizmoBuildSphere((g_TorusRadius1 - g_TorusRadius2 - 0.001f) * s, {}, g_SphereSlices, g_SphereRings, m_sphere);
    }

    // Depends on the line from the camera to the centre, so it is rebuilt for each click that
    // tests it and each frame that draws it. Without a camera the mesh is emptied, and PickRing
    // then reports a miss.
    void BuildScreenRing(const GizmoVec& centre)
    {
        CameraAxes camera;
        if (!GetCamera(camera)) {
            m_screenRing.clear();
            return;
        }
        const float s = m_gizmoScale;
        GizmoBuildTorus(centre - camera.eye, s * g_BigTorusRadius, s * g_BigTorusRadius2, {}, g_BigTorusSlices,
                        g_BigTorusRings, m_screenRing);
    }

    static GizmoVec PickRing(const GizmoPartList& ring, const GizmoVec& origin, const GizmoVec& direction,
                             const GizmoVec& centre)
    {
        GizmoVec hit;
        // Tries the exact strips of the whole ring before the enlarged ones, so a near miss on one
        // strip cannot win over a true hit on another. The first strip hit is returned, not the
        // nearest.
        for (bool enlarge : {false, true})
            for (const GizmoVertexList& strip : ring)
                if (GizmoHitStrip(origin, direction, centre, strip, enlarge, &hit))
                    return hit;
        return kMissed;
    }

    // Where the line from the camera to the point crosses the plane one unit ahead of the camera.
    static GizmoVec ProjectToScreen(const GizmoVec& point)
    {
        CameraAxes camera;
        if (!GetCamera(camera))
            return point;
        const GizmoVec toPoint = point - camera.eye;
        const float along = Dot(camera.look, toPoint);
        // Dividing by the depth makes travel independent of distance: a point 10 ahead and 2 to
        // the side lands 0.2 to the side. A point level with the camera has no such projection and
        // is returned as it is.
        return std::abs(along) < 1e-12f ? point : camera.eye + toPoint * (1.0f / along);
    }

    // Sets up the line along which a ring drag is measured: the click is carried onto the ring's
    // plane, pushed out to the given radius, and the tangent there is perpendicular to both the
    // axis and the spoke from the centre.
    void BuildTangent(const GizmoVec& centre, const GizmoVec& origin, const GizmoVec& direction, float radius,
                      const GizmoVec& axis)
    {
        GizmoVec g = centre;
        IntersectLine({axis, -Dot(axis, centre)}, origin, direction, g);
        m_grabPoint = centre + Normalize(g - centre) * radius;
        m_tangent = Normalize(Cross(axis, m_grabPoint - centre));
        GizmoVec q = m_grabPoint;
        IntersectLine(GizmoRayPlane(direction, m_tangent, origin), m_grabPoint, m_tangent, q);
        // The pointer rarely meets the tangent exactly at the grab point; OnMouseMove subtracts
        // this offset so that travel counts from zero.
        m_tangentOffset = q - m_grabPoint;
        m_prevTangentPoint = q;
        m_prevScreenPoint = ProjectToScreen(q);
        const float length = g_TangentLength, coneHeight = g_TangentConusHeight;
        GizmoBuildTube(m_tangent * -length, g_TangentRadius, g_TangentRadius, m_tangent * length, g_TangentSlices,
                       m_tangentShaft);
        GizmoBuildCone(m_tangent * length, g_TangentConusRadius, m_tangent * (length + coneHeight), g_TangentSlices,
                       m_tangentCones[0]);
        GizmoBuildCone(m_tangent * -length, g_TangentConusRadius, m_tangent * -(length + coneHeight), g_TangentSlices,
                       m_tangentCones[1]);
    }

    // Makes the current orientations the base for the next turns and clears the running angle.
    // Angles are kept in whole degrees, the prefab's in radians.
    void StoreOrientations()
    {
        m_orientAngle = 0;
        m_storedAxes.clear();
        m_storedAngles.clear();
        for (KGE::GameObject* object : m_selection) {
            m_storedAxes.push_back(object->GetVisualAxis());
            m_storedAngles.push_back(object->GetVisualAngle() / 60);
        }
        if (Prefab* prefab = HeldPrefab())
            m_prefabAngle = prefab->GetAngle() * kDegree;
    }

    // Separate from StoreOrientations because the Ctrl key renews the positions in mid-drag
    // without touching the orientations.
    void StorePositions()
    {
        m_posAngle = 0;
        m_storedPositions.clear();
        for (KGE::GameObject* object : m_selection)
            m_storedPositions.push_back(object->pos);
        m_heightsResolved = false;
    }

    // The undo copies are taken before ResolveHeights can fill in heights, so objects lying on the
    // ground keep their no-height mark in them.
    void StoreStart()
    {
        StoreOrientations();
        StorePositions();
        m_undoPositions = m_storedPositions;
        m_undoAxes = m_storedAxes;
        m_undoAngles = m_storedAngles;
    }

    // Orbiting needs real heights, so the no-height mark is replaced by the terrain height in the
    // stored positions, once per store. The centre is then computed again, which also refreshes
    // m_selection.
    void ResolveHeights()
    {
        if (m_heightsResolved)
            return;
        m_heightsResolved = true;
        if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
            for (KSL::Point& p : m_storedPositions)
                if (!p.HasHeight())
                    p.z = realm->GetTerrainHeight(p);
        UpdateCentre();
    }

    // Adds the increment to the totals and turns the objects from their stored state by the total,
    // so rounding does not pile up: three moves of 0.4 degrees make 1.2, applied as 1 degree.
    // Grouped objects also circle their group's centre, and with Ctrl the objects circle
    // m_position.
    void RotateBy(float increment, const GizmoVec& axis)
    {
        m_orientAngle += increment;
        m_prefabAngle += increment;
        m_posAngle += increment;
        const float orient = m_worldDirections ? SnapToWorldDirection(m_orientAngle) : m_orientAngle;
        const float pos = m_worldDirections ? SnapToWorldDirection(m_posAngle) : m_posAngle;
        const float prefabAngle = m_worldDirections ? SnapToWorldDirection(m_prefabAngle) : m_prefabAngle;
        m_axisInt = WorldUnits(axis);
        const int32_t orientDeg = int32_t(orient / kDegree), posDeg = int32_t(pos / kDegree);

        std::map<KGE::GameObject*, size_t> index;
        bool anyGrouped = false;
        // Stops at the shortest list because m_selection is refreshed with every frame, while the
        // stored lists date from the last store.
        for (size_t i = 0; i < m_selection.size() && i < m_storedAxes.size() && i < m_storedPositions.size(); ++i) {
            index[m_selection[i]] = i;
            anyGrouped |= KGE::GameObject::IsGrouped(m_selection[i]);
        }
        const bool orbit = KSL::Terminal::GetKeyState(kCtrl);
        if (orbit || anyGrouped)
            ResolveHeights();

        KGE::RealmBatch batch;
        std::set<KGE::GameObject*> processed;
        std::vector<KGE::GameObject*> reported;
        std::vector<KSL::Point> oldAxes, newAxes;
        std::vector<int32_t> oldAngles, newAngles;
        // Reads the axis and angle before turning, so scripts are told the change made by this
        // step and not by the whole drag. When both orbits run, each starts from the stored
        // position, so the one around m_position stands.
        const auto turn = [&](KGE::GameObject* object, size_t i, const KSL::Point* groupCentre) {
            const KSL::Point oldAxis = object->GetVisualAxis();
            const int32_t oldAngle = object->GetVisualAngleDeg();
            TurnObject(object, i, orientDeg);
            if (groupCentre)
                OrbitObject(object, i, orientDeg, *groupCentre);
            if (orbit)
                OrbitObject(object, i, posDeg, m_position);
            if (ReportsToScripts(object)) {
                reported.push_back(object);
                oldAxes.push_back(oldAxis);
                oldAngles.push_back(oldAngle);
                newAxes.push_back(object->GetVisualAxis());
                newAngles.push_back(object->GetVisualAngleDeg());
            }
        };
        for (KGE::GameObject* object : m_selection) {
            // Skips members already turned with their group, and objects that have no stored
            // state.
            if (processed.count(object) || !index.count(object))
                continue;
            processed.insert(object);
            if (!KGE::GameObject::IsGrouped(object)) {
                turn(object, index[object], nullptr);
                continue;
            }
            // Members outside the filtered selection have no stored state and stay as they are.
            std::vector<KGE::GameObject*> members;
            KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
            while (ring && ring->Next())
                if (KGE::GameObject* member = ring->Get(); member && index.count(member))
                    members.push_back(member);
            KSL::Point centre(0, 0, 0);
            // Summed in 64 bits, since several 32-bit coordinates could overflow together. The
            // mean is cut to an integer: 100, 200 and 301 give 200. One member without height
            // leaves the centre without height.
            int64_t x = 0, y = 0, z = 0;
            bool noHeight = false;
            for (KGE::GameObject* member : members) {
                const KSL::Point& p = m_storedPositions[index[member]];
                x += p.x, y += p.y;
                noHeight |= !p.HasHeight();
                z += p.HasHeight() ? p.z : 0;
            }
            if (!members.empty()) {
                const int64_t n = int64_t(members.size());
                centre = KSL::Point(int32_t(x / n), int32_t(y / n), noHeight ? KSL::Point::NoHeight : int32_t(z / n));
            }
            for (KGE::GameObject* member : members) {
                processed.insert(member);
                turn(member, index[member], &centre);
            }
        }
        if (Prefab* prefab = HeldPrefab()) {
            // The prefab has a single angle, so it turns only when the axis is parallel to
            // m_axes[2]. The squared cosine has to be within 0.0001 of 1, which an axis pointing
            // the opposite way also meets; the length test avoids dividing by zero.
            const float parallel = Dot(axis, m_axes[2]);
            const float lengths = Dot(axis, axis) * Dot(m_axes[2], m_axes[2]);
            if (lengths > 0 && std::abs(parallel * parallel / lengths - 1.0f) < 0.0001f)
                prefab->SetAngle(prefabAngle * 57.29578f);
        }
        if (!reported.empty())
            CallObjectsRotateCallback("rotate", reported, oldAxes, oldAngles, newAxes, newAngles);
    }

    void TurnObject(KGE::GameObject* object, size_t i, int32_t degrees)
    {
        KSL::Point axis;
        int32_t minutes = 0;
        // Combines the stored orientation with the turn, both in minutes. The result is then cut
        // to whole degrees: 2730 minutes is 45.5 degrees and is set as 2700.
        KSL::CombineAxisAngle(m_storedAxes[i], m_axisInt, axis, minutes, m_storedAngles[i] * 60, degrees * 60);
        const int32_t time = object->GetTime();
        RepositionObject(object, [&] {
            object->SetAxis(axis.x, axis.y, axis.z, time, 0);
            object->SetAngle(int32_t(float(minutes) * 0.016666668f) * 60, time, 0);
        });
    }

    void OrbitObject(KGE::GameObject* object, size_t i, int32_t degrees, const KSL::Point& centre)
    {
        const KSL::Point offset = m_storedPositions[i] - centre;
        KSL::Point turned;
        KSL::RotateAroundAxis(m_axisInt, KSL::SinDegF(degrees), KSL::CosDegF(degrees), turned, offset);
        KSL::Point moved = turned + centre;
        // An object that lies on the ground stays on it, whatever height the rotation gave.
        if (!object->pos.HasHeight())
            moved.z = KSL::Point::NoHeight;
        RepositionObject(object, [&] { object->SetPos(moved, object->GetTime(), 0); });
    }

    void Draw(IEditorCanvas& canvas, const GizmoVec& centre)
    {
        canvas.ResetState();
        canvas.SetDepthWrite(true);
        const uint32_t colours[3] = {uint32_t(g_XAxisColor.GetValue()), uint32_t(g_YAxisColor.GetValue()),
                                     uint32_t(g_ZAxisColor.GetValue())};
        const uint32_t selected[3] = {uint32_t(g_XAxisColorSelected.GetValue()),
                                      uint32_t(g_YAxisColorSelected.GetValue()),
                                      uint32_t(g_ZAxisColorSelected.GetValue())};
        for (int i = 0; i < 3; ++i)
            GizmoDrawStrip(canvas, centre, m_axisLines[i], m_grabbed[kRingX + i] ? selected[i] : colours[i]);
        // A held prefab turns only about m_axes[2], so the other rings, the screen ring and the
        // tangent are left out.
        if (HeldPrefab()) {
            GizmoDrawPartList(canvas, centre, m_rings[2], m_grabbed[kRingZ] ? selected[2] : colours[2]);
            canvas.ResetState();
            return;
        }
        for (int i = 0; i < 3; ++i)
            GizmoDrawPartList(canvas, centre, m_rings[i], m_grabbed[kRingX + i] ? selected[i] : colours[i]);
        BuildScreenRing(centre);
        GizmoDrawPartList(
            canvas, centre, m_screenRing,
            uint32_t(m_grabbed[kScreenRing] ? g_BigTorusColorSelected.GetValue() : g_BigTorusColor.GetValue()));
        if (m_grabbed[kRingX] || m_grabbed[kRingY] || m_grabbed[kRingZ] || m_grabbed[kScreenRing]) {
            const float reach =
                m_grabbed[kScreenRing] ? g_BigTorusRadius + g_BigTorusRadius2 : g_TorusRadius2 + g_TorusRadius1;
            // Ring radius plus tube radius puts the tangent arrow on the outer edge of the grabbed
            // ring instead of inside its tube.
            const GizmoVec at = centre + Normalize(m_grabPoint - centre) * reach;
            const uint32_t colour = uint32_t(g_TangentColor.GetValue());
            GizmoDrawFan(canvas, at, m_tangentCones[0], colour);
            GizmoDrawFan(canvas, at, m_tangentCones[1], colour);
            GizmoDrawStrip(canvas, at, m_tangentShaft, colour);
        }
        if (m_grabbed[kSphere])
            GizmoDrawPartList(canvas, centre, m_sphere, uint32_t(g_SphereColor.GetValue()) + 0xFF000000u);
        canvas.ResetState();
    }

    std::vector<KGE::GameObject*> m_selection;
    // The stored lists run parallel to m_selection as it was when they were filled. The undo lists
    // change only in StoreStart, while the stored ones are renewed during a drag.
    std::vector<KSL::Point> m_undoAxes, m_undoPositions, m_storedAxes, m_storedPositions;
    std::vector<int32_t> m_undoAngles, m_storedAngles;
    bool m_local = false;
    bool m_worldDirections = false;
    KSL::Point m_axisInt;
    GizmoVec m_axes[3], m_startAxes[3];
    GizmoVertexList m_axisLines[3];
    GizmoPartList m_rings[3], m_sphere, m_screenRing;
    GizmoVertexList m_tangentShaft, m_tangentCones[2];
    GizmoVec m_grabPoint, m_tangent, m_prevScreenPoint, m_prevTangentPoint, m_tangentOffset;
    // The mouse position at the last move of a sphere drag, not just at the press.
    float m_mouseStart[2] = {};
    bool m_grabbed[kGrabs] = {};
    // Running totals in radians: the first since StoreOrientations, the second since
    // StorePositions, while the third starts from the prefab's own angle.
    float m_orientAngle = 0, m_posAngle = 0, m_prefabAngle = 0;
    bool m_heightsResolved = false;
};

} // namespace

float SnapToWorldDirection(float radians)
{
    const double full = kTwoPi;
    const double a = std::fmod(std::fmod(double(radians), full) + full, full);
    const double step = full / std::max(1, g_WorldDirections.GetValue());
    const double n = std::floor(a / step);
    return float(std::fmod(a, step) > step / 2 ? (n + 1) * step : n * step);
}

// A failed allocation gives an empty pointer instead of an exception, so callers have to check the
// result.
KSL::RCPtr<GizmoRotateBrush> CreateGizmoRotateBrush()
{
    return KSL::RCPtr<GizmoRotateBrush>(new (std::nothrow) GizmoRotateBrushImpl);
}

} // namespace EDIT
