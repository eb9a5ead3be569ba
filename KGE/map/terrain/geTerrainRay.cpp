#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>

namespace KGE {

RayHit Terrain::IntersectRay(const float origin[3], const float direction[3]) const
{
    return MarchRay(origin, direction, m_width, m_height,
                    [this](int32_t x, int32_t y) { return GetHeight(KSL::Point(x, y)); });
}

RayHit Terrain::IntersectRaySurface(const float origin[3], const float direction[3]) const
{
    return MarchRay(origin, direction, m_width, m_height,
                    [this](int32_t x, int32_t y) { return GetSurfaceHeight(KSL::Point(x, y)); });
}

RayHit Terrain::IntersectRayCoarse(const float origin[3], const float direction[3]) const
{
    return MarchRay(origin, direction, m_width, m_height, [this](int32_t x, int32_t y) {
        const int32_t column = std::clamp(x + kHeightCell / 2, 0, m_width) / kHeightCell;
        const int32_t row = std::clamp(y + kHeightCell / 2, 0, m_height) / kHeightCell;
        return m_heights[size_t(row) * size_t(m_pointsAcross) + size_t(column)];
    });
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
