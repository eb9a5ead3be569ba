#pragma once
// An image held on the CPU, as files give it: one or six faces, each with a chain of levels, every
// level packed at the row pitch its format has on a device.
#include "platform/gfx/gfxFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Numbered as the renderer stores and passes them.
enum class ImageFileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Unknown = 0xFFFFFFFFu };

struct ImageInfo {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipLevels = 1;
    GfxFormat format = GfxFormat::Unknown;           // as stored in the file
    GfxResourceKind kind = GfxResourceKind::Texture; // CubeTexture for cube maps
    ImageFileFormat fileFormat = ImageFileFormat::Unknown;
};

class Image {
public:
    Image() = default;
    // Zeroed storage for every face and level.
    Image(GfxFormat format, uint32_t width, uint32_t height, uint32_t levels = 1, uint32_t faces = 1);

    GfxFormat Format() const { return m_format; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Levels() const { return m_levels; }
    uint32_t Faces() const { return m_faces; }
    bool Empty() const { return m_planes.empty(); }

    uint32_t LevelWidth(uint32_t level) const { return GfxMipSize(m_width, level); }
    uint32_t LevelHeight(uint32_t level) const { return GfxMipSize(m_height, level); }
    uint32_t Pitch(uint32_t level) const { return GfxRowPitch(m_format, LevelWidth(level)); }
    uint8_t* Bits(uint32_t face, uint32_t level) { return m_planes[face * m_levels + level].data(); }
    const uint8_t* Bits(uint32_t face, uint32_t level) const { return m_planes[face * m_levels + level].data(); }
    size_t LevelBytes(uint32_t level) const { return GfxSurfaceBytes(m_format, LevelWidth(level), LevelHeight(level)); }

    // Gives each face `levels` levels: the levels it has stay where they are, new ones are zeroed.
    void SetLevelCount(uint32_t levels);

private:
    GfxFormat m_format = GfxFormat::Unknown;
    uint32_t m_width = 0, m_height = 0, m_levels = 0, m_faces = 0;
    std::vector<std::vector<uint8_t>> m_planes; // face-major
};

// Largest edge a file may declare; larger ones are refused before anything is allocated.
constexpr uint32_t kImageMaxEdge = 16384;

} // namespace plat
