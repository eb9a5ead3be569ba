#pragma once
// The water and the seabed beyond the map: eight flat regions round its borders, at the levels the
// water along each edge stands at.
#include <array>
#include <cstdint>
#include <vector>

namespace KGE {
class Terrain;
}

namespace KR {

struct TerrainBorderLevels {
    // Edges x = 0, y = 0, y = max, x = max: the lowest water standing above the ground on the edge
    // and the lowest ground under such water (height units; 0 for an edge without).
    std::array<uint16_t, 4> edgeWater{}, edgeGround{};
    // Corners (0, 0), (0, max), (max, 0), (max, max): the larger water and the smaller ground of
    // their two edges.
    std::array<uint16_t, 4> cornerWater{}, cornerGround{};
    // The highest of the eight water levels.
    uint16_t mapWaterLevel = 0;

    static TerrainBorderLevels Measure(const KGE::Terrain& terrain);

    struct Region {
        int32_t dx, dy;
        uint16_t water, ground;
    };
    // The eight regions in drawing order: (-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1),
    // (1, 0), (1, 1) - outside the map's low or high side, or along it for 0.
    std::array<Region, 8> Regions() const;
};

namespace HorizonWater {

// The unit square in ten strips of 0.1: 240 (x, y) pairs drawn as one strip of 238 triangles.
std::vector<float> Grid();
constexpr uint32_t kGridTriangles = 238;

} // namespace HorizonWater
} // namespace KR
