/*
 * Selects a rectangle of terrain by dragging and captures it as prefab grids. Begin supplies the
 * terrain, a mouse press clears the selection and fixes one corner, and each move rebuilds the
 * rectangle between that corner and the cursor. The dragged rectangle decides whether anything is
 * selected, while a copy widened to whole cells is what gets captured. The free functions accept
 * any brush and have an effect on this kind alone.
 */
#include "EDIT/prefabs/edSelectPrefabBrush.h"

#include "EDIT/core/edBrushCursors.h"
#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace EDIT {

namespace {

constexpr int32_t kCell = KGE::Terrain::kHeightCell;

// Both corners are equal, which is what IsSelectionEmpty tests for.
KSL::Box NoBox()
{
    return KSL::Box({0, 0, KSL::Point::NoHeight}, {0, 0, KSL::Point::NoHeight});
}

class SelectPrefabBrush final : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        m_terrain = terrain;
        m_selection = m_snapped = NoBox();
    }
    void Reset() override {}
    void OnMouseDown(const KSL::Point& p) override
    {
        m_selection = m_snapped = NoBox();
        m_start = p;
    }
    void OnMouseMove(const KSL::Point& p) override { SetSelection(p, m_start); }
    // Selecting changes no terrain, so there is no edit to undo; the selection itself stays.
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override { op.Reset(); }

    bool IsSelectionEmpty() const { return m_selection.min == m_selection.max; }

    void SetSelection(const KSL::Point& a, const KSL::Point& b)
    {
        // A point without a position, or a missing terrain, leaves the previous selection
        // standing.
        if (!m_terrain || a.x == KSL::Point::NoHeight || b.x == KSL::Point::NoHeight)
            return;
        m_selection = KSL::Box({std::min(a.x, b.x), std::min(a.y, b.y), KSL::Point::NoHeight},
                               {std::max(a.x, b.x), std::max(a.y, b.y), KSL::Point::NoHeight});
        m_selection.Intersect(KSL::Box({0, 0, KSL::Point::NoHeight},
                                       {m_terrain->Width() - 1, m_terrain->Height() - 1, KSL::Point::NoHeight}));
        // Rounds outwards to 200-unit cells: a drag from x 250 to 610 gives floor(1.25) = 1 and
        // ceil(3.05) = 4, so 200 to 800. This follows the clamping, so the snapped edge may pass
        // the clamped one, as 999 becomes 1000.
        const auto down = [](int32_t v) { return int32_t(std::floor(v * 0.005)) * kCell; };
        const auto up = [](int32_t v) { return int32_t(std::ceil(v * 0.005)) * kCell; };
        m_snapped = KSL::Box({down(m_selection.min.x), down(m_selection.min.y), KSL::Point::NoHeight},
                             {up(m_selection.max.x), up(m_selection.max.y), KSL::Point::NoHeight});
    }

    bool GetGrids(Prefab::Grids& out) const
    {
        return m_terrain && !IsSelectionEmpty() && Prefab::Capture(*m_terrain, m_snapped).GetGrids(out);
    }

    void Draw(const GroundCanvas& g) const
    {
        const int32_t n = std::max(0, m_snapped.max.x - m_snapped.min.x) / kCell;
        const int32_t m = std::max(0, m_snapped.max.y - m_snapped.min.y) / kCell;
        // A selection of 100 or more cells on either side gets no grid, just its outline. The
        // loops include the last index because n cells need n + 1 lines.
        if (n < 100 && m < 100) {
            for (int32_t k = 0; k <= n; ++k) {
                const int32_t x = m_snapped.min.x + kCell * k;
                DrawTerrainLine(g, {x, m_snapped.min.y, 0}, {x, m_snapped.max.y, 0}, 0xFFFF0000);
            }
            for (int32_t k = 0; k <= m; ++k) {
                const int32_t y = m_snapped.min.y + kCell * k;
                DrawTerrainLine(g, {m_snapped.min.x, y, 0}, {m_snapped.max.x, y, 0}, 0xFFFF0000);
            }
        }
        DrawTerrainRect(g, m_selection);
    }

private:
    KGE::Terrain* m_terrain = nullptr;
    // Both boxes change together: the clamped drag and its widening to whole cells.
    KSL::Box m_selection = NoBox(), m_snapped = NoBox();
    KSL::Point m_start{0, 0, KSL::Point::NoHeight};
};

SelectPrefabBrush* AsSelectPrefab(IEditBrush* brush)
{
    // Gives null for a null brush or one of another kind, which the functions below rely on.
    return dynamic_cast<SelectPrefabBrush*>(brush);
}

} // namespace

EditBrushPtr CreateSelectPrefabBrush()
{
    return EditBrushPtr(new (std::nothrow) SelectPrefabBrush);
}

bool IsPrefabSelectionEmpty(IEditBrush* brush)
{
    const SelectPrefabBrush* select = AsSelectPrefab(brush);
    // False for another kind of brush too.
    return select && select->IsSelectionEmpty();
}

void SetPrefabSelection(IEditBrush* brush, const KSL::Point& a, const KSL::Point& b)
{
    if (SelectPrefabBrush* select = AsSelectPrefab(brush))
        select->SetSelection(a, b);
}

bool GetPrefabSelectionGrids(IEditBrush* brush, Prefab::Grids& out)
{
    const SelectPrefabBrush* select = AsSelectPrefab(brush);
    // On false, `out` keeps what the caller put there.
    return select && select->GetGrids(out);
}

void DrawPrefabSelection(IEditBrush* brush, const GroundCanvas& g)
{
    if (const SelectPrefabBrush* select = AsSelectPrefab(brush))
        select->Draw(g);
}

} // namespace EDIT
