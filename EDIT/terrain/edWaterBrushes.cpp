/*
 * Edits the terrain's water map in place and makes each stroke undoable. The shared base keeps a
 * copy of the water from before the stroke and the rectangle changed, and builds the operation
 * from them at the release. The add brush drains and refills at each new point of the drag; the
 * remove brush drains once at the press and ignores motion.
 */
#include "EDIT/terrain/edWaterBrushes.h"

#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

#include <new>
#include <vector>

namespace EDIT {

namespace {

class WaterBrush : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        if (terrain)
            TakeSnapshot();
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_water = {};
    }

protected:
    // Must run before a stroke's first drain or fill, since this copy is what undo restores.
    void TakeSnapshot() { m_water.assign(m_terrain->Water(), m_terrain->Water() + m_terrain->WaterCount()); }

    void Invalidate(const KSL::Box& rect)
    {
        m_terrain->InvalidateHeightRect(rect);
        m_terrain->InvalidatePassRect(rect);
        if (KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr)
            realm->InvalidateRect(rect, asBlockPass);
    }

    // The heights go in as both before and after, so undo and redo touch only the water.
    EditOpPtr MakeOp() const
    {
        return CreateHeightEditOp(m_terrain->Heights(), m_terrain->VisibleHeights(), m_water.data(), *m_terrain,
                                  m_changed);
    }

    // The limit handed to DrainWater, so a body may be drained across the whole map.
    static KSL::Box WholeMap(const KGE::Terrain& terrain)
    {
        return KSL::Box({0, 0, KSL::Point::NoHeight}, {terrain.Width(), terrain.Height(), KSL::Point::NoHeight});
    }

    KGE::Terrain* m_terrain = nullptr;
    std::vector<uint16_t> m_water;
    KSL::Box m_changed;
};

class AddWaterBrush final : public WaterBrush {
public:
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        TakeSnapshot();
        m_changed = KSL::Box();
        Fill(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            Fill(p);
    }
    void OnMouseUp(const KSL::Point& p, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        // A release at the point filled last does nothing here, because Fill skips a repeated
        // point.
        Fill(p);
        // The next press fills even where this stroke ended.
        m_last = KSL::Point(KSL::Point::NoHeight, KSL::Point::NoHeight, KSL::Point::NoHeight);
        op = MakeOp();
    }

private:
    void Fill(const KSL::Point& p)
    {
        // Skips a cursor off the terrain and a repeated point, which saves a drain and flood that
        // would give the same water.
        if (p.x == KSL::Point::NoHeight || p == m_last)
            return;
        m_last = p;
        const uint32_t level = m_terrain->InterpolateGrid(p, KGE::Terrain::kHeightCell, m_terrain->VisibleHeights(),
                                                          m_terrain->PointsAcross(), m_terrain->PointsDown());
        KSL::Box drained, filled;
        // Draining first removes the level laid at the previous point, so a drag to lower ground
        // does not leave the higher water standing.
        m_terrain->DrainWater(p, drained, WholeMap(*m_terrain));
        m_terrain->FloodFillWater(p, filled, int32_t(m_terrain->HeightCount()), uint16_t(level));
        // The union matters when the new body is smaller than the old one: the cells left dry must
        // be refreshed and undone too.
        drained.AddBox(filled);
        m_changed.AddBox(drained);
        Invalidate(drained);
    }

    KSL::Point m_last{0, 0, KSL::Point::NoHeight};
};

class RemoveWaterBrush final : public WaterBrush {
public:
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        TakeSnapshot();
        // Drains right at the press; the release only packs the result into an operation.
        m_terrain->DrainWater(p, m_changed, WholeMap(*m_terrain));
        Invalidate(m_changed);
    }
    void OnMouseMove(const KSL::Point&) override {}
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        op.Reset();
        if (m_terrain)
            op = MakeOp();
    }
};

} // namespace

EditBrushPtr CreateAddWaterBrush()
{
    return EditBrushPtr(new (std::nothrow) AddWaterBrush);
}

EditBrushPtr CreateRemoveWaterBrush()
{
    return EditBrushPtr(new (std::nothrow) RemoveWaterBrush);
}

} // namespace EDIT
