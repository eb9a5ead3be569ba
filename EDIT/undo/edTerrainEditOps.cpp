/*
 * Stores rectangular patches of a terrain's heights, surface types and forced passability so that
 * an edit can be undone and redone. The factories must be called after the edit: the constructors
 * take the old values from the caller's snapshots and the new ones from the live terrain. Apply
 * and Revert pass one of the two sets to a shared Write, which copies it back and invalidates what
 * depends on it. The stored indices belong to the map size at creation, so the realm given later
 * needs a terrain of the same dimensions.
 */
#include "EDIT/undo/edTerrainEditOps.h"

#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/realm/objRealm.h"

#include <algorithm>
#include <new>
#include <vector>

namespace EDIT {

namespace {

// A rectangle of grid points, both ends included, of a grid `across` points wide.
struct GridRect {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1, across = 0;

    // Packs the rectangle row by row without gaps. With x 2 to 4, y 1 to 2 and 10 points across,
    // it takes grid indices 12 to 14 and then 22 to 24, six values in all. A null grid gives an
    // empty array, which Write takes as nothing to restore.
    std::vector<uint16_t> Copy(const uint16_t* grid) const
    {
        std::vector<uint16_t> out;
        if (!grid)
            return out;
        for (int32_t y = y0; y <= y1; ++y)
            out.insert(out.end(), grid + size_t(y) * across + x0, grid + size_t(y) * across + x1 + 1);
        return out;
    }
    // The inverse of Copy. The values must come from Copy on this same rectangle, since the row
    // length follows from x0 and x1 and is not checked against the array's size.
    void Write(const std::vector<uint16_t>& values, uint16_t* grid) const
    {
        if (!grid || values.empty())
            return;
        const size_t row = size_t(x1 - x0 + 1);
        for (int32_t y = y0; y <= y1; ++y)
            std::copy_n(values.begin() + ptrdiff_t(row * size_t(y - y0)), row, grid + size_t(y) * across + x0);
    }
};

// Rounds both ends down to grid points: with cells of 100, x from 150 to 420 gives points 1 to 4.
// The rectangle must already be clipped to the map, because the lower ends are not clamped here.
GridRect PointsOf(const KSL::Box& rect, int32_t cell, int32_t across, int32_t down)
{
    GridRect r;
    r.across = across;
    r.x0 = rect.min.x / cell;
    r.y0 = rect.min.y / cell;
    // A far edge on the map's border can divide to one past the last point: 800 / 100 is 8, but a
    // grid 8 points wide ends at 7.
    r.x1 = std::min(rect.max.x / cell, across - 1);
    r.y1 = std::min(rect.max.y / cell, down - 1);
    return r;
}

// The after values are whatever the live maps hold at construction, so it must be made once the
// edit is finished and before another one touches the rectangle.
class HeightEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    HeightEditOp(const uint16_t* hb, const uint16_t* vb, const uint16_t* wb, KGE::Terrain& terrain,
                 const KSL::Box& rect)
    {
        KSL::Box::Intersection(
            rect, KSL::Box({0, 0, KSL::Point::NoHeight}, {terrain.Width(), terrain.Height(), KSL::Point::NoHeight}),
            m_rect);
        // An inverted box means the rectangle misses the map. A box of zero width or height
        // passes, because a line or a single position can still map to grid points.
        if (m_rect.max.x < m_rect.min.x || m_rect.max.y < m_rect.min.y) {
            m_empty = true;
            return;
        }
        m_heights = PointsOf(m_rect, KGE::Terrain::kHeightCell, terrain.PointsAcross(), terrain.PointsDown());
        m_heightsBefore = m_heights.Copy(hb);
        m_heightsAfter = m_heights.Copy(terrain.Heights());
        if (vb) {
            m_visibleBefore = m_heights.Copy(vb);
            m_visibleAfter = m_heights.Copy(terrain.VisibleHeights());
        }
        // Water has its own cell size and point counts, hence its own index rectangle. Without a
        // snapshot both water arrays stay empty, and GridRect::Write skips them.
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
    void Write(KGE::IRealm* realm, const std::vector<uint16_t>& heights, const std::vector<uint16_t>& visible,
               const std::vector<uint16_t>& water)
    {
        KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
        if (!terrain || m_empty)
            return;
        {
            // The frame builder reads the heights under these.
            KGE::HeightWriteLocks heightLocks;
            m_heights.Write(heights, terrain->Heights());
            m_heights.Write(visible, terrain->VisibleHeights());
            m_water.Write(water, terrain->Water());
        }
        // The height locks ended with the block above. The invalidations come after all maps are
        // written, so that what is worked out from them uses the restored values.
        terrain->InvalidateHeightRect(m_rect);
        // Where units may walk follows the ground and the water: it is worked out again for what was
        // written back, water points reaching a water cell beyond the rectangle.
        realm->InvalidateRect(PassabilityReach(*terrain), asBlockPass);
        realm->RefreshDecorationsInRect(m_rect);
    }

    KSL::Box PassabilityReach(const KGE::Terrain& terrain) const
    {
        if (m_waterBefore.empty())
            return m_rect;
        const int32_t reach = KGE::Terrain::kWaterCell;
        KSL::Box grown = m_rect;
        // The clamps keep the grown box on the map: with a water cell of 200 and a map 1000 wide,
        // x from 150 to 900 becomes 0 to 1000.
        grown.min.x = std::max(0, grown.min.x - reach);
        grown.min.y = std::max(0, grown.min.y - reach);
        grown.max.x = std::min(terrain.Width(), grown.max.x + reach);
        grown.max.y = std::min(terrain.Height(), grown.max.y + reach);
        return grown;
    }

    KSL::Box m_rect;
    bool m_empty = false;
    GridRect m_heights, m_water;
    std::vector<uint16_t> m_heightsBefore, m_heightsAfter, m_visibleBefore, m_visibleAfter, m_waterBefore, m_waterAfter;
};

// The cells of `cell` units a rectangle covers: from min / cell up to, not including, the rounded-up
// max / cell, at least one on each axis, clipped to `across` x `down` cells.
struct CellRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1 and y1 excluded

