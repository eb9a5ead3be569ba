/*
 * Paints terrain types cell by cell along a stroke. The press snapshots the visible types, clears
 * the marks and reads the brush settings; press, move and release all go through PaintSegment,
 * which marks the cells covered, widens the changed rectangle and calls Update. Update goes over
 * the marked cells of the whole stroke again, not just the new segment, and writes both type maps.
 * The release turns the snapshot and the rectangle into the operation.
 */
#include "EDIT/terrain/edTerrainTypeBrush.h"

#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/terrain/edStrokeWeights.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kCell = KGE::Terrain::kHeightCell;
constexpr int kCtrlKey = 17, kAltKey = 18;

// A point off the terrain carries NoHeight in x, so x alone tells whether there is a point.
bool HasPoint(const KSL::Point& p)
{
    return p.x != KSL::Point::NoHeight;
}

KSL::Box Around(const KSL::Point& p, int32_t r)
{
    return KSL::Box({p.x - r, p.y - r, KSL::Point::NoHeight}, {p.x + r, p.y + r, KSL::Point::NoHeight});
}

class TerrainTypeBrush final : public IEditBrush, public KSL::CRefCounted {
public:
    // The threshold is copied once here; a later change of the global does not reach a brush that
    // already exists.
    TerrainTypeBrush() : m_slopeThreshold(g_VerticalTextureZThreshold) {}

    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        m_radius = m_horizontal = m_vertical = m_typeUnderPress = 0;
        if (terrain) {
            m_snapshot.assign(terrain->VisibleTypes(), terrain->VisibleTypes() + terrain->TypeCount());
            m_marks.assign(terrain->TypeCount(), 0.0f);
        }
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_snapshot = {};
        m_marks = {};
    }
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain || !CurrentEditor())
            return;
        m_snapshot.assign(m_terrain->VisibleTypes(), m_terrain->VisibleTypes() + m_terrain->TypeCount());
        // Marks only build up during a stroke, so those of the stroke before must be cleared or
        // its cells would be painted again.
        std::fill(m_marks.begin(), m_marks.end(), 0.0f);
        // With all three points equal, the first segment has no length and paints a single dot.
        m_previous = m_last = m_start = p;
        const EditorState& state = CurrentEditor()->State();
        m_radius = state.BrushSize;
        m_horizontal = state.HorizontalType;
        m_vertical = state.VerticalType;
        const int32_t cx = p.x / kCell, cy = p.y / kCell;
        // The sign tests matter because integer division rounds toward zero, which would put a
        // slightly negative coordinate into cell 0.
        m_typeUnderPress =
            HasPoint(p) && p.x >= 0 && p.y >= 0 && cx < m_terrain->TypeCellsAcross() && cy < m_terrain->TypeCellsDown()
                ? m_terrain->Types()[size_t(cy) * size_t(m_terrain->TypeCellsAcross()) + size_t(cx)]
                : 0;
        m_changed = Around(p, m_radius);
        PaintSegment(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            PaintSegment(p);
    }
    void OnMouseUp(const KSL::Point& p, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        PaintSegment(p);
        op = CreateTypeEditOp(m_snapshot.data(), *m_terrain, m_changed);
    }

    // Gives each marked cell its type in four steps: the slope picks the pair, an outside
    // neighbour may turn the primary type into a transition, the pattern may put the secondary
    // type in its place, and the result goes into both maps.
    void Update() override
    {
        const int32_t across = m_terrain->TypeCellsAcross(), down = m_terrain->TypeCellsDown();
        const int32_t x0 = std::max(0, m_changed.min.x / kCell), y0 = std::max(0, m_changed.min.y / kCell);
        const int32_t x1 = std::min(across - 1, m_changed.max.x / kCell);
        const int32_t y1 = std::min(down - 1, m_changed.max.y / kCell);
        Editor* editor = CurrentEditor();
        if (!editor)
            return;
        const EditorState& state = editor->State();
        const BrushPattern* pattern = editor->GetPattern(state.BrushPattern);
        // The keys are read at each update, so pressing or releasing one in mid-stroke affects the
        // marked cells from then on.
        const bool replaceOnly = KSL::Terminal::GetKeyState(kCtrlKey);
        const bool noTransitions = KSL::Terminal::GetKeyState(kAltKey);
        uint8_t* types = m_terrain->Types();
        uint8_t* visible = m_terrain->VisibleTypes();
        const auto marked = [&](int32_t x, int32_t y) {
            return m_marks[size_t(y) * size_t(across) + size_t(x)] >= 1.0f;
        };
        // Reads the live map, which this loop also writes, so it sees the results of earlier
        // updates and of cells already done in this one.
        const auto type = [&](int32_t x, int32_t y) { return int32_t(types[size_t(y) * size_t(across) + size_t(x)]); };
        std::lock_guard lock(m_terrain->TypeLock());
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                // With Ctrl, a cell already repainted to another type no longer matches the type
                // under the press, and later updates leave it alone.
                if (!marked(x, y) || (replaceOnly && type(x, y) != m_typeUnderPress))
                    continue;
                int32_t primary = m_horizontal, secondary = state.SecHorizontalType;
                if (IsSteep(x, y)) {
                    primary = m_vertical;
                    secondary = state.SecVerticalType;
                }
                // A type the table does not know is never written.
                if (!IsKnownType(primary))
                    continue;
                int32_t chosen = primary;
                if (!noTransitions) {
                    // Takes the first neighbour outside the painted area, in the order left,
                    // above, right, below. A cell open on both its left and its right is blended
                    // with the left one only; an inner cell keeps the primary type as its
                    // neighbour.
                    int32_t neighbour = primary;
                    if (x >= 1 && (x == x0 || !marked(x - 1, y)))
                        neighbour = type(x - 1, y);
                    else if (y >= 1 && (y == y0 || !marked(x, y - 1)))
                        neighbour = type(x, y - 1);
                    else if (x < across - 1 && (x == x1 || !marked(x + 1, y)))
                        neighbour = type(x + 1, y);
                    else if (y < down - 1 && (y == y1 || !marked(x, y + 1)))
                        neighbour = type(x, y + 1);
                    int32_t transition = 0;
                    // Without a known transition between the two types the cell keeps the primary
                    // type.
                    if (IsKnownType(neighbour) &&
                        KGE::g_TerrainTypes.Transition(size_t(primary), size_t(neighbour), transition) &&
                        IsKnownType(transition))
                        chosen = transition;
                }
                // The offset stays the same for the whole stroke, so a cell gets the same sample
                // at each update and the mix does not flicker. Without a pattern, 255 selects the
                // primary or transition type.
                const int32_t sample = pattern ? pattern->Sample(x + m_start.x, y + m_start.y) : 255;
                int32_t value = chosen;
                // A sample of 128 or less takes the secondary type, even where a transition was
                // chosen; 129 or more keeps the choice. If the secondary type is unknown, the cell
                // stays as it is.
                if (sample < 129) {
                    if (!IsKnownType(secondary))
                        continue;
                    value = secondary;
                }
                const size_t i = size_t(y) * size_t(across) + size_t(x);
                types[i] = visible[i] = uint8_t(value);
            }
    }

