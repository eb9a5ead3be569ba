#pragma once
// What the brushes that reshape the ground share: the height, visible height and water grids as
// the stroke found them, a weight per height point that the stroke gathers, the brush's reach and
// strength, and the rectangle the stroke changed, which undo puts back from the kept grids.
#include "EDIT/core/edEditBrush.h"
#include "EDIT/undo/edEditOp.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace KGE {
class Terrain;
}

namespace EDIT {

class HeightStrokeBrush : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override;
    void Reset() override;

protected:
    // The grids as they are now with no weight gathered, and the editor's brush size, half size
    // and strength.
    void TakeSnapshots();
    // The stroke's undoable change of its rectangle.
    EditOpPtr StrokeOp() const;

    KGE::Terrain* m_terrain = nullptr;
    std::vector<uint16_t> m_heights, m_visible, m_water;
    std::vector<float> m_weights;
    int32_t m_inner = 0, m_outer = 0, m_strength = 0;
    KSL::Box m_changed;
};

} // namespace EDIT
