/*
 * Computes the vertex and index data of the ground patches, the coarser ground blocks and the
 * water, reading heights from the terrain and filling plain memory. The index builders rely on the
 * vertex order of their counterparts: rows of 17 for patches, rows of kLodSide for the coarse
 * blocks, and 25 vertices per water patch, with patches numbered by WaterPatchIndex. Changing one
 * side of such a pair means changing the other. No state is kept between calls.
 */
#include "KR/terrain/trTerrainVb.h"

#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace KR::TerrainVb {

// Guesses 1 / sqrt(v) from the halved exponent bits, then refines it with one Newton step to
// within about 0.2 percent. v must be positive; the callers here add 4 to a sum of squares, so
// theirs is.
float FastInverseSqrt(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits = 0x5f375a86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * v * y * y);
}

// The height is split, its high byte lowest and its low byte on top, with the normal's y and x
// between. Height 0x1234 with a level normal (both 0, stored as 128) packs to 0x34808012.
uint32_t PackGroundVertex(uint16_t height, float nx, float ny)
{
    const uint32_t bx = uint32_t(std::lround((nx + 1.0f) * 127.5f)) & 0xff;
    const uint32_t by = uint32_t(std::lround((ny + 1.0f) * 127.5f)) & 0xff;
    return uint32_t(height >> 8) | by << 8 | bx << 16 | uint32_t(height & 0xff) << 24;
}

// Writes kPatchSamples squared values, row after row. Sample 16 of a patch is sample 0 of the
// next, so both get the same height and normal along their shared edge. The arguments are column
// then row, the reverse of BuildLodVertices.
void BuildFarPatchVertices(int32_t column, int32_t row, const KGE::Terrain& terrain, uint32_t* out)
{
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    const uint16_t* heights = terrain.VisibleHeights();
    // A neighbour off the map is replaced by the sample itself, so at the border the slope comes
    // from one side only.
    const auto at = [&](int32_t i, int32_t j, int32_t fi, int32_t fj) {
        if (i < 0 || j < 0 || i >= w || j >= h)
            i = fi, j = fj;
        return heights[size_t(j) * size_t(w) + size_t(i)];
    };
    for (int32_t r = 0; r < kPatchSamples; ++r)
        for (int32_t c = 0; c < kPatchSamples; ++c) {
            const int32_t i = std::min(column * 16 + c, w - 1), j = std::min(row * 16 + r, h - 1);
            // Left minus right, so ground rising to the right tilts the normal left. The upward
            // part is fixed at 2, hence the 4 under the root: a difference of 200 gives (2, 0, 2),
            // or about 0.707 for x.
            const float dx = (float(at(i - 1, j, i, j)) - float(at(i + 1, j, i, j))) * 0.01f;
            const float dy = (float(at(i, j - 1, i, j)) - float(at(i, j + 1, i, j))) * 0.01f;
            const float inverse = FastInverseSqrt(dx * dx + dy * dy + 4.0f);
            *out++ = PackGroundVertex(at(i, j, i, j), dx * inverse, dy * inverse);
        }
}

// A block spans 16 x step cells, but row and column still count patches of 16 cells, so with step
// 4 the next block is four columns on.
void BuildLodVertices(int32_t row, int32_t column, int32_t step, const KGE::Terrain& terrain, int32_t skirtDrop,
                      LodVertex* out)
{
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    const uint16_t* heights = terrain.VisibleHeights();
    const auto at = [&](int32_t i, int32_t j) {
        return heights[size_t(std::clamp(j, 0, h - 1)) * size_t(w) + size_t(std::clamp(i, 0, w - 1))];
    };
    for (int32_t l = -1; l <= 17; ++l)
        for (int32_t k = -1; k <= 17; ++k) {
            // The outer ring takes the place of the nearest edge vertex and differs from it only
            // in height. This makes a vertical skirt that covers gaps against neighbours of
            // another step.
            const int32_t u = std::clamp(k, 0, 16), v = std::clamp(l, 0, 16);
            const int32_t i = std::min(16 * column + u * step, w - 1), j = std::min(16 * row + v * step, h - 1);
            // The normal of the ground at the sample, one cell (not one step) to each side.
            const float dx = (float(at(i - 1, j)) - float(at(i + 1, j))) * 0.01f;
            const float dy = (float(at(i, j - 1)) - float(at(i, j + 1))) * 0.01f;
            const float inverse = FastInverseSqrt(dx * dx + dy * dy + 4.0f);
            const auto byte = [](float n) { return uint32_t(std::lround((n + 1.0f) * 127.5f)) & 0xff; };
            const bool skirt = l < 0 || l > 16 || k < 0 || k > 16;
            // Signed, because a sample lower than skirtDrop ends up below zero.
            const int32_t height = int32_t(at(i, j)) - (skirt ? skirtDrop : 0);
            *out++ = {2.0f * float(step * u), 2.0f * float(step * v), float(height) / 255.0f,
                      byte(dx * inverse) << 16 | byte(dy * inverse) << 8 | byte(2.0f * inverse)};
        }
}

