#pragma once
// The baked terrain's texels on the CPU: its R5G6B5 levels (those larger than 3 texels on both
// sides), the rectangle of texels a world rectangle covers, the 2 x 2 averages the levels above
// level 0 are rebuilt with, and the 24-bit export of level 0.
#include <cstdint>
#include <vector>

namespace KR {

struct BakedTexelRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class BakedTexels {
public:
    static constexpr int kMaxLevels = 12;

    BakedTexels(int32_t width, int32_t height);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int LevelCount() const { return int(m_levels.size()); }
    int32_t LevelWidth(int level) const { return m_width >> level; }
    int32_t LevelHeight(int level) const { return m_height >> level; }
    std::vector<uint16_t>& Level(int level) { return m_levels[size_t(level)]; }
    const std::vector<uint16_t>& Level(int level) const { return m_levels[size_t(level)]; }

    // The texels a world rectangle covers on a map of worldX x worldY units (ends rounded up).
    BakedTexelRect ToTexels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t worldX, int32_t worldY) const;
    // Levels 1 and up over the texels of a level-0 rectangle, each texel the rounded average of the
    // 2 x 2 texels below it.
    void RebuildMips(const BakedTexelRect& rect);
    // The rectangle of a level-0 rectangle at a level, widened to whole 4 x 4 blocks and kept within
    // the level.
    BakedTexelRect BlockRect(const BakedTexelRect& rect, int level) const;
    // Level 0 as 24-bit pixels, top row first, blue, green, red.
    std::vector<uint8_t> ExportPixels() const;

    static uint16_t Average(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

private:
    int32_t m_width, m_height;
    std::vector<std::vector<uint16_t>> m_levels;
};

} // namespace KR
