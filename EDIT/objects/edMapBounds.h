#pragma once
// Keeps objects the editor moves inside the map: 1000 world units plus the reach of whatever hangs
// on them away from every edge, unless their class lives outside the map.
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace KGE {
class GameObject;
}

namespace EDIT {

// The farthest its attached objects (and theirs) reach from the object, scaled with it. Takes the
// map lock.
int32_t GetAttachReach(KGE::GameObject* object);
// The position with x and y kept inside the map's margin for the object; z is never changed.
KSL::Point ClampToMapBounds(KGE::GameObject* object, const KSL::Point& position);
// `position` moved by `offset` (of any size) and kept inside the map's margin for the object. A
// height of its own stays within the ground's range of heights widened by that range above and
// below; either point without a height gives none.
KSL::Point OffsetWithinMapBounds(KGE::GameObject* object, const KSL::Point& position, const KSL::Point& offset);

} // namespace EDIT
