#pragma once
// What every editing tool does with a stroke of the left mouse button on the terrain. Cursor points
// carry no height (z = KSL::Point::NoHeight).
#include "EDIT/undo/edEditOp.h"
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace KGE {
class Terrain;
}

namespace EDIT {

class IEditBrush : public virtual KSL::IRefCounted {
public:
    // Attaches to the realm's terrain, replacing whatever the brush held of an earlier one.
    virtual void Begin(KGE::Terrain* terrain) = 0;
    // Drops what the brush holds of the realm.
    virtual void Reset() = 0;
    virtual void OnMouseDown(const KSL::Point& cursor) = 0;
    virtual void OnMouseMove(const KSL::Point& cursor) = 0;
    // Ends the stroke; `op` receives what undoes and redoes it, or null.
    virtual void OnMouseUp(const KSL::Point& cursor, EditOpPtr& op) = 0;
    // True when the brush used the wheel.
    virtual bool OnWheel(int32_t) { return false; }
    // The brush's apply step, run by its own stroke (the editor never calls it).
    virtual void Update() {}
};

using EditBrushPtr = KSL::RCPtr<IEditBrush>;

} // namespace EDIT
