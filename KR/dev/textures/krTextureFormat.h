#pragma once
// Texture pixel formats by the names scripts use, and the memory a texture takes.
#include "platform/gfx/gfxTypes.h"

#include <cstdint>

namespace KR {

// "argb32", "dxt1", "dxt3", "dxt5"; "unknown" for any other format.
const char* TextureFormatName(plat::GfxFormat format);
// The four names above, in any case; Unknown (0) for any other name or null.
plat::GfxFormat TextureFormatFromName(const char* name);
// Kilobytes of level 0 of a texture of this size and format (0 for formats it does not know).
uint32_t TextureByteSize(plat::GfxFormat format, int32_t width, int32_t height);

} // namespace KR
