/*
 * Implements the two brushes that reshape terrain heights during a mouse stroke. A press copies
 * the terrain's maps and zeroes one weight per height point; a move adds weights along a segment,
 * and Update then recomputes heights from the copy and the weights instead of the live map, so
 * repeated passes do not compound. The shared base runs the stroke, while the derived brushes
 * supply the target or amount, the weight step and the height formula. Begin must supply a terrain
 * before the mouse calls do anything, and the release turns the copies into one undo operation.
 */
#include "KGE/editor/edHeightBrushes.h"

#include "KGE/editor/edEditorCore.h"
#include "KGE/editor/edStrokeWeights.h"
#include "KGE/editor/edTerrainEditOps.h"
#include "KGE/map/geTerrain.h"
#include "KGE/obj/objGameSession.h"
#include "KGE/obj/objRealm.h"

#include <algorithm>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kHighest = 64999;

// Truncates toward zero before clamping, so 812.9 gives 812, -3.0 gives 0 and 70000.0 gives 64999;
// the result fits the 16-bit maps.
uint16_t ClampHeight(float value)
{
    const int32_t h = int32_t(value);
    return uint16_t(std::clamp(h, 0, kHighest));
}

bool HasPoint(const KSL::Point& p)
{
    return p.x != KSL::Point::NoHeight;
}

// The stroke of a height brush: snapshots of the maps when it began, the weights it gathered, and
// the rectangle it changed.
class HeightBrush : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        if (terrain)
            TakeSnapshots();
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_heights = {};
        m_visible = {};
        m_water = {};
        m_weights = {};
    }

    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        // The maps are copied afresh for each stroke; with older copies, Update would wipe out the
        // previous stroke and the undo would cover both.
        TakeSnapshots();
        const EditorState* state = CurrentEditor() ? &CurrentEditor()->State() : nullptr;
        m_outer = state ? state->Size : 0;
        m_inner = state ? state->HalfSize : 0;
        m_strength = state ? state->BrushStrength : 0;
        StartStroke(state, p);
        m_previous = m_last = p;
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
        if (KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr)
            realm->InvalidateRect(m_changed, KGE::asAll);
        // The snapshots serve as the before values and the live maps as the after values, so this
        // must come after the stroke's last Update.
        op = CreateHeightEditOp(m_heights.data(), m_visible.data(), m_water.data(), *m_terrain, m_changed);
    }

    // Rewrites every height point of the changed rectangle from the snapshot and the weights.
    void Update() override
    {
        // Works on grid indices with both ends included, clamped because a brush near the border
        // reaches past the map. A terrain must be set when this is called.
        const int32_t across = m_terrain->PointsAcross();
        const int32_t x0 = std::max(0, m_changed.min.x / KGE::Terrain::kHeightCell);
        const int32_t y0 = std::max(0, m_changed.min.y / KGE::Terrain::kHeightCell);
        const int32_t x1 = std::min(across - 1, m_changed.max.x / KGE::Terrain::kHeightCell);
        const int32_t y1 = std::min(m_terrain->PointsDown() - 1, m_changed.max.y / KGE::Terrain::kHeightCell);
        uint16_t* heights = m_terrain->Heights();
        uint16_t* visible = m_terrain->VisibleHeights();
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const size_t i = size_t(y) * size_t(across) + size_t(x);
                uint16_t h;
                if (NewHeight(m_heights[i], m_weights[i], h))
                    heights[i] = visible[i] = h;
            }
    }

protected:
    virtual void StartStroke(const EditorState* state, const KSL::Point& p) = 0;
    virtual bool AppliesAtPress() const = 0;
    // The point's height from its snapshot height and weight; false keeps the live height.
    virtual bool NewHeight(uint16_t snapshot, float weight, uint16_t& out) const = 0;
    virtual WeightStep Step() const = 0;
    // Raising ground leaves the water as it is; anything else lets the terrain refill it.
    virtual bool RecomputesWater() const { return true; }

    KGE::Terrain* m_terrain = nullptr;

