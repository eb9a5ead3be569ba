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

} // namespace plat
