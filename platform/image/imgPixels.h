#pragma once
// Conversion of pixels between formats through four floats per pixel (red, green, blue, alpha in
// 0..1 for fixed-point formats). Channels a format lacks read as 1, luminance as the grey level.
#include "platform/gfx/gfxTypes.h"

#include <cstdint>
#include <vector>

namespace plat {

bool ImageCanConvert(GfxFormat format);

// A whole surface of `format` (block formats included) to packed RGBA floats, width x height.
bool DecodeSurface(GfxFormat format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                   std::vector<float>* rgba);
// Packed RGBA floats to a surface; block formats are compressed (range fit when `fast`).
bool EncodeSurface(GfxFormat format, const float* rgba, uint32_t width, uint32_t height, uint8_t* bits, uint32_t pitch,
                   bool fast = false);

// DXT blocks to and from 8-bit RGBA (bytes in R, G, B, A order).
bool DecodeBlocks(GfxFormat format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* rgba);
bool EncodeBlocks(GfxFormat format, const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, bool fast);

// Images this large or larger are compressed with the fast fit by default.
constexpr uint32_t kImageFastCompressPixels = 512 * 512;

float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

} // namespace plat
