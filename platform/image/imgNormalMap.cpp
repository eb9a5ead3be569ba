/*
 * Compresses a normal map and its smaller levels into DXT5 blocks, keeping two components and
 * dropping blue. EncodeNormalMapDXT5 walks the levels: EncodeBlock packs each 4x4 group seen
 * through a PixelGrid, then Downsample makes the pixels of the next level, which a new grid views.
 * The grid owns nothing, so the buffer behind it must outlive its use.
 */
#include "platform/image/imgNormalMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat {

namespace {
// Maps a step from the lowest value (0) to the highest (7) to its DXT5 index, where 0 is the first
// endpoint, 1 the second, and 2 to 7 run from the first towards the second.
constexpr uint8_t kAlphaIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};

struct PixelGrid {
    const uint8_t* bytes;
    uint32_t stride; // bytes from one row to the next
    uint32_t bpp;
    uint32_t height;
    bool bottomUp;
    const uint8_t* At(uint32_t x, uint32_t y) const
    {
        // Callers count y from the top; with height 8 and bottomUp, y = 0 reads stored row 7.
        const uint32_t row = bottomUp ? height - 1 - y : y;
        return bytes + size_t(row) * stride + size_t(x) * bpp;
    }
};

void EncodeBlock(const PixelGrid& grid, uint32_t bx, uint32_t by, uint8_t* block)
{
    uint8_t green[16], red[16];
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t* p = grid.At(bx * 4 + i % 4, by * 4 + i / 4);
        green[i] = p[1];
        red[i] = p[2];
    }
    const auto [gMin, gMax] = std::minmax_element(green, green + 16);
    const auto [rMin, rMax] = std::minmax_element(red, red + 16);

    // Storing the larger endpoint first selects the mode with eight interpolated values. If both
    // are equal, the zero indices pick that value.
    block[0] = *rMax;
    block[1] = *rMin;
    uint64_t alphaBits = 0;
    if (*rMax > *rMin) {
        // Fixed point with 10000 as one step: for reds from 100 to 200 the scale is 700, and 150
        // gives (35000 + 5000) / 10000 = step 4.
        const int scale = 70000 / (*rMax - *rMin);
        for (uint32_t i = 0; i < 16; ++i) {
            const int k = ((red[i] - *rMin) * scale + 5000) / 10000;
            alphaBits |= uint64_t(kAlphaIndex[std::clamp(k, 0, 7)]) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(alphaBits >> (8 * i));

    // Multiplying by 8 puts the top six bits of green into the 5-6-5 green field: 200 becomes
    // 0x640, which is 50 << 5.
    const uint16_t colour0 = uint16_t((*gMax * 8) & 0x7e0), colour1 = uint16_t((*gMin * 8) & 0x7e0);
    block[8] = uint8_t(colour0);
    block[9] = uint8_t(colour0 >> 8);
    block[10] = uint8_t(colour1);
    block[11] = uint8_t(colour1 >> 8);
    uint32_t colourBits = 0;
    if (*gMax > *gMin) {
        const int scale = 10000 / (*gMax - *gMin);
        for (uint32_t i = 0; i < 16; ++i) {
            const int t = (green[i] - *gMin) * scale;
            // The cuts lie at 1/6, 1/2 and 5/6 of the range, halfway between the four palette
            // values. Indices 1, 3, 2, 0 go from lowest to highest.
            const uint32_t index = t <= 1666 ? 1 : t <= 4999 ? 3 : t < 8333 ? 2 : 0;
            colourBits |= index << (2 * i);
        }
    }
    std::memcpy(block + 12, &colourBits, 4);
}

// The next level: each pixel the normalised sum of its four sources, top row first.
std::vector<uint8_t> Downsample(const PixelGrid& grid, uint32_t width, uint32_t height)
{
    const uint32_t newWidth = std::max(width / 2, 1u), newHeight = std::max(height / 2, 1u);
    std::vector<uint8_t> next(size_t(newWidth) * newHeight * grid.bpp, 0);
    for (uint32_t y = 0; y < newHeight; ++y)
        for (uint32_t x = 0; x < newWidth; ++x) {
            double sum[3] = {0, 0, 0};
            for (uint32_t s = 0; s < 4; ++s) {
                const uint8_t* p = grid.At(std::min(2 * x + s % 2, width - 1), std::min(2 * y + s / 2, height - 1));
                // Centres bytes on zero so that opposite directions cancel out; a sum of zero
                // length is written as 127, the middle.
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c] - 127.5;
            }
            const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            uint8_t* out = next.data() + (size_t(y) * newWidth + x) * grid.bpp;
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(((length > 0 ? sum[c] / length : 0.0) + 1.0) * 127.5);
        }
    return next;
}
} // namespace

uint32_t EncodeNormalMapDXT5(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool bottomUp,
                             const uint8_t* pixels, uint32_t levels, Image* out)
{
    if (width < 4 || height < 4 || (bytesPerPixel != 3 && bytesPerPixel != 4) || !pixels || levels == 0)
        return 0;
    *out = Image(GfxFormat::DXT5, width, height, levels);
    // Level 0 is read where it lies; each smaller level is made from the one before.
    std::vector<uint8_t> work;
    PixelGrid grid{pixels, width * bytesPerPixel, bytesPerPixel, height, bottomUp};
    uint32_t built = 0;
    while (built < levels) {
        const uint32_t levelWidth = out->LevelWidth(built), levelHeight = out->LevelHeight(built);
        const uint32_t blocksX = std::max(levelWidth / 4, 1u), blocksY = std::max(levelHeight / 4, 1u);
        uint8_t* bits = out->Bits(0, built);
        const uint32_t pitch = out->Pitch(built);
        for (uint32_t by = 0; by < blocksY; ++by)
            for (uint32_t bx = 0; bx < blocksX; ++bx)
                EncodeBlock(grid, bx, by, bits + size_t(by) * pitch + bx * 16);
        ++built;
        // Halving a side below 8 would leave fewer than the 4 pixels EncodeBlock reads. A 16x16
        // map with 5 levels stops after 16, 8 and 4 and returns 3.
        if (levelWidth < 8 || levelHeight < 8)
            break;
        work = Downsample(grid, levelWidth, levelHeight);
        // The assignment above replaced the buffer the old grid may have pointed into, so the grid
        // must be rebuilt here. Downsample writes the top row first, hence bottomUp is false from
        // now on.
        grid = PixelGrid{work.data(), std::max(levelWidth / 2, 1u) * bytesPerPixel, bytesPerPixel,
                         std::max(levelHeight / 2, 1u), false};
    }
    return built;
}

} // namespace plat
