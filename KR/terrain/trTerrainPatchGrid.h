#pragma once
// The grid of terrain patches with the render objects registered in its cells. Stands in until
// terrain rendering is built: no patch is visible and no object is registered.
namespace KR {

struct FrameData;

namespace TerrainPatchGrid {

// Fills the view's list of visible patches from its camera (builder).
void CollectVisible(FrameData* view);
// Tells every registered object that it left the grid and empties the cells.
void DetachAll();

} // namespace TerrainPatchGrid

} // namespace KR
