#pragma once
// The grid of terrain patches with the render objects registered in its cells. Stands in until
// terrain rendering is built: no patch is visible, every point counts as inside the grid and no
// render object is kept in a cell.
#include "KSL/math/crPoint.h"

namespace KR {

struct FrameData;
class IRenderObj;

namespace TerrainPatchGrid {

// Fills the view's list of visible patches from its camera (builder).
void CollectVisible(FrameData* view);
// Tells every registered object that it left the grid and empties the cells.
void DetachAll();
// Whether a world point falls on the grid's tiles.
bool ContainsPoint(const KSL::Point& point);
// Registers a render object in the cell at its position, and takes it out again.
void AddObject(IRenderObj* object, const KSL::Point& position);
void RemoveObject(IRenderObj* object);

} // namespace TerrainPatchGrid

} // namespace KR
