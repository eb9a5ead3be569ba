#pragma once
// The renderer's side of a realm's road system, over the game's (KGE::IRoadSystem): the drawing of a
// road object, the reserved block of its segment and the cells of its strip. The road system of
// this library implements both; a game render object reaches it through this interface.
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/math/crSpline.h"

#include <cstdint>
#include <vector>

namespace KR {

class RoadRenderObj;

class IRoadSystem : public KGE::IRoadSystem {
public:
    // The drawing of a placed road: a render object for its segment, or null (no road drawing, no
    // buffer left, or an object that is no road).
    virtual RoadRenderObj* CreateRenderObj(KGE::GameObject* object) = 0;
    // The segment's reserved block of four values (0 when made); null for an object that is no road.
    virtual int32_t* GetSegmentExtra(KGE::GameObject* object) = 0;
    // The 200-unit cells of the strip along a live segment's spline; false for other segments.
    virtual bool GetRoadFootprint(int32_t segment, std::vector<KSL::RoadCell>& out) const = 0;
};

} // namespace KR