// Expects kLodSide vertices a row, the 19 that BuildLodVertices writes with its skirt. The first
// cell gives 0, 1, 19, 19, 1, 20.
std::vector<uint16_t> LodIndices()
{
    std::vector<uint16_t> indices;
    indices.reserve(kLodIndices);
    for (int32_t r = 0; r < kLodSide - 1; ++r)
        for (int32_t c = 0; c < kLodSide - 1; ++c) {
            const auto at = [](int32_t rr, int32_t cc) { return uint16_t(kLodSide * rr + cc); };
            for (uint16_t index : {at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c), at(r, c + 1), at(r + 1, c + 1)})
                indices.push_back(index);
        }
    return indices;
}

// Uses the same row order as BuildFarPatchVertices, so equal vertex numbers mean the same sample.
// Positions are relative to the patch and reach 32 where the texture coordinates reach 1.
std::vector<GridVertex> GridWithTexCoords()
{
    std::vector<GridVertex> grid;
    for (int32_t r = 0; r < kPatchSamples; ++r)
        for (int32_t c = 0; c < kPatchSamples; ++c)
            grid.push_back({2.0f * float(c), 2.0f * float(r), float(c) / 16.0f, float(r) / 16.0f});
    return grid;
}

// One strip of 574 indices for the 16 rows. Repeating a row's last index and the next row's first
// joins them through triangles without area: 33, 16, 16, 34, 34, 17. The two extra indices keep
// the count per row even, so the winding does not flip.
std::vector<uint16_t> PatchStripIndices()
{
    std::vector<uint16_t> indices;
    for (int32_t r = 0; r < 16; ++r) {
        if (r > 0)
            indices.push_back(uint16_t(17 * (r + 1)));
        for (int32_t c = 0; c < kPatchSamples; ++c) {
            indices.push_back(uint16_t(17 * (r + 1) + c));
            indices.push_back(uint16_t(17 * r + c));
        }
        if (r < 15)
            indices.push_back(indices.back());
    }
    return indices;
}

// Sixteen patches of 96 indices each, so the patch numbered m within its block starts at index 96
// x m and vertex 25 x m.
std::vector<uint16_t> WaterBlockIndices()
{
    std::vector<uint16_t> indices;
    for (int32_t block = 0; block < 16; ++block)
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t t = 25 * block + 5 * r + c;
                for (int32_t v : {t + 5, t, t + 6, t + 6, t, t + 1})
                    indices.push_back(uint16_t(v));
            }
    return indices;
}

// Lists just the triangles that may show water, numbered 0 to 24 within the patch. The list is
// empty when no ground sample lies below the water.
std::vector<uint16_t> PartialWaterIndices(int32_t row, int32_t column, const KGE::Terrain& terrain)
{
    std::vector<uint16_t> indices;
    const int32_t waterAcross = terrain.WaterPointsAcross(), waterDown = terrain.WaterPointsDown();
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    const uint16_t* water = const_cast<KGE::Terrain&>(terrain).Water();
    const uint16_t* ground = terrain.VisibleHeights();
    const auto w = [&](int32_t i, int32_t j) {
        return water[size_t(std::min(j, waterDown - 1)) * size_t(waterAcross) + size_t(std::min(i, waterAcross - 1))];
    };
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t wx = 4 * column + i, wy = 4 * row + j;
            const uint16_t tl = w(wx, wy), tr = w(wx + 1, wy), bl = w(wx, wy + 1), br = w(wx + 1, wy + 1);
            const uint16_t lowerLeft = std::max({tl, bl, br}), upperRight = std::max({tl, br, tr});
            bool keepLowerLeft = false, keepUpperRight = false;
            for (int32_t b = 0; b <= 4; ++b)
                for (int32_t a = 0; a <= 4; ++a) {
                    const int32_t x = std::min(16 * column + 4 * i + a, across - 1);
                    const int32_t y = std::min(16 * row + 4 * j + b, down - 1);
                    const uint16_t g = ground[size_t(y) * size_t(across) + size_t(x)];
                    // Ground is compared with the triangle's highest corner, which may keep a
                    // hidden triangle but not drop a visible one. Samples on the diagonal (a == b)
                    // count for both halves, and ground level with that corner does not count.
                    keepLowerLeft |= a <= b && g < lowerLeft;
                    keepUpperRight |= a >= b && g < upperRight;
                }
            const int32_t t = 5 * j + i;
            if (keepLowerLeft)
                for (int32_t v : {t + 5, t, t + 6})
                    indices.push_back(uint16_t(v));
            if (keepUpperRight)
                for (int32_t v : {t + 6, t, t + 1})
                    indices.push_back(uint16_t(v));
        }
    return indices;
}

