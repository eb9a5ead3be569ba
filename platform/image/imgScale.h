#pragma once
// Resampling of RGBA float images: halving for mip chains and free scaling for loads.
#include "platform/image/imgImage.h"

#include <vector>

namespace plat {

enum class ImageFilter : uint32_t {
    None,   // no scaling: the source is cut or padded to the destination
    Point,  // nearest texel
    Linear, // bilinear
    Box,    // mean of the covered texels
};

// Next level of a chain: each texel the mean of the (up to) 2x2 it covers.
void BoxHalve(const float* src, uint32_t width, uint32_t height, std::vector<float>* dst);
void ScaleRgba(const float* src, uint32_t srcW, uint32_t srcH, float* dst, uint32_t dstW, uint32_t dstH,
               ImageFilter filter);

// Rebuilds levels after `fromLevel` of every face from that level with the box filter; block
// formats are decoded and compressed again.
bool GenerateMips(Image* image, uint32_t fromLevel = 0);

} // namespace plat
