/*
 * Copies the terrain's grids so that a stroke can be computed from them and undone to them. Copies
 * are taken when a terrain is attached and again whenever a derived brush asks; both that and
 * building the operation need an attached terrain.
 */
#include "EDIT/terrain/edHeightStrokeBrush.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geTerrain.h"

namespace EDIT {

void HeightStrokeBrush::Begin(KGE::Terrain* terrain)
{
    Reset();
    m_terrain = terrain;
    if (terrain)
        TakeSnapshots();
}

void HeightStrokeBrush::Reset()
{
    m_terrain = nullptr;
    m_heights = {};
    m_visible = {};
    m_water = {};
    m_weights = {};
}

void HeightStrokeBrush::TakeSnapshots()
{
    const size_t points = m_terrain->HeightCount();
    m_heights.assign(m_terrain->Heights(), m_terrain->Heights() + points);
    m_visible.assign(m_terrain->VisibleHeights(), m_terrain->VisibleHeights() + points);
    m_water.assign(m_terrain->Water(), m_terrain->Water() + m_terrain->WaterCount());
    m_weights.assign(points, 0.0f);
    Editor* editor = CurrentEditor();
    // Read here only, so size and strength stay fixed until the next snapshot; without an editor
    // all three are zero.
    m_outer = editor ? editor->State().Size : 0;
    m_inner = editor ? editor->State().HalfSize : 0;
    m_strength = editor ? editor->State().BrushStrength : 0;
}

EditOpPtr HeightStrokeBrush::StrokeOp() const
{
    return CreateHeightEditOp(m_heights.data(), m_visible.data(), m_water.data(), *m_terrain, m_changed);
}

} // namespace EDIT
