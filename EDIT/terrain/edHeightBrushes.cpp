/*
 * Implements the brushes that reshape terrain heights along a drag. A press copies the grids and
 * starts the stroke; each application then gathers weights for the latest segment and computes
 * heights from the copies and the weights, never by adding to the live heights, so applying twice
 * with the same weights gives the same ground. The common base runs this sequence with the locks,
 * water and redraw around it, while the derived brushes choose the target, the growth of the
 * weights and how the stroke advances. Release turns the copies and the changed rectangle into one
 * undoable operation.
 */
#include "EDIT/terrain/edHeightBrushes.h"

#include "EDIT/core/edCurrentRealm.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/terrain/edStrokeWeights.h"
#include "EDIT/terrain/edHeightStrokeBrush.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kHighest = 64999;

// Saturates before it clamps, so a float too large for an integer still ends in range: 70000 gives
// 64999 and -5 gives 0.
uint16_t ClampHeight(float value)
{
    return uint16_t(std::clamp(KSL::SaturateToInt32(value), 0, kHighest));
}

// The marker of a missing point sits in x, not z; a point with a valid x but no height still
// counts.
bool HasPoint(const KSL::Point& p)
{
    return p.x != KSL::Point::NoHeight;
}

// The stroke of a height brush rewrites the ground from the grids it kept and the weights it
// gathered along its way.
class HeightBrush : public HeightStrokeBrush {
public:
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        // Comes first because it also reads the brush's reach, which the rectangle below uses, and
        // clears the weights of the previous stroke. The new stroke therefore builds on the ground
        // the last one left.
        TakeSnapshots();
        StartStroke(CurrentEditor() ? &CurrentEditor()->State() : nullptr, p);
        m_previous = m_last = p;
        // Starts afresh at each press, so the undo operation covers this stroke alone.
        m_changed = KSL::Box(KSL::Point(p.x - m_outer, p.y - m_outer, KSL::Point::NoHeight),
                             KSL::Point(p.x + m_outer, p.y + m_outer, KSL::Point::NoHeight));
        if (AppliesAtPress())
            ApplyAt(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            ApplyAt(p);
    }
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        if (KGE::IRealm* realm = CurrentRealm())
            realm->InvalidateRect(m_changed, KGE::asAll);
        op = StrokeOp();
    }

    // Rewrites every height point of the changed rectangle from the snapshot and the weights.
    void Update() override
    {
        const int32_t across = m_terrain->PointsAcross();
        // The changed rectangle is not clipped to the map, so both ends are cut here; the upper
        // indices are inclusive.
        const int32_t x0 = std::max(0, m_changed.min.x / KGE::Terrain::kHeightCell);
        const int32_t y0 = std::max(0, m_changed.min.y / KGE::Terrain::kHeightCell);
        const int32_t x1 = std::min(across - 1, m_changed.max.x / KGE::Terrain::kHeightCell);
        const int32_t y1 = std::min(m_terrain->PointsDown() - 1, m_changed.max.y / KGE::Terrain::kHeightCell);
        uint16_t* heights = m_terrain->Heights();
        uint16_t* visible = m_terrain->VisibleHeights();
        // Covers the whole stroke so far, not just the latest segment. That works because the
        // snapshot and the weight fully determine a height, so points visited earlier come out as
        // before.
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const size_t i = size_t(y) * size_t(across) + size_t(x);
                uint16_t h;
                // Both live grids receive the same value, even where they differed; the old
                // visible heights remain in m_visible for undo.
                if (NewHeight(x, y, m_heights[i], m_weights[i], h))
                    heights[i] = visible[i] = h;
            }
    }

protected:
    // Runs once per press, after the snapshots and before any application. The state is null
    // without an editor, and p may be a missing point.
    virtual void StartStroke(const EditorState* state, const KSL::Point& p) = 0;
    virtual bool AppliesAtPress() const = 0;
    // The height of point (x, y) from its snapshot height and weight; false keeps the live height.
    virtual bool NewHeight(int32_t x, int32_t y, uint16_t snapshot, float weight, uint16_t& out) const = 0;
    virtual WeightStep Step() const = 0;
    // Raising ground leaves the water as it is; anything else lets the terrain refill it.
    virtual bool RecomputesWater() const { return true; }
    // The set and change brushes weight the segment from the point before the last one; the
    // smoothing brush the segment from the last one.
    virtual void Advance(const KSL::Point& p)
    {
        // Successive segments overlap: a press at P followed by moves to A, B and C weights P-A,
        // P-B and then A-C, so the ground between is weighted more than once.
        m_previous = m_last;
        m_last = p;
    }

