#pragma once
// Draws the grass of the visible terrain. Stands in until terrain rendering is built: no grass
// cell exists, so there is nothing to rebuild or release.
namespace KR::GrassRenderer {

// Builder: rebuilds the cells whose grass records changed.
void ApplyChangedCells();
// Render thread, once per drawn frame (not while paused).
void UpdatePerFrame();

} // namespace KR::GrassRenderer
