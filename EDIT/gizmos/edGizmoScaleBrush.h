#pragma once
// The scale gizmo: a pyramid at the centre of the selection. Dragging a grabbed face up enlarges the
// selected objects (or the held prefab) and down shrinks them, relative to their scale at the press.
#include "EDIT/gizmos/edGizmoBrush.h"

namespace EDIT {

class GizmoScaleBrush : public IGizmoBrush {
public:
    // The selection scaled by the percent (100 steps each object one percent down); what undoes it.
    virtual EditOpPtr ScaleObjectsBy(int32_t percent) = 0;
};

KSL::RCPtr<GizmoScaleBrush> CreateGizmoScaleBrush();

} // namespace EDIT
