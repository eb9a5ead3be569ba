/*
 * Keeps packed terrain normals in a chain of halving levels and brings them up to date one
 * rectangle at a time. Update maps a world rectangle to height samples and then to texels, fills
 * level 0 through ComputeTexel, and derives each further level from the one before through
 * Average; ExportPixels reads level 0 back. The constructor only sizes and zeroes the levels, so
 * texels hold no normal until an Update covers them. The terrain is held by reference and must
 * outlive the object.
 */
#include "KR/terrain/trTerrainNormalTexture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrainVb.h"

#include <algorithm>
#include <cmath>

namespace KR {

namespace {

uint32_t FloorLog2(uint32_t v)
{
    uint32_t log = 0;
    while (v >>= 1)
        ++log;
    return log;
}

// 16 + 15.5 x the component, rounded; a component of exactly 1 would reach 32 and spill into the
// next channel, so the channel stops at 31.
uint16_t Channel(float component)
{
    return uint16_t(std::clamp(int(std::lround(16.0f + 15.5f * component)), 0, 31));
}

// A level, dry texel packs 16, 16 and 31 into 0xC21F.
uint16_t Pack(float x, float y, float z, bool dry)
{
    return uint16_t((dry ? TerrainNormalTexture::kDry : 0) | Channel(x) << 10 | Channel(y) << 5 | Channel(z));
}

// Takes off the offset of 16 but not the 15.5 scale, which Average's normalising makes irrelevant.
int Signed(uint16_t texel, int shift)
{
    return int((texel >> shift) & 31) - 16;
}

uint8_t Widen(uint16_t texel, int shift)
{
    const uint32_t c = (texel >> shift) & 31;
    // Repeating the top three bits below makes 31 widen to 255 rather than 248, while 0 stays 0.
    return uint8_t(c << 3 | c >> 2);
}

} // namespace

TerrainNormalTexture::TerrainNormalTexture(const KGE::Terrain& terrain) : m_terrain(terrain)
{
    if (terrain.PointsAcross() < 2 || terrain.PointsDown() < 2)
        return;
    const uint32_t logWidth = FloorLog2(uint32_t(terrain.PointsAcross() - 1));
    const uint32_t logHeight = FloorLog2(uint32_t(terrain.PointsDown() - 1));
    const uint32_t shorter = std::min(logWidth, logHeight);
    if (shorter <= 4)
        return;
    m_width = 1u << logWidth;
    m_height = 1u << logHeight;
    // A shorter side of 256 keeps four levels, 256 down to 32, so each level that Average reads
    // has even sides.
    m_levels.resize(shorter - 4);
    for (uint32_t level = 0; level < m_levels.size(); ++level)
        m_levels[level].assign(size_t(m_width >> level) * size_t(m_height >> level), 0);
}

uint16_t TerrainNormalTexture::ComputeTexel(uint32_t u, uint32_t v) const
{
    const uint32_t across = uint32_t(m_terrain.PointsAcross()), down = uint32_t(m_terrain.PointsDown());
    // The nearest sample, held one short of the last so that p + 1 exists: with 301 points over
    // 256 texels, u = 255 gives 299.
    const uint32_t p = std::min((u * (across - 1) + m_width / 2) / m_width, across - 2);
    const uint32_t q = std::min((v * (down - 1) + m_height / 2) / m_height, down - 2);
    const uint16_t* h = m_terrain.VisibleHeights();
    const float a = h[q * across + p], b = h[q * across + p + 1], c = h[(q + 1) * across + p],
                d = h[(q + 1) * across + p + 1];
    // Each slope uses two opposite edges of the cell: b and d both 100 above a and c give dx = 1
    // and a normal along (-1, 0, 1).
    const float dx = (b + d - a - c) * 0.005f, dy = (c + d - a - b) * 0.005f;
    const float scale = TerrainVb::FastInverseSqrt(dx * dx + dy * dy + 1.0f);
    const KSL::Point sample(int32_t(p) * KGE::Terrain::kHeightCell, int32_t(q) * KGE::Terrain::kHeightCell);
    return Pack(-dx * scale, -dy * scale, scale, float(m_terrain.GetWaterHeight(sample)) < a);
}

uint16_t TerrainNormalTexture::Average(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    float sum[3];
    for (int i = 0; i < 3; ++i) {
        const int shift = 10 - 5 * i;
        sum[i] = float(Signed(a, shift) + Signed(b, shift) + Signed(c, shift) + Signed(d, shift));
    }
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (length > 0)
        for (float& component : sum)
            component /= length;
    const int dry = (a >> 15) + (b >> 15) + (c >> 15) + (d >> 15);
    return Pack(sum[0], sum[1], sum[2], dry >= 2);
}

void TerrainNormalTexture::Update(const KSL::Box& world, std::vector<KSL::Box>& changed)
{
    // Sized before the early returns, so that a caller can index a box for each level even when
    // nothing changes.
    changed.assign(m_levels.size(), KSL::Box());
    if (m_levels.empty() || world.min.x >= world.max.x || world.min.y >= world.max.y)
        return;
    const int64_t across = m_terrain.PointsAcross() - 1, down = m_terrain.PointsDown() - 1;
    constexpr int32_t kCell = KGE::Terrain::kHeightCell;
    // A texel reads the samples right of and below its own, so the sample column and row before the
    // rectangle's first change the texels that read them.
    const int64_t c0 = std::clamp<int64_t>(world.min.x / kCell - 1, 0, across);
    const int64_t r0 = std::clamp<int64_t>(world.min.y / kCell - 1, 0, down);
    // Widened to 64 bits before rounding up, since adding to a maximum near the int32 limit would
    // overflow.
    const int64_t c1 = std::clamp<int64_t>((int64_t(world.max.x) + kCell - 1) / kCell, 0, across);
    const int64_t r1 = std::clamp<int64_t>((int64_t(world.max.y) + kCell - 1) / kCell, 0, down);
    int64_t u0 = m_width * c0 / across, v0 = m_height * r0 / down;
    // The end rounds up and is exclusive: with 300 cells over 256 texels, c0 = 10 and c1 = 13 give
    // texels 8 to 11.
    int64_t u1 = (m_width * c1 + across - 1) / across, v1 = (m_height * r1 + down - 1) / down;
    if (u0 >= u1 || v0 >= v1)
        return;
    for (int64_t v = v0; v < v1; ++v)
        for (int64_t u = u0; u < u1; ++u)
            m_levels[0][size_t(v) * m_width + size_t(u)] = ComputeTexel(uint32_t(u), uint32_t(v));
    changed[0] = KSL::Box(KSL::Point(int32_t(u0), int32_t(v0)), KSL::Point(int32_t(u1), int32_t(v1)));
    for (size_t level = 1; level < m_levels.size(); ++level) {
        u0 = (u0 & ~int64_t(1)) / 2, v0 = (v0 & ~int64_t(1)) / 2;
        // Rounding outwards takes in a parent with even one changed source: 5 to 8 becomes 2 to 4,
        // ends exclusive.
        u1 = (u1 + 1) / 2, v1 = (v1 + 1) / 2;
        const size_t sourceWidth = m_width >> (level - 1), width = m_width >> level;
        const std::vector<uint16_t>& source = m_levels[level - 1];
        for (int64_t v = v0; v < v1; ++v)
            for (int64_t u = u0; u < u1; ++u) {
                const size_t at = size_t(2 * v) * sourceWidth + size_t(2 * u);
                m_levels[level][size_t(v) * width + size_t(u)] =
                    Average(source[at], source[at + 1], source[at + sourceWidth], source[at + sourceWidth + 1]);
            }
        changed[level] = KSL::Box(KSL::Point(int32_t(u0), int32_t(v0)), KSL::Point(int32_t(u1), int32_t(v1)));
    }
}

std::vector<uint8_t> TerrainNormalTexture::ExportPixels() const
{
    std::vector<uint8_t> pixels;
    if (m_levels.empty())
        return pixels;
    pixels.reserve(m_levels[0].size() * 4);
    for (uint16_t texel : m_levels[0]) {
        // The shifts rise from the lowest field, blue, to give the BGRA byte order.
        pixels.push_back(Widen(texel, 0));
        pixels.push_back(Widen(texel, 5));
        pixels.push_back(Widen(texel, 10));
        pixels.push_back(texel & kDry ? 255 : 0);
    }
    return pixels;
}

} // namespace KR
