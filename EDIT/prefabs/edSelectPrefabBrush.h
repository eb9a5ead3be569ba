#pragma once
// The brush that drags a rectangle over the terrain; the scripts read the ground inside it, grown to
// whole cells, as prefab grids.
#include "EDIT/core/edEditBrush.h"
#include "EDIT/prefabs/edPrefab.h"

namespace EDIT {

struct GroundCanvas;

EditBrushPtr CreateSelectPrefabBrush();

// Each acts on a prefab selection brush and does nothing (or answers false) for any other brush.
bool IsPrefabSelectionEmpty(IEditBrush* brush);
// The rectangle between a and b, clipped to the map and grown to whole cells for the capture.
void SetPrefabSelection(IEditBrush* brush, const KSL::Point& a, const KSL::Point& b);
// The grids of the selected cells; false for an empty selection.
bool GetPrefabSelectionGrids(IEditBrush* brush, Prefab::Grids& out);
// The cell lines of the selection (under 100 cells a side) and its outline.
void DrawPrefabSelection(IEditBrush* brush, const GroundCanvas& g);

} // namespace EDIT