private:
    void ApplyAt(const KSL::Point& p)
    {
        // The weights are gathered last, so a missing point leaves them alone. As m_previous
        // advances only after an application, a stroke pressed on a missing point applies nothing.
        if (!HasPoint(p) || !HasPoint(m_previous) || !Accumulate(p))
            return;
        KSL::Box rect = KSL::Box::FromPoint(KSL::Point(m_previous.x - m_outer, m_previous.y - m_outer, 0));
        rect.AddPoint(KSL::Point(m_previous.x + m_outer, m_previous.y + m_outer, 0));
        rect.AddPoint(KSL::Point(p.x - m_outer, p.y - m_outer, 0));
        rect.AddPoint(KSL::Point(p.x + m_outer, p.y + m_outer, 0));
        rect.min.z = rect.max.z = KSL::Point::NoHeight;
        // Update rewrites the changed rectangle, so it must already hold this application.
        m_changed.AddBox(rect);
        {
            // The frame builder reads the heights under these.
            KGE::HeightWriteLocks heightLocks;
            if (RecomputesWater()) {
                // The terrain answers with the water it changed alone; the ground of the stroke
                // stays changed whether or not water stood on it.
                KSL::Box water = rect;
                // The rewrite goes in as a callback because the heights must change in the middle
                // of the terrain's own water work, not before or after it.
                m_terrain->RecomputeWaterInRect(water, [this] { Update(); });
                if (!water.IsEmpty())
                    rect.AddBox(water);
            } else {
                Update();
            }
        }
        m_terrain->InvalidateHeightRect(rect);
        m_terrain->InvalidatePassRect(rect);
        // The rectangle may have grown by the water since the first add, and undo must restore
        // that part too.
        m_changed.AddBox(rect);
        // Must follow the rectangle and the weights, which both still need the old previous point.
        Advance(p);
        RefreshDecorations(rect);
    }

protected:
    // Weights the segment from the previous point to p; false skips the application.
    virtual bool Accumulate(const KSL::Point& p)
    {
        BrushSegmentWeights(m_weights.data(), m_terrain->PointsAcross(), m_terrain->PointsDown(), m_previous, p,
                            m_inner, m_outer, Step(), m_strength, KGE::Terrain::kHeightCell);
        return true;
    }

    KSL::Point m_previous, m_last;
};
// Samples its target once at the press, so the ground is drawn to one level however the drag runs.
// With target 1000, snapshot 600 and weight 0.25 a point becomes 700.
class SetHeightBrush final : public HeightBrush {
protected:
    void StartStroke(const EditorState*, const KSL::Point& p) override
    {
        // The -1 is never applied: the same missing point becomes m_previous, and ApplyAt then
        // refuses the stroke.
        m_target = HasPoint(p)
                       ? int32_t(m_terrain->InterpolateGrid(p, KGE::Terrain::kHeightCell, m_terrain->VisibleHeights(),
                                                            m_terrain->PointsAcross(), m_terrain->PointsDown()))
                       : -1;
    }
    // A click without a move changes nothing.
    bool AppliesAtPress() const override { return false; }
    bool NewHeight(int32_t, int32_t, uint16_t snapshot, float weight, uint16_t& out) const override
    {
        // Points in the rectangle that no segment reached keep both live grids, including a
        // visible height that differs from the plain one.
        if (weight == 0.0f)
            return false;
        out = ClampHeight(float(m_target - snapshot) * weight + float(snapshot));
        return true;
    }
    WeightStep Step() const override { return SetHeightWeightStep; }

private:
    int32_t m_target = -1;
};

