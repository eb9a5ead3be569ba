#pragma once
// Copies between the CPU images of surfaces, shared by the device's updates and the null back end.
#include "platform/gfx/gfxResources.h"

namespace plat {

// Same-format copy of a rectangle; block formats need 4-aligned rectangles. False when the
// surfaces have no CPU image or the formats differ.
bool GfxCopyRect(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxPoint& dstPoint);

// Same-format scaled copy with nearest sampling (uncompressed formats only).
bool GfxStretchNearest(GfxSurface& src, const GfxRect& srcRect, GfxSurface& dst, const GfxRect& dstRect);

// Fills a rectangle with an A8R8G8B8 colour converted to the surface's format.
bool GfxFillRect(GfxSurface& dst, const GfxRect& rect, uint32_t colour);

} // namespace plat
