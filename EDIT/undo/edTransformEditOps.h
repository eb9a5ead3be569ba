#pragma once
// Undoable changes of the selection and of the placement of objects: move, turn about an axis,
// turn about the vertical, and scale. Each operation keeps the objects it was made for (by handle,
// never by position in the current selection), so a later change of the selection cannot make an
// undo move other objects. After-values are read from the objects when the operation is made.
#include "EDIT/undo/edEditOp.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

// `established` is the selection the change made, `replaced` the one before it; undo puts the
// replaced selection back.
EditOpPtr CreateChangeSelectionEditOp(const std::vector<KGE::GameObject*>& established,
                                      const std::vector<KGE::GameObject*>& replaced);
// One value per object, in the order of the list.
EditOpPtr CreateGizmoMoveObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                       const std::vector<KSL::Point>& positionsBefore);
EditOpPtr CreateGizmoRotateObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                         const std::vector<KSL::Point>& positionsBefore,
                                         const std::vector<KSL::Point>& axesBefore,
                                         const std::vector<int32_t>& anglesBefore);
// Angles in whole degrees.
EditOpPtr CreateRotateObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                    const std::vector<int32_t>& anglesBefore);
// Scales in percent.
EditOpPtr CreateScaleObjectsEditOp(const std::vector<KGE::GameObject*>& objects,
                                   const std::vector<int32_t>& scalesBefore);

} // namespace EDIT
