#pragma once
// The rotate gizmo: rings about the three axes, a larger ring about the view direction and a sphere
// inside them. A ring dragged along its tangent turns the selected objects (and the held prefab)
// about its axis; the sphere turns them about the screen's axes; with Ctrl the objects also orbit
// the gizmo's centre, and grouped objects turn together about their group's centre. In
// world-directions mode only the vertical ring turns, in steps of 360 / const.WorldDirections
// degrees.
#include "EDIT/gizmos/edGizmoBrush.h"
#include "KSL/math/crPoint.h"

namespace EDIT {

class GizmoRotateBrush : public IGizmoBrush {
public:
    // A ring's axis (0 x, 1 y, 2 z) in world units.
    virtual KSL::Point GetAxis(int index) const = 0;
    // The screen's right (0) and up (1) half-extents at the near distance, in world units.
    virtual bool GetScreenAxis(int index, KSL::Point& axis) = 0;
    // From the camera to the gizmo's centre, in world units.
    virtual bool GetRayToCentre(KSL::Point& ray) = 0;
    // The selection turned about the axis (world units) by the angle in degrees; what undoes it.
    virtual EditOpPtr RotateByScript(const KSL::Point& axis, int32_t degrees) = 0;
    virtual bool IsLocal() const = 0;
    virtual void ToggleLocal() = 0;
    virtual bool IsWorldDirections() const = 0;
    // Switched on, tilted objects stand upright and every angle lands on a world direction.
    virtual void ToggleWorldDirections() = 0;
    // A key went down: with Ctrl held, the orbits start again from where the objects stand.
    virtual void OnKeyDown() = 0;
};

KSL::RCPtr<GizmoRotateBrush> CreateGizmoRotateBrush();

// The angle (radians) put on the nearest step of 2 pi / const.WorldDirections, in 0 .. 2 pi.
float SnapToWorldDirection(float radians);

} // namespace EDIT
