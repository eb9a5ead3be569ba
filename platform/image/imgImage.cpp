/*
 * Allocates and rearranges an Image's planes, kept in one vector at face * levels + level; with 3
 * levels, face 2 level 1 is plane 7.
 */
#include "platform/image/imgImage.h"

namespace plat {

Image::Image(GfxFormat format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces)
    : m_format(format), m_width(width), m_height(height), m_levels(levels), m_faces(faces)
{
    m_planes.resize(size_t(faces) * levels);
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l)
            m_planes[f * levels + l].assign(LevelBytes(l), 0);
}

// A new count shifts the indices: from 1 level to 3, face 1 level 0 moves from plane 1 to 3.
// m_levels must keep the old count until then.
void Image::SetLevelCount(uint32_t levels)
{
    std::vector<std::vector<uint8_t>> planes(size_t(m_faces) * levels);
    for (uint32_t f = 0; f < m_faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            if (l < m_levels)
                planes[f * levels + l] = std::move(m_planes[f * m_levels + l]);
            else
                planes[f * levels + l].assign(LevelBytes(l), 0);
        }
    m_planes = std::move(planes);
    m_levels = levels;
}

} // namespace plat
