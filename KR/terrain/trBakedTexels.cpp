/*
 * Keeps the levels as plain arrays, with level 0 filled from outside through Level. ToTexels turns
 * a changed world rectangle into texels, RebuildMips carries that change up through the levels,
 * and BlockRect gives the whole blocks it touches at one level. Rectangles are half-open: x1 and
 * y1 lie one past the last texel.
 */
#include "KR/terrain/trBakedTexels.h"

#include <algorithm>

namespace KR {

BakedTexels::BakedTexels(int32_t width, int32_t height) : m_width(width), m_height(height)
{
    // Stops once either side falls below 4 texels: 1024 x 512 gives eight levels, the last 8 x 4.
    for (int level = 0; level < kMaxLevels && (width >> level) > 3 && (height >> level) > 3; ++level)
        m_levels.emplace_back(size_t(width >> level) * size_t(height >> level), uint16_t(0));
}

BakedTexelRect BakedTexels::ToTexels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t worldX,
                                     int32_t worldY) const
{
    BakedTexelRect r;
    if (worldX <= 0 || worldY <= 0)
        return r;
    const int64_t w = m_width, h = m_height;
    // Starts round down and ends round up, so a partly covered texel is included: with 1024 texels
    // over 10000 units, 15 to 25 becomes 1 to 3. The products need 64 bits.
    r.x0 = int32_t(std::clamp<int64_t>(int64_t(x0) * w / worldX, 0, w));
    r.y0 = int32_t(std::clamp<int64_t>(int64_t(y0) * h / worldY, 0, h));
    r.x1 = int32_t(std::clamp<int64_t>((int64_t(x1) * w + worldX - 1) / worldX, 0, w));
    r.y1 = int32_t(std::clamp<int64_t>((int64_t(y1) * h + worldY - 1) / worldY, 0, h));
    return r;
}

uint16_t BakedTexels::Average(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    // Each channel is summed apart and half a step is added before the fraction is cut off: blues
    // 1, 1, 2, 2 give (6 + 2) >> 2 = 2.
    const uint32_t red = ((uint32_t(a >> 11) + (b >> 11) + (c >> 11) + (d >> 11)) * 512 + 1024) & 0xf800;
    const uint32_t green = ((uint32_t(a & 0x7e0) + (b & 0x7e0) + (c & 0x7e0) + (d & 0x7e0) + 64) >> 2) & 0x7e0;
    const uint32_t blue = (uint32_t(a & 0x1f) + (b & 0x1f) + (c & 0x1f) + (d & 0x1f) + 2) >> 2;
    return uint16_t(red | green | blue);
}

void BakedTexels::RebuildMips(const BakedTexelRect& rect)
{
    // Levels must go upwards, since each one reads the level rebuilt just before it.
    for (int level = 1; level < LevelCount(); ++level) {
        const int32_t round = (1 << level) - 1;
        const int32_t x0 = rect.x0 >> level, y0 = rect.y0 >> level;
        // The limit matters for odd sizes: 1023 texels would round up to 512, but level 1 has 511,
        // and texel 511 would read past the row below.
        const int32_t x1 = std::min((rect.x1 + round) >> level, LevelWidth(level));
        const int32_t y1 = std::min((rect.y1 + round) >> level, LevelHeight(level));
        const std::vector<uint16_t>& below = m_levels[size_t(level - 1)];
        std::vector<uint16_t>& out = m_levels[size_t(level)];
        const size_t belowWidth = size_t(LevelWidth(level - 1)), width = size_t(LevelWidth(level));
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const uint16_t* top = &below[size_t(2 * y) * belowWidth + size_t(2 * x)];
                out[size_t(y) * width + size_t(x)] = Average(top[0], top[1], top[belowWidth], top[belowWidth + 1]);
            }
    }
}

BakedTexelRect BakedTexels::BlockRect(const BakedTexelRect& rect, int level) const
{
    const int32_t round = (1 << level) - 1;
    BakedTexelRect r;
    // At level 1, 10 to 21 becomes 5 to 11 and then 4 to 12.
    r.x0 = (rect.x0 >> level) / 4 * 4;
    r.y0 = (rect.y0 >> level) / 4 * 4;
    r.x1 = std::min((((rect.x1 + round) >> level) + 3) / 4 * 4, LevelWidth(level));
    r.y1 = std::min((((rect.y1 + round) >> level) + 3) / 4 * 4, LevelHeight(level));
    return r;
}

std::vector<uint8_t> BakedTexels::ExportPixels() const
{
    std::vector<uint8_t> pixels;
    if (m_levels.empty())
        return pixels;
    pixels.reserve(m_levels[0].size() * 3);
    for (uint16_t texel : m_levels[0]) {
        const uint32_t red = texel >> 11, green = (texel >> 5) & 0x3f, blue = texel & 0x1f;
        // The top bits are repeated at the bottom so that full intensity stays full: 31 becomes
        // 255, not 248.
        pixels.push_back(uint8_t(blue << 3 | blue >> 2));
        pixels.push_back(uint8_t(green << 2 | green >> 4));
        pixels.push_back(uint8_t(red << 3 | red >> 2));
    }
    return pixels;
}

} // namespace KR
