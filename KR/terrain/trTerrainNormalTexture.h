#pragma once
// The terrain's normal texture: one A1R5G5B5 texel per height sample on a power-of-two grid, three
// 5-bit channels holding 16 + 15.5 x the normal (red x, green y, blue up) and bit 15 set where the
// ground stands above the water. Kept on the CPU, level by level, so that edits rewrite only the
// texels under them and the export reads what the device shows.
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace KGE {
class Terrain;
}

namespace KR {

class TerrainNormalTexture {
public:
    static constexpr uint16_t kDry = 0x8000;

    // Sized for the map's height grid: 2^floor(log2(points - 1)) a side, down to 16 texels on the
    // shorter side. A map too small for one level keeps no levels.
    explicit TerrainNormalTexture(const KGE::Terrain& terrain);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t LevelCount() const { return uint32_t(m_levels.size()); }
    // Texels of a level, row-major, (Width() >> level) a row.
    const std::vector<uint16_t>& Level(uint32_t level) const { return m_levels[level]; }

    // Rewrites the texels under a world rectangle and the levels above them; the texel rectangle
    // of each level that changed goes to `changed` (one box per level, empty when none).
    void Update(const KSL::Box& world, std::vector<KSL::Box>& changed);

    // The texel of level 0 at (u, v) from the heights and water around its sample.
    uint16_t ComputeTexel(uint32_t u, uint32_t v) const;
    // A texel of a higher level from its four sources: their summed vectors normalised, dry when at
    // least two are.
    static uint16_t Average(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    // The 32-bit BGRA pixels of level 0, row 0 first: 5-bit channels widened to 8 bits, alpha 255 on
    // dry texels.
    std::vector<uint8_t> ExportPixels() const;

private:
    const KGE::Terrain& m_terrain;
    uint32_t m_width = 0, m_height = 0;
    std::vector<std::vector<uint16_t>> m_levels;
};

} // namespace KR