private:
    // Also checks that the table is complete: one order entry per type and one transition per
    // pair, so 10 types need 100 transitions. The upper bound of 255 lets the type fit the map's
    // bytes.
    static bool IsKnownType(int32_t type)
    {
        const KGE::TerrainTypeTable& table = KGE::g_TerrainTypes;
        return type >= 0 && type <= 255 && size_t(type) < table.Count() && table.order.size() == table.Count() &&
               table.transitions.size() == table.Count() * table.Count();
    }

    // Steep when |normal.z| stays at or below the threshold at the cell's corner and four points
    // around it.
    bool IsSteep(int32_t x, int32_t y) const
    {
        // One flatter point is enough to make the cell flat. With a threshold of 0.5, four points
        // at 0.3 and one at 0.6 take the horizontal pair.
        static constexpr int32_t kOffsets[5][2] = {{0, 0}, {-100, -100}, {-100, 100}, {100, -100}, {100, 100}};
        for (const auto& o : kOffsets) {
            float normal[3];
            m_terrain->GetNormal(KSL::Point(x * kCell + o[0], y * kCell + o[1], KSL::Point::NoHeight), normal);
            if (!(std::fabs(normal[2]) <= m_slopeThreshold))
                return false;
        }
        return true;
    }

    void PaintSegment(const KSL::Point& p)
    {
        if (!HasPoint(p) || !HasPoint(m_previous))
            return;
        // Inner and outer radius are equal, so there is no falloff: a cell is either covered or
        // not.
        BrushSegmentWeights(m_marks.data(), m_terrain->TypeCellsAcross(), m_terrain->TypeCellsDown(), m_previous, p,
                            m_radius, m_radius, TerrainTypeWeightStep, 0, kCell);
        m_changed.AddBox(Around(p, m_radius));
        Update();
        KSL::Box touched = Around(m_previous, m_radius + kCell);
        touched.AddBox(Around(p, m_radius + kCell));
        if (KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr)
            realm->InvalidateRect(touched, asTerrain);
        m_terrain->InvalidateTypeRect(touched);
        // The segment's start lags behind the last point. A press at A followed by moves to B, C
        // and D paints A-A, A-B, A-C and B-D.
        m_previous = m_last;
        m_last = p;
    }

    KGE::Terrain* m_terrain = nullptr;
    std::vector<uint8_t> m_snapshot;
    // One weight per type cell for the current stroke; 1 or more means painted.
    std::vector<float> m_marks;
    KSL::Point m_previous, m_last, m_start;
    KSL::Box m_changed;
    float m_slopeThreshold;
    int32_t m_horizontal = 0, m_vertical = 0, m_typeUnderPress = 0, m_radius = 0;
};

} // namespace

EditBrushPtr CreateTerrainTypeBrush()
{
    return EditBrushPtr(new (std::nothrow) TerrainTypeBrush);
}

bool IsTerrainTypeBrush(IEditBrush* brush)
{
    // A null brush gives false, since dynamic_cast of null yields null.
    return dynamic_cast<TerrainTypeBrush*>(brush) != nullptr;
}

} // namespace EDIT