// Adds a fixed amount, scaled by the weight, to the snapshot. The amount is read at the press, so
// editing it during a drag waits for the next stroke.
class ChangeHeightBrush final : public HeightBrush {
public:
    int32_t mode = kChangeHeightSet;

protected:
    void StartStroke(const EditorState* state, const KSL::Point&) override
    {
        m_change = state ? state->BrushHeightChange : 0;
    }
    bool AppliesAtPress() const override { return true; }
    bool NewHeight(int32_t, int32_t, uint16_t snapshot, float weight, uint16_t& out) const override
    {
        // With change -200 and snapshot 150, weight 0.5 gives 50, while weight 1 would give -50
        // and is held at 0.
        out = ClampHeight(float(m_change) * weight + float(snapshot));
        // Compares with the snapshot, not the live height, so a negative change in raise mode
        // leaves the ground as the stroke found it.
        if (mode == kChangeHeightRaise)
            out = std::max(out, snapshot);
        else if (mode == kChangeHeightLower)
            out = std::min(out, snapshot);
        return true;
    }
    WeightStep Step() const override { return ChangeHeightWeightStep; }
    // Goes by the sign of the amount alone, whatever the mode.
    bool RecomputesWater() const override { return m_change <= 0; }

private:
    int32_t m_change = 0;
};

// Pulls the heights towards a Gaussian-smoothed copy of the terrain, computed once per stroke for the
// part of the map in view.
class SmoothHeightBrush final : public HeightBrush {
protected:
    void StartStroke(const EditorState*, const KSL::Point&) override
    {
        // Shift counts only at the press; pressing or releasing it during the drag has no effect.
        m_protectShore = KSL::Terminal::GetKeyState(kLeftShift) || KSL::Terminal::GetKeyState(kRightShift);
        ComputeTargets();
    }
    bool AppliesAtPress() const override { return true; }
    bool NewHeight(int32_t x, int32_t y, uint16_t snapshot, float weight, uint16_t& out) const override
    {
        // A spared point keeps its live height, which is skipped rather than reset to the
        // snapshot.
        if (m_protectShore && IsUnderWater(x, y))
            return false;
        const uint16_t target = m_targets[size_t(y) * size_t(m_terrain->PointsAcross()) + size_t(x)];
        // With target 500, snapshot 700 and weight 0.5 the point becomes 600. A point without a
        // target gets its snapshot back, whatever its weight.
        out = target == kNoTarget ? snapshot : ClampHeight(float(target - snapshot) * weight + float(snapshot));
        return true;
    }
    WeightStep Step() const override { return SmoothHeightWeightStep; }
    // Segments join end to end, P-A and then A-B, unlike the overlapping ones of the base class.
    void Advance(const KSL::Point& p) override { m_previous = p; }

private:
    // Lies above kHighest, so a mean of heights within the brushes' range cannot be mistaken for
    // it.
    static constexpr uint16_t kNoTarget = 0xFFFF;
    static constexpr int kLeftShift = 160, kRightShift = 161;

    void ComputeTargets()
    {
        const int32_t across = m_terrain->PointsAcross(), down = m_terrain->PointsDown();
        m_targets.assign(size_t(across) * size_t(down), kNoTarget);
        KSL::Point eye, ahead;
        // Without a camera every target stays unset, and the stroke leaves the heights at their
        // snapshot.
        if (!GetCameraEyeAndAhead(eye, ahead))
            return;
        const ViewRect view = SmoothingViewRect(eye, ahead);
        // Clamped in 64 bits before narrowing. The upper bounds are exclusive, so they may equal
        // the point counts.
        const int32_t x0 = int32_t(std::clamp<int64_t>(view.x0, 0, across));
        const int32_t x1 = int32_t(std::clamp<int64_t>(view.x1, 0, across));
        const int32_t y0 = int32_t(std::clamp<int64_t>(view.y0, 0, down));
        const int32_t y1 = int32_t(std::clamp<int64_t>(view.y1, 0, down));
        const uint16_t* heights = m_terrain->Heights();
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                // Taps beyond an edge are left out, never taken from the neighbouring row.
                float sum = 0.0f, total = 0.0f;
                for (int32_t dy = -3; dy <= 3; ++dy) {
                    if (y + dy < 0 || y + dy >= down)
                        continue;
                    for (int32_t dx = -3; dx <= 3; ++dx) {
                        if (x + dx < 0 || x + dx >= across)
                            continue;
                        const float k = SmoothKernel(dx, dy);
                        sum += k * float(heights[size_t(y + dy) * size_t(across) + size_t(x + dx)]);
                        total += k;
                    }
                }
                // Dividing by the weights actually used keeps heights at the border from sinking:
                // a corner point has 16 of the 49 taps. The fraction is dropped.
                m_targets[size_t(y) * size_t(across) + size_t(x)] = uint16_t(sum / total);
            }
    }

    // Reads the water as the stroke found it: while the heights change the terrain has drained
    // the water of the rectangle, to refill it afterwards.
    bool IsUnderWater(int32_t x, int32_t y) const
    {
        // Compares the live height, which this stroke may already have changed, with the water
        // kept at the press. Water up to three cells away in x and y counts too, which protects a
        // margin of dry shore.
        const uint16_t height = m_terrain->Heights()[size_t(y) * size_t(m_terrain->PointsAcross()) + size_t(x)];
        for (int32_t j = -3; j <= 3; ++j)
            for (int32_t i = -3; i <= 3; ++i) {
                const KSL::Point at((x + i) * KGE::Terrain::kHeightCell, (y + j) * KGE::Terrain::kHeightCell,
                                    KSL::Point::NoHeight);
                if (m_terrain->InterpolateGrid(at, KGE::Terrain::kWaterCell, m_water.data(),
                                               m_terrain->WaterPointsAcross(), m_terrain->WaterPointsDown()) >= height)
                    return true;
            }
        return false;
    }

    std::vector<uint16_t> m_targets;
    bool m_protectShore = false;
};