private:
    void TakeSnapshots()
    {
        const size_t points = m_terrain->HeightCount();
        m_heights.assign(m_terrain->Heights(), m_terrain->Heights() + points);
        m_visible.assign(m_terrain->VisibleHeights(), m_terrain->VisibleHeights() + points);
        m_water.assign(m_terrain->Water(), m_terrain->Water() + m_terrain->WaterCount());
        m_weights.assign(points, 0.0f);
    }

    // Needs a real position at both ends. A press without one blocks the whole stroke, since
    // m_previous is replaced only further down; a move without one is skipped, and the next good
    // move starts from the same m_previous.
    void ApplyAt(const KSL::Point& p)
    {
        if (!HasPoint(p) || !HasPoint(m_previous))
            return;
        BrushSegmentWeights(m_weights.data(), m_terrain->PointsAcross(), m_terrain->PointsDown(), m_previous, p,
                            m_inner, m_outer, Step(), m_strength, KGE::Terrain::kHeightCell);
        // Covers the squares around both ends of the segment: with m_outer 500 and ends at x 1000
        // and 3000, it spans x 500 to 3500.
        KSL::Box rect = KSL::Box::FromPoint(KSL::Point(m_previous.x - m_outer, m_previous.y - m_outer, 0));
        rect.AddPoint(KSL::Point(m_previous.x + m_outer, m_previous.y + m_outer, 0));
        rect.AddPoint(KSL::Point(p.x - m_outer, p.y - m_outer, 0));
        rect.AddPoint(KSL::Point(p.x + m_outer, p.y + m_outer, 0));
        rect.min.z = rect.max.z = KSL::Point::NoHeight;
        // Update rewrites the changed rectangle, so it must already hold this application.
        m_changed.AddBox(rect);
        if (RecomputesWater())
            m_terrain->RecomputeWaterInRect(rect, [this] { Update(); });
        else
            Update();
        m_terrain->InvalidateHeightRect(rect);
        m_terrain->InvalidatePassRect(rect);
        m_changed.AddBox(rect);
        // The start of the segment trails by one extra point: a press at A and moves to B, C and D
        // apply A-B, A-C and B-D.
        m_previous = m_last;
        m_last = p;
    }

    std::vector<uint16_t> m_heights, m_visible, m_water;
    std::vector<float> m_weights;
    KSL::Point m_previous, m_last;
    KSL::Box m_changed;
    int32_t m_inner = 0, m_outer = 0, m_strength = 0;
};

class SetHeightBrush final : public HeightBrush {
protected:
    void StartStroke(const EditorState*, const KSL::Point& p) override
    {
        // The target is read once, from the visible height under the press. The -1 stands for a
        // press without a position, after which ApplyAt returns early for the whole stroke.
        m_target = HasPoint(p)
                       ? int32_t(m_terrain->InterpolateGrid(p, KGE::Terrain::kHeightCell, m_terrain->VisibleHeights(),
                                                            m_terrain->PointsAcross(), m_terrain->PointsDown()))
                       : -1;
    }
    bool AppliesAtPress() const override { return false; }
    bool NewHeight(uint16_t snapshot, float weight, uint16_t& out) const override
    {
        // A point the stroke never weighted keeps its live height.
        if (weight == 0.0f)
            return false;
        // Blends from the old height to the target: target 1000, snapshot 600 and weight 0.25 give
        // 400 * 0.25 + 600 = 700.
        out = ClampHeight(float(m_target - snapshot) * weight + float(snapshot));
        return true;
    }
    WeightStep Step() const override { return SetHeightWeightStep; }

private:
    int32_t m_target = -1;
};

class ChangeHeightBrush final : public HeightBrush {
public:
    int32_t mode = kChangeHeightSet;

protected:
    void StartStroke(const EditorState* state, const KSL::Point&) override
    {
        m_change = state ? state->BrushHeightChange : 0;
    }
    bool AppliesAtPress() const override { return true; }
    bool NewHeight(uint16_t snapshot, float weight, uint16_t& out) const override
    {
        // A change of 200 at weight 0.5 turns 1000 into 1100. Raise and lower then compare with
        // the snapshot, so a raise brush with a negative change leaves the ground as it was.
        out = ClampHeight(float(m_change) * weight + float(snapshot));
        if (mode == kChangeHeightRaise)
            out = std::max(out, snapshot);
        else if (mode == kChangeHeightLower)
            out = std::min(out, snapshot);
        return true;
    }
    WeightStep Step() const override { return ChangeHeightWeightStep; }
    bool RecomputesWater() const override { return m_change <= 0; }

private:
    int32_t m_change = 0;
};

} // namespace

EditBrushPtr CreateSetHeightBrush()
{
    return EditBrushPtr(new (std::nothrow) SetHeightBrush);
}

EditBrushPtr CreateChangeHeightBrush()
{
    return EditBrushPtr(new (std::nothrow) ChangeHeightBrush);
}

// A null brush fails the cast and gives false. A mode such as 7 matches neither test in NewHeight
// and so acts like kChangeHeightSet.
bool SetChangeHeightMode(IEditBrush* brush, int32_t mode)
{
    auto* change = dynamic_cast<ChangeHeightBrush*>(brush);
    if (change)
        change->mode = mode;
    return change != nullptr;
}

// On false, mode keeps the value the caller gave it.
bool GetChangeHeightMode(IEditBrush* brush, int32_t& mode)
{
    auto* change = dynamic_cast<ChangeHeightBrush*>(brush);
    if (change)
        mode = change->mode;
    return change != nullptr;
}

} // namespace EDIT
