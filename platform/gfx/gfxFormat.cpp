/*
 * Turns a pixel format into the numbers that memory is sized with. One switch holds the layout of
 * each format, and the row pitch, row count and byte size are all derived from it. A new format
 * therefore needs its layout there and its name in the second switch. The functions keep no state,
 * so they can run on several threads at once.
 */
#include "platform/gfx/gfxFormat.h"

namespace plat {

// Assumes the format is known and lets only the default case withdraw that, so an unknown format
// comes back with both sizes at zero.
GfxFormatInfo GfxGetFormatInfo(GfxFormat format)
{
    GfxFormatInfo i;
    i.known = true;
    switch (format) {
    case GfxFormat::A8R8G8B8:
    case GfxFormat::X8R8G8B8:
    case GfxFormat::A8B8G8R8:
    case GfxFormat::X8B8G8R8:
    case GfxFormat::G16R16:
    case GfxFormat::G16R16F:
    case GfxFormat::R32F:
    case GfxFormat::Index32: i.bitsPerPixel = 32; break;
    case GfxFormat::R8G8B8: i.bitsPerPixel = 24; break;
    case GfxFormat::R5G6B5:
    case GfxFormat::X1R5G5B5:
    case GfxFormat::A1R5G5B5:
    case GfxFormat::A4R4G4B4:
    case GfxFormat::X4R4G4B4:
    case GfxFormat::A8L8:
    case GfxFormat::R16F:
    case GfxFormat::Index16: i.bitsPerPixel = 16; break;
    case GfxFormat::A8:
    case GfxFormat::L8: i.bitsPerPixel = 8; break;
    case GfxFormat::A16B16G16R16:
    case GfxFormat::A16B16G16R16F:
    case GfxFormat::G32R32F: i.bitsPerPixel = 64; break;
    case GfxFormat::A32B32G32R32F: i.bitsPerPixel = 128; break;
    // Block formats leave bitsPerPixel at zero; GfxRowPitch tells the two layouts apart by
    // blockBytes alone.
    case GfxFormat::DXT1: i.blockBytes = 8; break;
    case GfxFormat::DXT2:
    case GfxFormat::DXT3:
    case GfxFormat::DXT4:
    case GfxFormat::DXT5: i.blockBytes = 16; break;
    case GfxFormat::D16:
    case GfxFormat::D16Lockable:
        i.bitsPerPixel = 16;
        i.depth = true;
        break;
    case GfxFormat::D24X8:
    case GfxFormat::D32:
    case GfxFormat::D32FLockable:
        i.bitsPerPixel = 32;
        i.depth = true;
        break;
    case GfxFormat::D24S8:
    case GfxFormat::INTZ:
        i.bitsPerPixel = 32;
        i.depth = true;
        i.stencil = true;
        break;
    // Known but without storage: pitch and surface size both come out as 0.
    case GfxFormat::NullTarget: i.bitsPerPixel = 0; break;
    default: i.known = false; break;
    }
    return i;
}

// Rounds up to whole blocks or bytes and adds no padding between rows. Five pixels of DXT1 take (5
// + 3) / 4 = 2 blocks, so 16 bytes; five of R8G8B8 take (120 + 7) / 8 = 15.
uint32_t GfxRowPitch(GfxFormat format, uint32_t width)
{
    GfxFormatInfo i = GfxGetFormatInfo(format);
    if (i.blockBytes)
        return ((width + 3) / 4) * i.blockBytes;
    return (width * i.bitsPerPixel + 7) / 8;
}

uint32_t GfxRowCount(GfxFormat format, uint32_t height)
{
    return GfxIsBlockFormat(format) ? (height + 3) / 4 : height;
}

size_t GfxSurfaceBytes(GfxFormat format, uint32_t width, uint32_t height)
{
    // The pitch is widened first, so the product is formed in size_t.
    return size_t(GfxRowPitch(format, width)) * GfxRowCount(format, height);
}

// Halves both sides, rounding down and holding each at 1, until both are done: 8x2, 4x1, 2x1, 1x1
// makes 4 levels. A side of 0 counts as done.
uint32_t GfxFullMipCount(uint32_t width, uint32_t height)
{
    uint32_t n = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++n;
    }
    return n;
}

// Returns string literals, so callers must not free them. A value outside the list gives "?",
// never a null pointer.
const char* GfxFormatName(GfxFormat format)
{
    switch (format) {
    case GfxFormat::Unknown: return "UNKNOWN";
    case GfxFormat::R8G8B8: return "R8G8B8";
    case GfxFormat::A8R8G8B8: return "A8R8G8B8";
    case GfxFormat::X8R8G8B8: return "X8R8G8B8";
    case GfxFormat::R5G6B5: return "R5G6B5";
    case GfxFormat::X1R5G5B5: return "X1R5G5B5";
    case GfxFormat::A1R5G5B5: return "A1R5G5B5";
    case GfxFormat::A4R4G4B4: return "A4R4G4B4";
    case GfxFormat::A8: return "A8";
    case GfxFormat::X4R4G4B4: return "X4R4G4B4";
    case GfxFormat::A8B8G8R8: return "A8B8G8R8";
    case GfxFormat::X8B8G8R8: return "X8B8G8R8";
    case GfxFormat::G16R16: return "G16R16";
    case GfxFormat::A16B16G16R16: return "A16B16G16R16";
    case GfxFormat::L8: return "L8";
    case GfxFormat::A8L8: return "A8L8";
    case GfxFormat::D16Lockable: return "D16_LOCKABLE";
    case GfxFormat::D32: return "D32";
    case GfxFormat::D24S8: return "D24S8";
    case GfxFormat::D24X8: return "D24X8";
    case GfxFormat::D16: return "D16";
    case GfxFormat::D32FLockable: return "D32F_LOCKABLE";
    case GfxFormat::Index16: return "INDEX16";
    case GfxFormat::Index32: return "INDEX32";
    case GfxFormat::R16F: return "R16F";
    case GfxFormat::G16R16F: return "G16R16F";
    case GfxFormat::A16B16G16R16F: return "A16B16G16R16F";
    case GfxFormat::R32F: return "R32F";
    case GfxFormat::G32R32F: return "G32R32F";
    case GfxFormat::A32B32G32R32F: return "A32B32G32R32F";
    case GfxFormat::DXT1: return "DXT1";
    case GfxFormat::DXT2: return "DXT2";
    case GfxFormat::DXT3: return "DXT3";
    case GfxFormat::DXT4: return "DXT4";
    case GfxFormat::DXT5: return "DXT5";
    case GfxFormat::INTZ: return "INTZ";
    case GfxFormat::NullTarget: return "NULL";
    }
    return "?";
}

} // namespace plat
