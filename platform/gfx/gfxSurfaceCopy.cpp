/*
 * Copies, scales and fills pixel rectangles directly in the CPU memory of surfaces. Each function
 * checks memory and format first and returns false with nothing written when they do not suit,
 * then finds its pixels through the pitch. None of them takes a surface's mutex or marks it dirty;
 * both are left to the caller.
 */
#include "platform/gfx/gfxSurfaceCopy.h"

#include "platform/gfx/gfxFormat.h"

#include <algorithm>
#include <cstring>

namespace plat {

// Does not clip, so both rectangles must lie inside their surfaces. Within one surface they must
// not overlap, because rows are copied top down with memcpy.
bool GfxCopyRect(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxPoint& dstPoint)
{
    GfxFormat f = src.GetDesc().format;
    if (f != dst.GetDesc().format || !src.CpuBits() || !dst.CpuBits())
        return false;
    GfxFormatInfo info = GfxGetFormatInfo(f);
    int32_t x = srcRect.left, y = srcRect.top, w = srcRect.Width(), h = srcRect.Height();
    int32_t dx = dstPoint.x, dy = dstPoint.y;
    size_t unitBytes = info.blockBytes ? info.blockBytes : info.bitsPerPixel / 8;
    if (info.blockBytes) {
        // A low bit set in any of the four coordinates survives the OR, so one test covers them
        // all.
        if ((x | y | dx | dy) & 3)
            return false;
        x /= 4, y /= 4, dx /= 4, dy /= 4;
        // Sizes round up so that small levels still copy: a width of 2 gives (2 + 3) / 4 = 1
        // block.
        w = (w + 3) / 4, h = (h + 3) / 4;
    }
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(dst.CpuBits() + size_t(dy + row) * dst.Pitch() + size_t(dx) * unitBytes,
                    src.CpuBits() + size_t(y + row) * src.Pitch() + size_t(x) * unitBytes, size_t(w) * unitBytes);
    return true;
}

bool GfxStretchNearest(GfxSurface& src, const GfxRect& s, GfxSurface& dst, const GfxRect& d)
{
    GfxFormat f = src.GetDesc().format;
    GfxFormatInfo info = GfxGetFormatInfo(f);
    if (f != dst.GetDesc().format || info.blockBytes || !src.CpuBits() || !dst.CpuBits())
        return false;
    size_t bpp = info.bitsPerPixel / 8;
    for (int32_t y = 0; y < d.Height(); ++y) {
        // Samples at pixel centres: shrinking 4 rows to 2 reads rows 1 * 4 / 4 = 1 and 3 * 4 / 4 =
        // 3. The 64-bit product cannot overflow, and an empty destination never reaches the
        // division.
        int32_t sy = s.top + int32_t((int64_t(y) * 2 + 1) * s.Height() / (int64_t(d.Height()) * 2));
        for (int32_t x = 0; x < d.Width(); ++x) {
            int32_t sx = s.left + int32_t((int64_t(x) * 2 + 1) * s.Width() / (int64_t(d.Width()) * 2));
            std::memcpy(dst.CpuBits() + size_t(d.top + y) * dst.Pitch() + size_t(d.left + x) * bpp,
                        src.CpuBits() + size_t(sy) * src.Pitch() + size_t(sx) * bpp, bpp);
        }
    }
    return true;
}

bool GfxFillRect(GfxSurface& dst, const GfxRect& rect, uint32_t colour)
{
    if (!dst.CpuBits())
        return false;
    uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    uint8_t px[4];
    size_t bpp;
    switch (dst.GetDesc().format) {
    case GfxFormat::A8R8G8B8:
    case GfxFormat::X8R8G8B8:
        std::memcpy(px, &colour, 4);
        bpp = 4;
        break;
    case GfxFormat::R5G6B5: {
        // Keeps the top bits of each channel: 0xFFFF8000 becomes 31 << 11 | 32 << 5 = 0xFC00.
        uint16_t v = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(px, &v, 2);
        bpp = 2;
        break;
    }
    case GfxFormat::A1R5G5B5:
    case GfxFormat::X1R5G5B5: {
        uint16_t v = uint16_t(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(px, &v, 2);
        bpp = 2;
        break;
    }
    case GfxFormat::A4R4G4B4: {
        uint16_t v = uint16_t(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        std::memcpy(px, &v, 2);
        bpp = 2;
        break;
    }
    case GfxFormat::L8:
        px[0] = uint8_t(r);
        bpp = 1;
        break;
    case GfxFormat::A8:
        px[0] = uint8_t(a);
        bpp = 1;
        break;
    default: return false;
    }
    // Clears clip to the surface: a rectangle or viewport reaching past it fills only what lies inside.
    const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    // Compared in 64 bits because the edge is signed and the width unsigned. A rectangle wholly
    // outside ends with left >= right or top >= bottom, and the loops write nothing.
    const int32_t right = int32_t(std::min<int64_t>(rect.right, dst.GetDesc().width));
    const int32_t bottom = int32_t(std::min<int64_t>(rect.bottom, dst.GetDesc().height));
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            std::memcpy(dst.CpuBits() + size_t(y) * dst.Pitch() + size_t(x) * bpp, px, bpp);
    return true;
}

} // namespace plat
