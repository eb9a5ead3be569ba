/*
 * Moves a grid vertex and the ground around it by the vertical mouse travel. PickVertex chooses
 * the vertex, Snapshot stores the heights and fixes the rectangle in reach, and Push raises the
 * weights and rewrites the heights from that snapshot. A drag calls Push at each motion with the
 * total travel, while PushOnce runs the same steps in one go for the vertex the hovering cursor
 * picked. Both hand back the result of StrokeOp.
 */
#include "EDIT/terrain/edVertexPushBrush.h"

#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edCurrentRealm.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/terrain/edHeightStrokeBrush.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/term/crTerminal.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kCell = KGE::Terrain::kHeightCell;

class VertexPushBrush final : public HeightStrokeBrush {
public:
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        m_dragging = true;
        // Must come before Snapshot, which centres the changed rectangle on the vertex.
        PickVertex(p);
        Snapshot();
        m_dragStartX = CurrentEditor() ? CurrentEditor()->GetMouseX() : 0;
        m_dragStartY = CurrentEditor() ? CurrentEditor()->GetMouseY() : 0;
        KSL::Terminal::HideCursor();
    }
    void OnMouseMove(const KSL::Point&) override
    {
        // The amount is the whole travel since the press, not the step since the last motion:
        // pressed at y 300 and now at 280, it is 20. Without an editor it is 0.
        if (m_terrain && m_dragging)
            Push(m_dragStartY - (CurrentEditor() ? CurrentEditor()->GetMouseY() : m_dragStartY));
    }
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        // The cursor is moved back while still hidden, so it reappears where the drag began.
        KSL::Terminal::SetMousePos(m_dragStartX, m_dragStartY);
        m_dragging = false;
        KSL::Terminal::ShowCursor();
        op = StrokeOp();
    }

    // Nearest of the four corners of the cell under p; a tie keeps the earlier corner. A point off
    // the map (the mouse off the terrain) picks nothing: the vertex picked before stays.
    void PickVertex(const KSL::Point& p)
    {
        if (p.x < 0 || p.y < 0 || p.x > m_terrain->Width() || p.y > m_terrain->Height())
            return;
        // Dividing and multiplying by the cell size rounds down to the cell's lower corner; the
        // candidates are that corner and its three neighbours.
        const int32_t cx = p.x / kCell * kCell, cy = p.y / kCell * kCell;
        const KSL::Point candidates[4] = {
            {cx, cy, 0}, {cx + kCell, cy, 0}, {cx + kCell, cy + kCell, 0}, {cx, cy + kCell, 0}};
        m_vertex = candidates[0];
        for (const KSL::Point& c : candidates)
            if (KSL::Point::Dist2DSquared(c, p) < KSL::Point::Dist2DSquared(m_vertex, p))
                m_vertex = c;
        m_vertex.z = int32_t(m_terrain->InterpolateGrid(m_vertex, kCell, m_terrain->VisibleHeights(),
                                                        m_terrain->PointsAcross(), m_terrain->PointsDown()));
        m_picked = true;
    }

    // Hovering picks the point editor.VertexPushHeight pushes, drawn or not.
    void DrawCursor(IEditorCanvas* canvas, const KSL::Point& cursor, int32_t half, int32_t size)
    {
        // The vertex must not change during a drag, because the rectangle and the weights are
        // centred on it.
        if (!m_terrain || m_dragging)
            return;
        PickVertex(cursor);
        if (canvas)
            DrawVertexPushMarks({*canvas, *m_terrain}, m_vertex, half, size);
    }

    // Takes its own snapshot, so each call makes a separate undo step. Before a vertex has been
    // picked it changes nothing and returns an empty operation.
    EditOpPtr PushOnce(int32_t amount)
    {
        if (!m_terrain || !m_picked)
            return {};
        Snapshot();
        Push(amount);
        return StrokeOp();
    }

