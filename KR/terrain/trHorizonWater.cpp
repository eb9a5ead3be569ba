/*
 * Scans the terrain's four borders for standing water and turns the result into levels for the
 * eight regions round the map. Measure fills the edges first, since the corners and the map's
 * highest level are derived from them, and Regions then pairs each level with its side. Levels
 * stay 0 where no water was found. Grid is independent of this and builds a unit-square mesh as
 * one triangle strip.
 */
#include "KR/terrain/trHorizonWater.h"

#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>

namespace KR {

TerrainBorderLevels TerrainBorderLevels::Measure(const KGE::Terrain& terrain)
{
    TerrainBorderLevels levels;
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    if (across < 3 || down < 3)
        return levels;
    constexpr int32_t kCell = KGE::Terrain::kHeightCell;
    // Above any 16-bit height, so the first wet point always replaces it.
    constexpr uint32_t kNone = 9000000;
    const uint16_t* heights = terrain.VisibleHeights();
    const int32_t right = across - 1, bottom = down - 1;
    // Per edge: the height sample of its k-th inner point.
    const auto sample = [&](int edge, int32_t k) {
        switch (edge) {
        case 0: return KSL::Point(0, k);
        case 1: return KSL::Point(k, 0);
        case 2: return KSL::Point(k, bottom);
        default: return KSL::Point(right, k);
        }
    };
    for (int edge = 0; edge < 4; ++edge) {
        const int32_t n = edge == 0 || edge == 3 ? down : across;
        uint32_t water = kNone, ground = kNone;
        // Both end points are left out, which is why a side under three points returns early with
        // zeros.
        for (int32_t k = 1; k <= n - 2; ++k) {
            const KSL::Point at = sample(edge, k);
            const uint16_t g = heights[size_t(at.y) * size_t(across) + size_t(at.x)];
            const uint16_t w = terrain.GetWaterHeight(KSL::Point(at.x * kCell, at.y * kCell));
            // Water level with the ground counts as dry. The two minima are separate: water 500
            // over ground 300 and 450 over 400 give 450 and 300.
            if (w > g) {
                water = std::min<uint32_t>(water, w);
                ground = std::min<uint32_t>(ground, g);
            }
        }
        if (water != kNone) {
            levels.edgeWater[size_t(edge)] = uint16_t(water);
            levels.edgeGround[size_t(edge)] = uint16_t(ground);
        }
    }
    // Corners from their two edges: (0, 0) from x = 0 and y = 0, (0, max) from x = 0 and y = max,
    // (max, 0) from x = max and y = 0, (max, max) from x = max and y = max.
    static constexpr int kCornerEdges[4][2] = {{0, 1}, {0, 2}, {3, 1}, {3, 2}};
    for (size_t corner = 0; corner < 4; ++corner) {
        const size_t a = size_t(kCornerEdges[corner][0]), b = size_t(kCornerEdges[corner][1]);
        levels.cornerWater[corner] = std::max(levels.edgeWater[a], levels.edgeWater[b]);
        // A dry edge brings its 0 in here, so a corner with one wet edge gets ground 0.
        levels.cornerGround[corner] = std::min(levels.edgeGround[a], levels.edgeGround[b]);
    }
    for (size_t i = 0; i < 4; ++i)
        levels.mapWaterLevel = std::max({levels.mapWaterLevel, levels.edgeWater[i], levels.cornerWater[i]});
    return levels;
}

std::array<TerrainBorderLevels::Region, 8> TerrainBorderLevels::Regions() const
{
    return {{{-1, -1, cornerWater[0], cornerGround[0]},
             {-1, 0, edgeWater[0], edgeGround[0]},
             {-1, 1, cornerWater[1], cornerGround[1]},
             {0, -1, edgeWater[1], edgeGround[1]},
             {0, 1, edgeWater[2], edgeGround[2]},
             {1, -1, cornerWater[2], cornerGround[2]},
             {1, 0, edgeWater[3], edgeGround[3]},
             {1, 1, cornerWater[3], cornerGround[3]}}};
}

namespace HorizonWater {

std::vector<float> Grid()
{
    std::vector<float> grid;
    grid.reserve(480);
    for (int i = 0; i < 10; ++i) {
        const float x0 = float(i) * 0.1f, x1 = float(i + 1) * 0.1f;
        // The first and last points of each strip are doubled, so the triangles joining it to the
        // next have no area. That makes 24 points a strip, 48 floats.
        grid.insert(grid.end(), {x0, 0.0f});
        for (int j = 0; j <= 10; ++j)
            grid.insert(grid.end(), {x0, float(j) * 0.1f, x1, float(j) * 0.1f});
        grid.insert(grid.end(), {x1, 1.0f});
    }
    return grid;
}

} // namespace HorizonWater
} // namespace KR
