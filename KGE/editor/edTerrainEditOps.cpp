/*
 * Records a terrain height change so that it can be undone and redone. The constructor clips the
 * rectangle to the map and copies the rows inside it, taking the before values from the caller's
 * snapshots and the after values from the live maps. Apply and Revert both go through one Write,
 * which puts the chosen set back and invalidates the rectangle.
 */
#include "KGE/editor/edTerrainEditOps.h"

#include "KGE/map/geTerrain.h"
#include "KGE/obj/objRealm.h"

#include <algorithm>
#include <new>
#include <vector>

namespace EDIT {

namespace {

// A rectangle of grid points, both ends included, of a grid `across` points wide.
struct GridRect {
    // The default ends of -1 describe an empty rectangle, which is what m_water stays when no
    // water was passed.
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1, across = 0;

    std::vector<uint16_t> Copy(const uint16_t* grid) const
    {
        std::vector<uint16_t> out;
        if (!grid)
            return out;
        // With x0 2, x1 4 and across 10, row 1 copies elements 12 to 14; the + 1 makes the end
        // exclusive.
        for (int32_t y = y0; y <= y1; ++y)
            out.insert(out.end(), grid + size_t(y) * across + x0, grid + size_t(y) * across + x1 + 1);
        return out;
    }
    void Write(const std::vector<uint16_t>& values, uint16_t* grid) const
    {
        // Empty values mean that this map was not recorded, so the live one is left alone.
        if (!grid || values.empty())
            return;
        const size_t row = size_t(x1 - x0 + 1);
        for (int32_t y = y0; y <= y1; ++y)
            std::copy_n(values.begin() + ptrdiff_t(row * size_t(y - y0)), row, grid + size_t(y) * across + x0);
    }
};

// Only the far ends are clamped, as a position on the map's far edge may divide to one past the
// last point. The near ends rely on the caller having clipped the rectangle to the map.
GridRect PointsOf(const KSL::Box& rect, int32_t cell, int32_t across, int32_t down)
{
    GridRect r;
    r.across = across;
    r.x0 = rect.min.x / cell;
    r.y0 = rect.min.y / cell;
    r.x1 = std::min(rect.max.x / cell, across - 1);
    r.y1 = std::min(rect.max.y / cell, down - 1);
    return r;
}

class HeightEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    HeightEditOp(const uint16_t* hb, const uint16_t* vb, const uint16_t* wb, KGE::Terrain& terrain,
                 const KSL::Box& rect)
    {
        KSL::Box::Intersection(
            rect, KSL::Box({0, 0, KSL::Point::NoHeight}, {terrain.Width(), terrain.Height(), KSL::Point::NoHeight}),
            m_rect);
        if (m_rect.max.x < m_rect.min.x || m_rect.max.y < m_rect.min.y) {
            m_empty = true;
            return;
        }
        m_heights = PointsOf(m_rect, KGE::Terrain::kHeightCell, terrain.PointsAcross(), terrain.PointsDown());
        m_heightsBefore = m_heights.Copy(hb);
        // Read at construction, so the terrain must already hold the finished change.
        m_heightsAfter = m_heights.Copy(terrain.Heights());
        if (vb) {
            m_visibleBefore = m_heights.Copy(vb);
            m_visibleAfter = m_heights.Copy(terrain.VisibleHeights());
        }
        // Water has its own cell size and grid width, so the same world rectangle gets separate
        // indices.
        if (wb) {
            m_water =
                PointsOf(m_rect, KGE::Terrain::kWaterCell, terrain.WaterPointsAcross(), terrain.WaterPointsDown());
            m_waterBefore = m_water.Copy(wb);
            m_waterAfter = m_water.Copy(terrain.Water());
        }
    }

    void Apply(KGE::IRealm* realm) override { Write(realm, m_heightsAfter, m_visibleAfter, m_waterAfter); }
    void Revert(KGE::IRealm* realm) override { Write(realm, m_heightsBefore, m_visibleBefore, m_waterBefore); }

private:
    // The stored indices and grid width are used as they are, so the realm's terrain must have the
    // dimensions it had at construction.
    void Write(KGE::IRealm* realm, const std::vector<uint16_t>& heights, const std::vector<uint16_t>& visible,
               const std::vector<uint16_t>& water)
    {
        KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
        if (!terrain || m_empty)
            return;
        m_heights.Write(heights, terrain->Heights());
        m_heights.Write(visible, terrain->VisibleHeights());
        m_water.Write(water, terrain->Water());
        terrain->InvalidateHeightRect(m_rect);
    }

    KSL::Box m_rect;
    bool m_empty = false;
    GridRect m_heights, m_water;
    std::vector<uint16_t> m_heightsBefore, m_heightsAfter, m_visibleBefore, m_visibleAfter, m_waterBefore, m_waterAfter;
};

} // namespace

EditOpPtr CreateHeightEditOp(const uint16_t* heightsBefore, const uint16_t* visibleBefore, const uint16_t* waterBefore,
                             KGE::Terrain& terrain, const KSL::Box& rect)
{
    return EditOpPtr(new (std::nothrow) HeightEditOp(heightsBefore, visibleBefore, waterBefore, terrain, rect));
}

} // namespace EDIT