// Cuts a path along the stroke: each point is pulled towards the ground under the nearest piece of
// the stroke's centre line, whose pieces are at least 500 units long.
class MakePathBrush final : public HeightBrush {
protected:
    void StartStroke(const EditorState*, const KSL::Point&) override
    {
        const size_t points = m_terrain->HeightCount();
        // Larger than any distance within reach, so the first piece to reach a point claims it.
        m_distances.assign(points, 1e38f);
        m_targets.assign(points, 0);
    }
    // The press itself changes nothing, since its segment has no length and Accumulate turns it
    // down; it only sets the start of the first piece.
    bool AppliesAtPress() const override { return true; }
    bool NewHeight(int32_t x, int32_t y, uint16_t snapshot, float weight, uint16_t& out) const override
    {
        const int32_t target = m_targets[size_t(y) * size_t(m_terrain->PointsAcross()) + size_t(x)];
        out = ClampHeight(float(target - snapshot) * weight + float(snapshot));
        return true;
    }
    WeightStep Step() const override { return FullWeightOnly; }

    bool Accumulate(const KSL::Point& p) override
    {
        // 250000 is 500 squared. Refusing leaves m_previous in place, so small moves add up until
        // the piece is long enough to give a steady direction.
        if (KSL::Point::Dist2DSquared(m_previous, p) < 250000)
            return false;
        const int32_t cell = KGE::Terrain::kHeightCell;
        const int32_t across = m_terrain->PointsAcross(), down = m_terrain->PointsDown();
        const int32_t x0 = std::max(0, (std::min(m_previous.x, p.x) - m_outer) / cell);
        const int32_t x1 = std::min(across - 1, (std::max(m_previous.x, p.x) + m_outer) / cell);
        const int32_t y0 = std::max(0, (std::min(m_previous.y, p.y) - m_outer) / cell);
        const int32_t y1 = std::min(down - 1, (std::max(m_previous.y, p.y) + m_outer) / cell);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const KSL::Point at(x * cell, y * cell, KSL::Point::NoHeight);
                const int32_t d = int32_t(KSL::ISqrt64(uint64_t(KSL::DistSegmentToPt2D2(m_previous, p, at))));
                const size_t i = size_t(y) * size_t(across) + size_t(x);
                // Only a strictly nearer piece replaces the stored distance, weight and target
                // together; on a tie the earlier piece stays.
                if (d > m_outer || !(float(d) < m_distances[i]))
                    continue;
                KSL::Point onLine;
                KSL::ProjectPointOnLine2D(m_previous, p, onLine, at);
                m_distances[i] = float(d);
                // With inner 400 and outer 800, a distance of 600 gives 0.5. Equal radii never
                // divide by zero, because a distance within the outer one is then also within the
                // inner one.
                m_weights[i] = d <= m_inner ? 1.0f : 1.0f - float(d - m_inner) / float(m_outer - m_inner);
                // Reads the live visible heights, so a path crossing ground this stroke has
                // already cut follows the cut.
                m_targets[i] =
                    int32_t(m_terrain->InterpolateGrid(onLine, cell, m_terrain->VisibleHeights(), across, down));
            }
        return true;
    }

