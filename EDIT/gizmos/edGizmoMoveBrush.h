#pragma once
// The move gizmo: three arrows and three plane squares at the centre of the selection. Grabbing an
// arrow drags the selected objects (or the held prefab) along its axis, grabbing a square drags them
// in its plane; the axes are the world's, or the single selected object's own in local mode.
#include "EDIT/gizmos/edGizmoBrush.h"
#include "KSL/math/crPoint.h"

namespace EDIT {

class GizmoMoveBrush : public IGizmoBrush {
public:
    // An arrow's direction (0 x, 1 y, 2 z) in world units, times const.PlaneLineHeight.
    virtual KSL::Point GetAxis(int index) const = 0;
    // The selection moved by the offset, or set on the ground; what undoes it.
    virtual EditOpPtr MoveObjectsBy(const KSL::Point& offset) = 0;
    virtual EditOpPtr SetObjectsOnTerrain() = 0;
    virtual bool IsLocal() const = 0;
    // Local mode goes off, or on while exactly one object is selected.
    virtual void ToggleLocal() = 0;
};

KSL::RCPtr<GizmoMoveBrush> CreateGizmoMoveBrush();

} // namespace EDIT
