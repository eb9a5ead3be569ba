#pragma once
// Normal maps packed into DXT5: X in the alpha block, Y in the green channel of the colour block.
#include "platform/gfx/gfxDevice.h"

namespace KR {

// A managed DXT5 texture with a full chain, filled from uncompressed pixels (blue, green, red and,
// with 4 bytes per pixel, alpha), `width` pixels a row. Levels are built down to the first one
// narrower or lower than 8 pixels; smaller ones keep their created content. Images smaller than
// 4 pixels in either direction, and pixel sizes other than 3 or 4 bytes, are refused.
plat::GfxResult CreateNormalMapDXT5(plat::GfxDevice& device, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                    bool bottomUp, const uint8_t* pixels, plat::GfxTexture** out);

} // namespace KR