private:
    void Snapshot()
    {
        TakeSnapshots();
        m_changed = KSL::Box({m_vertex.x - m_outer, m_vertex.y - m_outer, KSL::Point::NoHeight},
                             {m_vertex.x + m_outer, m_vertex.y + m_outer, KSL::Point::NoHeight});
    }

    // The points of the changed rectangle, clipped to the map.
    template <class F>
    void ForEachPoint(F f) const
    {
        // Clipping keeps the index handed to f inside the maps even when the vertex stands at the
        // border.
        const int32_t x0 = std::max(0, m_changed.min.x / kCell), y0 = std::max(0, m_changed.min.y / kCell);
        const int32_t x1 = std::min(m_terrain->PointsAcross() - 1, m_changed.max.x / kCell);
        const int32_t y1 = std::min(m_terrain->PointsDown() - 1, m_changed.max.y / kCell);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                f(x, y, size_t(y) * size_t(m_terrain->PointsAcross()) + size_t(x));
    }

    void Push(int32_t amount)
    {
        ForEachPoint([this](int32_t x, int32_t y, size_t i) {
            // Computed in 64 bits, because the square of a large world distance would overflow 32.
            const int64_t dx = int64_t(x) * kCell - m_vertex.x, dy = int64_t(y) * kCell - m_vertex.y;
            const int64_t d = int64_t(KSL::ISqrt64(uint64_t(dx * dx + dy * dy)));
            if (d > m_outer)
                return;
            // Full strength up to m_inner, then a linear fall to 0 at m_outer: with 200 and 600, a
            // distance of 300 gives 1 - 100 / 400 = 0.75. Equal radii never reach the division, as
            // a point is then either inside m_inner or already skipped.
            const float f = d <= m_inner ? 1.0f : 1.0f - float(d - m_inner) / float(m_outer - m_inner);
            // Weights grow with each call, up to 1. A strength of 100 adds 0.1 at the centre and
            // 0.075 where f is 0.75, so outer points reach 1 later and the plateau widens.
            m_weights[i] = std::clamp(m_weights[i] + float(m_strength) * f * 0.001f, 0.0f, 1.0f);
        });
        uint16_t* heights = m_terrain->Heights();
        uint16_t* visible = m_terrain->VisibleHeights();
        {
            // The frame builder reads the heights under these.
            KGE::HeightWriteLocks heightLocks;
            ForEachPoint([&](int32_t x, int32_t y, size_t i) {
                // Starts from the snapshot, since the amount is the total travel and adding it to
                // the current height would count it repeatedly. A snapshot height of 10000 with
                // weight 0.5 and amount 300 gives 10150. The clamp also keeps the value within 16
                // bits.
                const int32_t h =
                    std::clamp(KSL::SaturateToInt32(m_weights[i] * float(amount) + float(m_heights[i])), 0, 64999);
                heights[i] = visible[i] = uint16_t(h);
                // Keeps the picked vertex's z at its new height.
                if (x * kCell == m_vertex.x && y * kCell == m_vertex.y)
                    m_vertex.z = h;
            });
        }
        m_terrain->InvalidateHeightRect(m_changed);
        m_terrain->InvalidatePassRect(m_changed);
        if (KGE::IRealm* realm = CurrentRealm()) {
            realm->InvalidateRect(m_changed, KGE::asAll);
            realm->RefreshDecorationsInRect(m_changed);
        }
    }

    KSL::Point m_vertex{0, 0, KSL::Point::NoHeight};
    bool m_picked = false;
    int32_t m_dragStartX = 0, m_dragStartY = 0;
    bool m_dragging = false;
};

} // namespace

EditBrushPtr CreateVertexPushBrush()
{
    return EditBrushPtr(new (std::nothrow) VertexPushBrush);
}

// True tells only that the brush is of this kind; the operation is still empty if no vertex was
// picked. For another brush, op is left untouched.
bool VertexPushHeight(IEditBrush* brush, int32_t amount, EditOpPtr& op)
{
    auto* push = dynamic_cast<VertexPushBrush*>(brush);
    if (push)
        op = push->PushOnce(amount);
    return push != nullptr;
}

void DrawVertexPushCursor(IEditBrush* brush, IEditorCanvas* canvas, const KSL::Point& cursor, int32_t half,
                          int32_t size)
{
    if (auto* push = dynamic_cast<VertexPushBrush*>(brush))
        push->DrawCursor(canvas, cursor, half, size);
}

} // namespace EDIT
