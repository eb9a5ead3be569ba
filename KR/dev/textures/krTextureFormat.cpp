/*
 * Translates pixel formats to and from their script names through one table, and estimates the
 * memory of a texture's top level from its pixel count.
 */
#include "KR/dev/textures/krTextureFormat.h"

#include <strings.h>

namespace KR {

namespace {
struct NamedFormat {
    const char* name;
    plat::GfxFormat format;
};
// Both lookups scan this table, so a new row serves both directions.
constexpr NamedFormat kNamedFormats[] = {
    {"argb32", plat::GfxFormat::A8R8G8B8},
    {"dxt1", plat::GfxFormat::DXT1},
    {"dxt3", plat::GfxFormat::DXT3},
    {"dxt5", plat::GfxFormat::DXT5},
};
} // namespace

const char* TextureFormatName(plat::GfxFormat format)
{
    for (const NamedFormat& named : kNamedFormats)
        if (named.format == format)
            return named.name;
    return "unknown";
}

plat::GfxFormat TextureFormatFromName(const char* name)
{
    if (name)
        for (const NamedFormat& named : kNamedFormats)
            if (strcasecmp(named.name, name) == 0)
                return named.format;
    return plat::GfxFormat::Unknown;
}

uint32_t TextureByteSize(plat::GfxFormat format, int32_t width, int32_t height)
{
    // The 64-bit product keeps large sizes from wrapping: 32768 x 32768 at 4 bytes a pixel is 2^32
    // bytes.
    const uint64_t pixels = uint64_t(uint32_t(width)) * uint32_t(height);
    uint64_t bytes = 0;
    switch (format) {
    case plat::GfxFormat::R8G8B8: bytes = pixels * 3; break;
    case plat::GfxFormat::A8R8G8B8: bytes = pixels * 4; break;
    case plat::GfxFormat::A4R4G4B4: bytes = pixels * 2; break;
    case plat::GfxFormat::DXT1: bytes = pixels / 2; break;
    case plat::GfxFormat::DXT2:
    case plat::GfxFormat::DXT3:
    case plat::GfxFormat::DXT4:
    case plat::GfxFormat::DXT5: bytes = pixels; break;
    default: break;
    }
    // Rounds down: 1024 x 1024 in DXT1 is 524288 bytes and gives 512, while 16 x 16 in DXT5 is 256
    // bytes and gives 0.
    return uint32_t(bytes >> 10);
}

} // namespace KR