    CellRect(const KSL::Box& rect, int32_t cell, int32_t across, int32_t down)
    {
        const auto span = [cell](int32_t lo, int32_t hi, int32_t count, int32_t& first, int32_t& end) {
            // With cells of 50, 120 to 200 gives first 2 and end 4, so cells 2 and 3. A span from
            // 100 to 100 rounds up to end 2, which would hold no cell, so lo / cell + 1 raises it
            // to 3. The sum is done in 64 bits so that a large hi cannot overflow.
            first = std::clamp(lo / cell, 0, count);
            end = std::clamp(std::max(int32_t((int64_t(hi) + cell - 1) / cell), lo / cell + 1), 0, count);
        };
        span(rect.min.x, rect.max.x, across, x0, x1);
        span(rect.min.y, rect.max.y, down, y0, y1);
    }
    // Clamping can leave no cell despite the minimum of one: with 10 cells of 50, a span lying on
    // the border at 500 gets first 10 and end 10.
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

KSL::Box ClippedToMap(const KSL::Box& rect, const KGE::Terrain& terrain)
{
    KSL::Box clipped;
    KSL::Box::Intersection(
        rect, KSL::Box({0, 0, KSL::Point::NoHeight}, {terrain.Width(), terrain.Height(), KSL::Point::NoHeight}),
        clipped);
    return clipped;
}

// Tested apart from CellRect::Empty, because the minimum of one cell hides an inverted rectangle:
// 300 to 100 with cells of 50 gives first 6 and end 7.
bool IsInverted(const KSL::Box& rect)
{
    return rect.max.x < rect.min.x || rect.max.y < rect.min.y;
}

KGE::Terrain* TerrainOf(KGE::IRealm* realm)
{
    return realm ? realm->GetTerrain() : nullptr;
}

// The type brush paints every cell whose corner lies in its rectangle, the far edge included, so
// the operation keeps those cells: one more than the rectangle's rounded-up cells when its far
// edge falls on a cell corner.
KSL::Box CornersIn(const KSL::Box& rect)
{
    KSL::Box grown = rect;
    // With cells of 50, a far edge at 100 now gives end 3 instead of 2 and so adds cell 2, whose
    // corner is at 100. An edge at 120 gives 3 either way.
    grown.max.x += 1;
    grown.max.y += 1;
    return grown;
}

// Keeps one set of values per side although Write fills two maps. If the constructor returns
// early, both arrays stay empty and Write does nothing.
class TypeEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    TypeEditOp(const uint8_t* before, KGE::Terrain& terrain, const KSL::Box& rect)
        : m_rect(ClippedToMap(rect, terrain)),
          m_cells(CornersIn(m_rect), KGE::Terrain::kHeightCell, terrain.TypeCellsAcross(), terrain.TypeCellsDown())
    {
        if (IsInverted(m_rect) || m_cells.Empty() || !before)
            return;
        const int32_t across = terrain.TypeCellsAcross();
        for (int32_t y = m_cells.y0; y < m_cells.y1; ++y) {
            const size_t row = size_t(y) * size_t(across);
            m_before.insert(m_before.end(), before + row + m_cells.x0, before + row + m_cells.x1);
            m_after.insert(m_after.end(), terrain.VisibleTypes() + row + m_cells.x0,
                           terrain.VisibleTypes() + row + m_cells.x1);
        }
    }

