/*
 * Lays terrain types into the type grids from triangles, circles, slopes and remap tables, and
 * reads the type under a point. Painting triangles changes only the visible grid, while circles
 * and remapping change the base and visible grids together. Each writer holds m_typeLock from its
 * first write until it has passed the touched area to InvalidateTypeRect.
 */
#include "KGE/map/terrain/geScanConvert.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace KGE {

namespace {

// The steepest slope, in percent, on which type triangles still lay their type.
LuaInt s_applyTypeMaxSlope("const.ApplyTypeMaxSlope", nullptr, 30, Within(0, 90));

// The cells of a circle's rows and columns, clamped into the type grid.
struct CellRange {
    int32_t firstColumn, lastColumn, firstRow, lastRow;

    // Widens the radius by one cell, so the truncating divisions lose no border cell. With
    // 200-unit cells, centre 1000 and radius 300 give r = 500 and columns 2 to 7, of which
    // CornerInCircle keeps at most 4 to 6. Both counts must be at least 1, or the clamp has no
    // valid range.
    CellRange(const KSL::Point& centre, int32_t radius, int32_t across, int32_t down)
    {
        const auto clamp = [](int64_t v, int32_t count) {
            return static_cast<int32_t>(std::clamp<int64_t>(v, 0, count - 1));
        };
        const int64_t r = radius + int64_t(Terrain::kHeightCell);
        firstColumn = clamp((centre.x - r) / Terrain::kHeightCell, across);
        lastColumn = clamp((centre.x + r) / Terrain::kHeightCell, across);
        firstRow = clamp((centre.y - r) / Terrain::kHeightCell, down);
        lastRow = clamp((centre.y + r) / Terrain::kHeightCell, down);
    }

    KSL::Box World() const
    {
        return KSL::Box(KSL::Point(firstColumn * Terrain::kHeightCell, firstRow * Terrain::kHeightCell),
                        KSL::Point(lastColumn * Terrain::kHeightCell, lastRow * Terrain::kHeightCell));
    }
};

bool CornerInCircle(int32_t column, int32_t row, const KSL::Point& centre, int32_t radius)
{
    const int64_t dx = int64_t(column) * Terrain::kHeightCell - centre.x;
    const int64_t dy = int64_t(row) * Terrain::kHeightCell - centre.y;
    // In 128 bits: a centre at the ends of the coordinate range lies 2^31 from a corner.
    return KSL::SquareOf(dx) + KSL::SquareOf(dy) <= KSL::SquareOf(radius);
}

} // namespace

bool Terrain::IsTypeCellTooSteep(int32_t column, int32_t row) const
{
    const int32_t limit = s_applyTypeMaxSlope;
    const int32_t z = m_visibleHeights[size_t(row) * size_t(m_pointsAcross) + size_t(column)];
    for (int32_t y = std::max(row - 1, 0); y <= std::min(row + 1, m_pointsDown - 1); ++y)
        for (int32_t x = std::max(column - 1, 0); x <= std::min(column + 1, m_pointsAcross - 1); ++x) {
            const int32_t other = m_visibleHeights[size_t(y) * size_t(m_pointsAcross) + size_t(x)];
            // The percentage truncates: with 200-unit cells and a limit of 30, a step of 61 gives
            // 30 and passes, while 62 gives 31 and is too steep. Diagonal neighbours are measured
            // over the same single cell length.
            if (std::abs(other - z) * 100 / kHeightCell > limit)
                return true;
        }
    return false;
}

// Takes three corners and one type for each triangle; where triangles overlap, the later one wins.
// Cells are clipped to m_workRegion[2], whose max is exclusive.
void Terrain::SetTypeInTriangles(size_t count, const KSL::Point* corners, const uint8_t* types, bool restore)
{
    const KSL::Box& region = m_workRegion[2];
    ScanConverter scan;
    std::lock_guard lock(m_typeLock);
    for (size_t k = 0; k < count; ++k) {
        const KSL::Point* t = corners + 3 * k;
        // The same shift SetTypeInCircle gives its centre; if only one changed, triangles and
        // circles would cover different cells.
        const auto shifted = [&](int c) { return KSL::Point(t[c].x + 100, t[c].y + 100, t[c].z); };
        scan.Convert(shifted(0), shifted(1), shifted(2), kHeightCell);
        const int32_t lastRow = std::min({scan.LastRow(), region.max.y - 1, m_typesDown - 1});
        for (int32_t row = std::max(scan.FirstRow(), region.min.y); row <= lastRow; ++row) {
            const ScanConverter::Row& span = scan.At(row);
            if (span.IsEmpty())
                continue;
            const int32_t first = std::max({span.minColumn, region.min.x, 0});
            const int32_t last = std::min({span.maxColumn, region.max.x - 1, m_typesAcross - 1});
            if (restore) {
                // Restoring skips the slope test, so it covers the whole span whatever the heights
                // are now.
                CopyTypeRow(row, first, last);
                continue;
            }
            for (int32_t column = first; column <= last; ++column)
                if (!IsTypeCellTooSteep(column, row))
                    m_visibleTypes[size_t(row) * size_t(m_typesAcross) + size_t(column)] = types[k];
        }
        KSL::Box box(KSL::Point(t[0].x, t[0].y), KSL::Point(t[0].x, t[0].y));
        box.AddPoint(KSL::Point(t[1].x, t[1].y));
        box.AddPoint(KSL::Point(t[2].x, t[2].y));
        // The box holds the unshifted corners, so its margin has to cover the shift of 100 as well
        // as the extent of a cell.
        box.Inflate(300, 300, 0);
        InvalidateTypeRect(box);
    }
}

