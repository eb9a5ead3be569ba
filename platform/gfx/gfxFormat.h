#pragma once
#include "platform/gfx/gfxTypes.h"

#include <cstddef>

namespace plat {

// Memory layout of a pixel format.
struct GfxFormatInfo {
    uint32_t bitsPerPixel = 0; // of an uncompressed pixel; 0 for block formats
    uint32_t blockBytes = 0;   // of a 4x4 block; 0 for uncompressed formats
    bool depth = false;
    bool stencil = false;
    bool known = false;
};

GfxFormatInfo GfxGetFormatInfo(GfxFormat format);

inline bool GfxIsBlockFormat(GfxFormat f)
{
    return GfxGetFormatInfo(f).blockBytes != 0;
}
inline bool GfxIsDepthFormat(GfxFormat f)
{
    return GfxGetFormatInfo(f).depth;
}

// Bytes from one row of pixels (or 4x4 blocks) to the next, as a lock reports it.
uint32_t GfxRowPitch(GfxFormat format, uint32_t width);
// Rows of pixels (or of blocks) of a surface.
uint32_t GfxRowCount(GfxFormat format, uint32_t height);
size_t GfxSurfaceBytes(GfxFormat format, uint32_t width, uint32_t height);

// Levels of a full chain down to 1x1 (levels 0 asks for it).
uint32_t GfxFullMipCount(uint32_t width, uint32_t height);
inline uint32_t GfxMipSize(uint32_t size, uint32_t level)
{
    uint32_t s = size >> level;
    return s ? s : 1;
}

const char* GfxFormatName(GfxFormat format);

} // namespace plat