    void Apply(KGE::IRealm* realm) override { Write(realm, m_after); }
    void Revert(KGE::IRealm* realm) override { Write(realm, m_before); }

private:
    void Write(KGE::IRealm* realm, const std::vector<uint8_t>& types)
    {
        KGE::Terrain* terrain = TerrainOf(realm);
        if (!terrain || types.empty())
            return;
        const size_t width = size_t(m_cells.x1 - m_cells.x0);
        // Held until the function returns, so both maps change under one lock and the rectangle is
        // invalidated before it is released.
        std::lock_guard lock(terrain->TypeLock());
        for (int32_t y = m_cells.y0; y < m_cells.y1; ++y) {
            const auto from = types.begin() + ptrdiff_t(width * size_t(y - m_cells.y0));
            const size_t at = size_t(y) * size_t(terrain->TypeCellsAcross()) + size_t(m_cells.x0);
            std::copy_n(from, width, terrain->VisibleTypes() + at);
            std::copy_n(from, width, terrain->Types() + at);
        }
        terrain->InvalidateTypeRect(m_rect);
    }

    // Must stay declared before m_cells: members are initialized in declaration order, and the
    // initializer of m_cells reads it.
    KSL::Box m_rect;
    CellRect m_cells;
    std::vector<uint8_t> m_before, m_after;
};

// Each state of the rectangle's 50-unit cells as two bits: forced impassable, forced passable.
class PassabilityEditOp final : public IEditOp, public KSL::CRefCounted {
public:
    PassabilityEditOp(const KSL::HierarchicalBitGrid64& impassable, const KSL::HierarchicalBitGrid64& passable,
                      KGE::Terrain& terrain, const KSL::Box& rect)
        : m_rect(ClippedToMap(rect, terrain)),
          m_cells(m_rect, KGE::Terrain::kPassCell, terrain.PassCellsAcross(), terrain.PassCellsDown())
    {
        if (IsInverted(m_rect) || m_cells.Empty())
            return;
        m_before = Copy(impassable, passable);
        m_after =
            Copy(*terrain.GetGrid(KGE::Terrain::kForcedImpassable), *terrain.GetGrid(KGE::Terrain::kForcedPassable));
    }

    void Apply(KGE::IRealm* realm) override { Write(realm, m_after); }
    void Revert(KGE::IRealm* realm) override { Write(realm, m_before); }

private:
    std::vector<uint8_t> Copy(const KSL::HierarchicalBitGrid64& impassable, const KSL::HierarchicalBitGrid64& passable)
    {
        std::vector<uint8_t> cells;
        for (int32_t y = m_cells.y0; y < m_cells.y1; ++y)
            for (int32_t x = m_cells.x0; x < m_cells.x1; ++x)
                cells.push_back(uint8_t((impassable.Get(uint32_t(y), uint32_t(x)) ? 1 : 0) |
                                        (passable.Get(uint32_t(y), uint32_t(x)) ? 2 : 0)));
        return cells;
    }
    void Write(KGE::IRealm* realm, const std::vector<uint8_t>& cells)
    {
        KGE::Terrain* terrain = TerrainOf(realm);
        if (!terrain || cells.empty())
            return;
        KSL::HierarchicalBitGrid64& impassable = *terrain->GetGrid(KGE::Terrain::kForcedImpassable);
        KSL::HierarchicalBitGrid64& passable = *terrain->GetGrid(KGE::Terrain::kForcedPassable);
        // Walks the bytes in the order Copy pushed them, so the loops of both must keep matching.
        // A byte of 2 writes false to the impassable grid and true to the passable one; 0 writes
        // false to both.
        size_t i = 0;
        for (int32_t y = m_cells.y0; y < m_cells.y1; ++y)
            for (int32_t x = m_cells.x0; x < m_cells.x1; ++x, ++i) {
                impassable.SetBit(uint32_t(y), uint32_t(x), (cells[i] & 1) != 0);
                passable.SetBit(uint32_t(y), uint32_t(x), (cells[i] & 2) != 0);
            }
        terrain->InvalidatePassRect(m_rect);
        realm->InvalidateRect(m_rect, asBlockPass);
    }

    KSL::Box m_rect;
    CellRect m_cells;
    std::vector<uint8_t> m_before, m_after;
};

} // namespace

EditOpPtr CreateTypeEditOp(const uint8_t* typesBefore, KGE::Terrain& terrain, const KSL::Box& rect)
{
    return EditOpPtr(new (std::nothrow) TypeEditOp(typesBefore, terrain, rect));
}

EditOpPtr CreatePassabilityEditOp(const KSL::HierarchicalBitGrid64& impassableBefore,
                                  const KSL::HierarchicalBitGrid64& passableBefore, KGE::Terrain& terrain,
                                  const KSL::Box& rect)
{
    return EditOpPtr(new (std::nothrow) PassabilityEditOp(impassableBefore, passableBefore, terrain, rect));
}

EditOpPtr CreateHeightEditOp(const uint16_t* heightsBefore, const uint16_t* visibleBefore, const uint16_t* waterBefore,
                             KGE::Terrain& terrain, const KSL::Box& rect)
{
    return EditOpPtr(new (std::nothrow) HeightEditOp(heightsBefore, visibleBefore, waterBefore, terrain, rect));
}

} // namespace EDIT
