#pragma once
// Normal maps packed into DXT5: X in the alpha block, Y in the green channel of the colour block.
#include "platform/image/imgImage.h"

namespace plat {

// The DXT5 chain of a normal map given as uncompressed pixels (blue, green, red and, with 4 bytes
// per pixel, alpha), `width` pixels a row, the bottom row first when `bottomUp`. `out` gets
// `levels` levels; they are built down to the first one narrower or lower than 8 pixels, and the
// smaller ones stay zeroed. Returns the number of levels built: 0, and nothing made, for images
// smaller than 4 pixels in either direction, pixel sizes other than 3 or 4 bytes, or no levels.
uint32_t EncodeNormalMapDXT5(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool bottomUp,
                             const uint8_t* pixels, uint32_t levels, Image* out);

} // namespace plat
