#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>

namespace KGE {

namespace {

// The highest of the four points of a 16-bit grid around grid cell (column, row), clamped into the
// grid: neither the cell's two interpolated triangles nor its nearest points rise above it.
uint16_t HighestAround(const uint16_t* grid, int32_t across, int32_t down, int32_t column, int32_t row)
{
    if (!grid || across < 2 || down < 2)
        return 0;
    const size_t i = size_t(std::clamp(row, 0, down - 2)) * size_t(across) + size_t(std::clamp(column, 0, across - 2));
    return std::max({grid[i], grid[i + 1], grid[i + size_t(across)], grid[i + size_t(across) + 1]});
}

static_assert(Terrain::kHeightCell == kRayCeilingCell, "a ray's ceiling cell is a height cell");

} // namespace

RayHit Terrain::IntersectRay(const float origin[3], const float direction[3]) const
{
    return MarchRay(
        origin, direction, m_width, m_height, [this](int32_t x, int32_t y) { return GetHeight(KSL::Point(x, y)); },
        [this](int32_t column, int32_t row) {
            return HighestAround(m_visibleHeights, m_pointsAcross, m_pointsDown, column, row);
        });
}

RayHit Terrain::IntersectRaySurface(const float origin[3], const float direction[3]) const
{
    return MarchRay(
        origin, direction, m_width, m_height,
        [this](int32_t x, int32_t y) { return GetSurfaceHeight(KSL::Point(x, y)); },
        [this](int32_t column, int32_t row) {
            // The water cell that holds the height cell, read where the water sampling clamps to.
            const int32_t x = std::min(column * kHeightCell, m_width - 1), y = std::min(row * kHeightCell, m_height - 1);
            return std::max(HighestAround(m_visibleHeights, m_pointsAcross, m_pointsDown, column, row),
                            HighestAround(m_water, m_waterAcross, m_waterDown, x / kWaterCell, y / kWaterCell));
        });
}

RayHit Terrain::IntersectRayCoarse(const float origin[3], const float direction[3]) const
{
    // A height cell's points are nearest to the cell's own corner point and the next ones.
    return MarchRay(
        origin, direction, m_width, m_height,
        [this](int32_t x, int32_t y) {
            const int32_t column = std::clamp(x + kHeightCell / 2, 0, m_width) / kHeightCell;
            const int32_t row = std::clamp(y + kHeightCell / 2, 0, m_height) / kHeightCell;
            return m_heights[size_t(row) * size_t(m_pointsAcross) + size_t(column)];
        },
        [this](int32_t column, int32_t row) { return HighestAround(m_heights, m_pointsAcross, m_pointsDown, column, row); });
}

RayHit Terrain::IntersectRay(const float origin[3], const float direction[3], uint32_t flags) const
{
    if (flags & 4)
        return IntersectRayCoarse(origin, direction);
    if ((flags & 3) == 3)
        return IntersectRaySurface(origin, direction);
    return IntersectRay(origin, direction);
}

} // namespace KGE