// Blocks of 4 x 4 patches are numbered row by row, and the patches inside by interleaving the bits
// of column and row. Columns are padded to a multiple of 4: with 10 columns, row 5, column 6 is
// block 4, place 6, so 70.
int32_t WaterPatchIndex(int32_t row, int32_t column, int32_t columns)
{
    const int32_t across = (columns + 3) / 4 * 4;
    const int32_t m = (column & 1) + 2 * (row & 1) + 4 * ((column >> 1) & 1) + 8 * ((row >> 1) & 1);
    return 16 * ((row / 4) * across / 4 + column / 4) + m;
}

uint32_t PackWaterVertex(uint16_t water, uint16_t shore)
{
    return uint32_t(water >> 8) | uint32_t(shore >> 8) << 8 | uint32_t(shore & 0xff) << 16 |
           uint32_t(water & 0xff) << 24;
}

// Writes 25 vertices whose shore value is the water depth, drawn towards kShallow near the map's
// edges.
void BuildWaterPatchVertices(int32_t row, int32_t column, const KGE::Terrain& terrain, uint32_t* out)
{
    constexpr int32_t kWaterCell = 800, kHeightCell = 200, kShallow = 2560;
    const int32_t waterAcross = terrain.WaterPointsAcross(), waterDown = terrain.WaterPointsDown();
    const uint16_t* water = const_cast<KGE::Terrain&>(terrain).Water();
    const int32_t sizeX = terrain.Width(), sizeY = terrain.Height();
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t x = 4 * column + i, y = 4 * row + j;
            const int32_t X = x * kWaterCell, Y = y * kWaterCell;
            const int32_t w =
                water[size_t(std::min(y, waterDown - 1)) * size_t(waterAcross) + size_t(std::min(x, waterAcross - 1))];
            const int32_t g = int32_t(terrain.InterpolateGrid(KSL::Point(X, Y), kHeightCell, terrain.VisibleHeights(),
                                                              terrain.PointsAcross(), terrain.PointsDown()));
            const int32_t depth = std::max(w - g, 0);
            // The nearest edge (the first of equals) and the place along it.
            int32_t distance = 100000, along = 0;
            for (const auto& [edge, place] :
                 {std::pair{X, Y}, std::pair{Y, X}, std::pair{sizeX - X, Y}, std::pair{sizeY - Y, X}})
                if (edge < distance)
                    distance = edge, along = place;
            // The fade length varies along the edge: each 8192 units has its own value, and k1
            // leads linearly to the next, so there are no jumps. At 12288, k0 and k1 are both 1549
            // and the fade is 1549 + 774 + 2000 = 4323.
            const int32_t k0 = (1549 * (along / 8192)) % 8192, k1 = (k0 + 1549) % 8192 - k0;
            const int32_t fade = k0 + k1 * (along % 8192) / 8192 + 2000;
            const int32_t d = std::min(distance, fade);
            // At the edge this is kShallow whatever the depth, and from the fade length inwards
            // the true depth. Depth 6656 at 1000 of a 4000 fade gives 3584.
            int32_t shore = (depth - kShallow) * d / fade + kShallow;
            if (d <= kWaterCell)
                shore += kWaterEdgeMark;
            *out++ = PackWaterVertex(uint16_t(w), uint16_t(shore));
        }
}

// Places each patch where WaterPatchIndex numbers it, as WaterBlockIndices expects: row 1, column
// 0 is patch 2, so its vertices start at 50, at position (0, 32).
std::vector<WaterPosition> WaterBlockPositions()
{
    std::vector<WaterPosition> positions(16 * kWaterPatchVertices);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            for (int32_t j = 0; j < 5; ++j)
                for (int32_t i = 0; i < 5; ++i)
                    positions[size_t(kWaterPatchVertices * WaterPatchIndex(row, column, 4) + 5 * j + i)] = {
                        32.0f * float(column) + 8.0f * float(i), 32.0f * float(row) + 8.0f * float(j), 0.0f, 0.0f};
    return positions;
}

} // namespace KR::TerrainVb