private:
    std::vector<float> m_distances;
    std::vector<int32_t> m_targets;
};

} // namespace

EditBrushPtr CreateMakePathBrush()
{
    return EditBrushPtr(new (std::nothrow) MakePathBrush);
}

// Takes two points r to either side of the eye, on the line square to the view direction, and
// spans a rectangle from them with a margin of 3r. For an eye at (100000, 100000), height 10000 or
// less, and a point ahead at (101000, 99000), they lie near (107424, 107424) and (92575, 92575).
// The result before division by the cell is x 75924..138924 and y 61075..124075.
ViewRect SmoothingViewRect(const KSL::Point& eye, const KSL::Point& ahead)
{
    const int64_t px = eye.x, py = eye.y;
    int64_t lx = ahead.x, ly = ahead.y;
    // Nudging an equal coordinate by one unit keeps ex from being zero in the divisions below.
    if (lx == px)
        ++lx;
    if (ly == py)
        ++ly;
    // The reach grows in whole steps of 10000 units of eye height: 25000 gives k = 2 and r =
    // 21000.
    const int64_t k = eye.z <= 10000 ? 1 : eye.z / 10000;
    const int64_t r = 10500 * k;
    const int64_t ex = lx - px, ey = py - ly;
    // Integer division drops the fraction, so with ex = 2000 and ey = 1000 m is 0 and t is the
    // full r.
    const int64_t m = ey * ey / (ex * ex);
    const double t = std::sqrt(double(r * r / (m + 1)));
    const int64_t c = (ex * px - ey * py) / ex;
    const auto across = [&](double y) { return int64_t(double(ey) * y / double(ex) + double(c)); };
    const int64_t ax = across(double(py) + t), ay = int64_t(double(py) + t);
    const int64_t bx = across(double(py) - t), by = int64_t(double(py) - t);
    const int64_t cell = KGE::Terrain::kHeightCell;
    return {std::min(ax - 3 * r, bx) / cell, std::min(ay, by - 3 * r) / cell, std::max(ax + 3 * r, bx) / cell,
            std::max(ay, by + 3 * r) / cell};
}

float SmoothKernel(int32_t dx, int32_t dy)
{
    // Built on the first call and kept. Offset (1, 0) weighs 0.7788 and a corner 0.01111; nothing
    // checks the offsets, so callers must stay within -3..3.
    static const auto kernel = [] {
        std::array<float, 49> k{};
        for (int32_t y = -3; y <= 3; ++y)
            for (int32_t x = -3; x <= 3; ++x)
                k[size_t((y + 3) * 7 + x + 3)] = std::round(std::exp(-float(x * x + y * y) / 4.0f) * 1e5f) / 1e5f;
        return k;
    }();
    return kernel[size_t((dy + 3) * 7 + dx + 3)];
}

EditBrushPtr CreateSmoothHeightBrush()
{
    return EditBrushPtr(new (std::nothrow) SmoothHeightBrush);
}

EditBrushPtr CreateSetHeightBrush()
{
    return EditBrushPtr(new (std::nothrow) SetHeightBrush);
}

EditBrushPtr CreateChangeHeightBrush()
{
    return EditBrushPtr(new (std::nothrow) ChangeHeightBrush);
}

// A null brush also answers false. Each rewrite reads the mode anew, so a change during a drag
// affects the whole stroke at its next application.
bool SetChangeHeightMode(IEditBrush* brush, int32_t mode)
{
    auto* change = dynamic_cast<ChangeHeightBrush*>(brush);
    if (change)
        change->mode = mode;
    return change != nullptr;
}

// Leaves mode untouched when it answers false.
bool GetChangeHeightMode(IEditBrush* brush, int32_t& mode)
{
    auto* change = dynamic_cast<ChangeHeightBrush*>(brush);
    if (change)
        mode = change->mode;
    return change != nullptr;
}

} // namespace EDIT