void Terrain::SetTypeInCircle(const KSL::Point& centre, int32_t radius, uint8_t type)
{
    // Shifting the centre equals testing points 100 before each corner: a centre at 1000 becomes
    // 1100, equally far from corners 1000 and 1200.
    const KSL::Point shifted(centre.x + 100, centre.y + 100);
    const CellRange cells(shifted, radius, m_typesAcross, m_typesDown);
    std::lock_guard lock(m_typeLock);
    for (int32_t row = cells.firstRow; row <= cells.lastRow; ++row)
        for (int32_t column = cells.firstColumn; column <= cells.lastColumn; ++column)
            if (CornerInCircle(column, row, shifted, radius)) {
                const size_t index = size_t(row) * size_t(m_typesAcross) + size_t(column);
                m_types[index] = m_visibleTypes[index] = type;
            }
    InvalidateTypeRect(cells.World());
}

void Terrain::SetTypeInCircleBySlope(int32_t radius, const KSL::Point& centre, uint8_t flat, uint8_t steep)
{
    const CellRange cells(centre, radius, m_typesAcross, m_typesDown);
    std::lock_guard lock(m_typeLock);
    for (int32_t row = cells.firstRow; row <= cells.lastRow; ++row)
        for (int32_t column = cells.firstColumn; column <= cells.lastColumn; ++column)
            if (CornerInCircle(column, row, centre, radius)) {
                float normal[3];
                GetSurfaceNormal(KSL::Point(column * kHeightCell, row * kHeightCell), normal);
                const size_t index = size_t(row) * size_t(m_typesAcross) + size_t(column);
                // For a unit normal, 0.3535 is a tilt of about 69 degrees.
                m_types[index] = m_visibleTypes[index] = normal[2] > 0.3535f ? flat : steep;
            }
    InvalidateTypeRect(cells.World());
}

void Terrain::RemapTypes(const TerrainTypeRemap& mapping)
{
    // Each cell is looked up once by its old value, so a mapping of 1 to 2 and 2 to 1 swaps the
    // two.
    const auto remap = [&](uint8_t& type) {
        const auto entry = mapping.find(type);
        if (entry != mapping.end())
            type = entry->second;
    };
    std::lock_guard lock(m_typeLock);
    for (size_t k = 0; k < TypeCount(); ++k) {
        remap(m_types[k]);
        remap(m_visibleTypes[k]);
    }
    const auto base = mapping.find(static_cast<uint8_t>(baseLayer));
    // The cast alone would turn -1 into 255 and could find that entry; the range test leaves such
    // a base layer unchanged.
    if (baseLayer >= 0 && baseLayer <= 255 && base != mapping.end())
        baseLayer = base->second;
    InvalidateTypeRect(KSL::Box(KSL::Point(0, 0),
                                KSL::Point(m_width / kHeightCell * kHeightCell, m_height / kHeightCell * kHeightCell)));
}

uint8_t Terrain::GetTerrainTypeAtPoint(const KSL::Point& point, bool visible) const
{
    if (m_typesAcross <= 0 || m_typesDown <= 0)
        return 0;
    // Points outside the map take the type of the nearest border cell. With width 1000 and
    // 200-unit cells, x = 1000 becomes 999 and column 4, not the absent column 5.
    const int32_t x = point.x < 0 ? 0 : std::min(point.x, m_width - 1);
    const int32_t y = point.y < 0 ? 0 : std::min(point.y, m_height - 1);
    const size_t index = size_t(y / kHeightCell) * size_t(m_typesAcross) + size_t(x / kHeightCell);
    return visible ? m_visibleTypes[index] : m_types[index];
}

} // namespace KGE
