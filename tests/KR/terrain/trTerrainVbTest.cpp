// The terrain's packed vertices and index lists, byte for byte.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainVb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace KR::TerrainVb;

TEST(TerrainVb, FastInverseSqrtIsCloseToTheTrueValue)
{
    for (float v : {0.25f, 1.0f, 4.0f, 5.0f, 1234.5f})
        EXPECT_NEAR(FastInverseSqrt(v), 1.0f / std::sqrt(v), 0.002f / std::sqrt(v)) << v;
}

TEST(TerrainVb, PackedVertexHoldsHeightAndNormal)
{
    EXPECT_EQ(PackGroundVertex(0x1234, 0.0f, 0.0f), 0x34808012u);
    EXPECT_EQ(PackGroundVertex(0x00FF, 1.0f, -1.0f), 0xFFFF0000u);

    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    // A slope rising along x at the sample (17, 0): dx = (h(16) - h(18)) * 0.01 = -2.
    terrain.VisibleHeights()[18] = 1200;
    std::vector<uint32_t> vertices(kPatchVertices);
    BuildFarPatchVertices(1, 0, terrain, vertices.data());
    EXPECT_EQ(vertices[0], 0xE8808003u);
    const uint32_t sloped = vertices[1];
    EXPECT_EQ(sloped & 0xFF, 1000u >> 8);
    EXPECT_EQ(sloped >> 24, 1000u & 0xFF);
    // nx = -2 / sqrt(8) = -0.7071: round(0.2929 * 127.5) = 37.
    EXPECT_EQ((sloped >> 16) & 0xFF, 37u);
    EXPECT_EQ((sloped >> 8) & 0xFF, 128u);
    // The last column of the map repeats its own sample for the missing neighbour.
    BuildFarPatchVertices(1, 1, terrain, vertices.data());
    EXPECT_EQ(vertices[16 * 17 + 16], 0xE8808003u);
}

// A block of step 2 over a 65 x 65 map rising by 10 a column: its 19 x 19 vertices sample every
// second height, the outer ring repeats the edge lowered by the skirt's drop.
TEST(TerrainVb, LevelOfDetailBlockSamplesEveryStepWithASkirt)
{
    KGE::Terrain terrain;
    terrain.SetSize(65, 65);
    for (int32_t j = 0; j < 65; ++j)
        for (int32_t i = 0; i < 65; ++i)
            terrain.VisibleHeights()[j * 65 + i] = uint16_t(1000 + 10 * i);
    std::vector<LodVertex> block(kLodVertices);
    BuildLodVertices(0, 0, 2, terrain, 300, block.data());
    const auto vertex = [&](int32_t l, int32_t k) { return block[size_t((l + 1) * kLodSide + k + 1)]; };
    // Sample (10, 6): 20 m and 12 m from the corner; the normal leans against the rise of 20 over the
    // two cells around it (x about -0.1).
    EXPECT_FLOAT_EQ(vertex(3, 5).x, 20.0f);
    EXPECT_FLOAT_EQ(vertex(3, 5).y, 12.0f);
    EXPECT_FLOAT_EQ(vertex(3, 5).h, 1100.0f / 255.0f);
    EXPECT_EQ(vertex(3, 5).normal, 0x007380FEu);
    // The corner's normal reads the clamped neighbour on the map's edge: a rise of 10 only.
    EXPECT_EQ(vertex(0, 0).normal, 0x007980FFu);
    // Skirt: same place as the edge, 300 units lower.
    EXPECT_FLOAT_EQ(vertex(-1, 5).x, 20.0f);
    EXPECT_FLOAT_EQ(vertex(-1, 5).y, 0.0f);
    EXPECT_FLOAT_EQ(vertex(-1, 5).h, 800.0f / 255.0f);
    EXPECT_FLOAT_EQ(vertex(17, 17).x, 64.0f);
    EXPECT_FLOAT_EQ(vertex(17, 17).h, (1320.0f - 300.0f) / 255.0f);

    const std::vector<uint16_t> indices = LodIndices();
    ASSERT_EQ(indices.size(), size_t(kLodIndices));
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint16_t>{0, 1, 19, 19, 1, 20}));
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<uint16_t>{340, 341, 359, 359, 341, 360}));
}

TEST(TerrainVb, StripCoversTheGridWithDegenerateJoins)
{
    const std::vector<uint16_t> strip = PatchStripIndices();
    ASSERT_EQ(strip.size(), size_t(kStripIndices));
    EXPECT_EQ((std::vector<uint16_t>(strip.begin(), strip.begin() + 4)), (std::vector<uint16_t>{17, 0, 18, 1}));
    // Row 0 ends with 16 repeated, row 1 starts with 34 repeated.
    EXPECT_EQ(strip[33], 16);
    EXPECT_EQ(strip[34], 16);
    EXPECT_EQ(strip[35], 34);
    EXPECT_EQ(strip[36], 34);
    EXPECT_EQ(strip.back(), 15 * 17 + 16);
}

TEST(TerrainVb, WaterIndicesAndPatchOrder)
{
    const std::vector<uint16_t> water = WaterBlockIndices();
    ASSERT_EQ(water.size(), size_t(kWaterBlockIndices));
    EXPECT_EQ((std::vector<uint16_t>(water.begin(), water.begin() + 6)), (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}));
    EXPECT_EQ(water[96], 30);
    struct Case {
        int32_t row, column, columns, index;
    };
    for (const Case& c : {Case{0, 0, 8, 0}, Case{0, 1, 8, 1}, Case{1, 0, 8, 2}, Case{0, 2, 8, 4}, Case{2, 0, 8, 8},
                          Case{3, 3, 8, 15}, Case{0, 4, 8, 16}, Case{4, 0, 8, 32}, Case{4, 0, 5, 32}})
        EXPECT_EQ(WaterPatchIndex(c.row, c.column, c.columns), c.index) << c.row << ", " << c.column;
}

} // namespace

namespace {

// Level-of-detail records: steps 16, 8, 4 and 2 in turn, whole blocks only, row by row.
TEST(TerrainLod, EachWholeBlockOfEachStepHasItsRecord)
{
    using KR::TerrainRenderer;
    struct Case {
        int32_t x, y, step, across, down, index;
    };
    for (const Case& c :
         {Case{0, 0, 16, 16, 16, 0}, Case{8, 0, 8, 16, 16, 2}, Case{4, 8, 4, 16, 16, 14}, Case{14, 14, 2, 16, 16, 84},
          Case{8, 0, 8, 20, 8, 1}, Case{16, 0, 8, 20, 8, -1}, Case{0, 0, 4, 20, 8, 2}, Case{2, 2, 2, 20, 8, 23},
          Case{0, 0, 3, 16, 16, -1}, Case{0, 0, 1, 16, 16, -1}})
        EXPECT_EQ(TerrainRenderer::LodRecordIndex(c.x, c.y, c.step, c.across, c.down), c.index)
            << c.x << ", " << c.y << " step " << c.step << " of " << c.across << " x " << c.down;
    EXPECT_EQ(TerrainRenderer::LodRecordCount(16, 16), 85);
    EXPECT_EQ(TerrainRenderer::LodRecordCount(20, 8), 52) << "no 16 block fits 8 rows";
}

} // namespace

namespace {

// A 33 x 33 map (water 9 x 9) at height 1000: water at 1200 over the first water cell's corners
// only. Its lower-left triangle (samples on and below the diagonal) covers ground below 1200; the
// upper-right one too; every other cell is dry.
TEST(TerrainVb, PartialWaterKeepsTheTrianglesOverGroundBelowTheWater)
{
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
    terrain.Water()[0] = 1200; // the corner (0, 0) of water cell (0, 0) only
    EXPECT_EQ(PartialWaterIndices(0, 0, terrain), (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}));

    // Raise the ground on and below the diagonal of that cell: only the upper-right triangle stays.
    for (int32_t b = 0; b <= 4; ++b)
        for (int32_t a = 0; a <= b; ++a)
            terrain.VisibleHeights()[b * 33 + a] = 1500;
    EXPECT_EQ(PartialWaterIndices(0, 0, terrain), (std::vector<uint16_t>{6, 0, 1}));
    EXPECT_TRUE(PartialWaterIndices(1, 1, terrain).empty()) << "a dry patch has no water triangles";
}

} // namespace

namespace {

// A 33 x 33 map (6400 world units a side) of ground at 1000 under water at 1200: the packed water
// vertices of the corner patch, byte for byte. The shore value is the depth (200) far enough from
// the edge, faded to 2560 towards it, and marked 0x4000 within 800 units of it.
TEST(TerrainVb, WaterVerticesPackHeightAndShoreValue)
{
    EXPECT_EQ(PackWaterVertex(0x04B0, 0x4A00), 0xB0004A04u);

    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(1200));
    uint32_t vertices[kWaterPatchVertices];
    BuildWaterPatchVertices(0, 0, terrain, vertices);
    struct Case {
        int32_t i, j;
        uint32_t packed;
        const char* why;
    };
    for (const Case& c : {
             Case{0, 0, 0xB0004A04u, "on the edge: 2560 and the mark"},
             Case{1, 0, 0xB0004A04u, "on the top edge, found after the left one"},
             Case{1, 1, 0xB0934604u, "800 from the edge: (200 - 2560) x 800 / 2151 + 2560 = 1683, marked"},
             Case{2, 4, 0xB0570404u, "1600 from the edge, fade width 2605 along 3200: 1111"},
             Case{4, 4, 0xB0C80004u, "beyond the fade width: the depth"},
         })
        EXPECT_EQ(vertices[5 * c.j + c.i], c.packed) << c.why << std::hex << " got " << vertices[5 * c.j + c.i];

    // A dry sample (the ground above the water) has depth 0; the far patch reads the right and
    // bottom edges.
    terrain.VisibleHeights()[0] = 1500;
    BuildWaterPatchVertices(0, 0, terrain, vertices);
    EXPECT_EQ(vertices[0], 0xB0004A04u) << "the edge's value does not depend on the depth";
    BuildWaterPatchVertices(1, 1, terrain, vertices);
    EXPECT_EQ(vertices[24], 0xB0004A04u) << "the far corner lies on the right edge";
}

// The water positions: 5 x 5 samples 8 m apart per patch, the patches of a 4 x 4 block in the
// order of the water patch index.
TEST(TerrainVb, WaterPositionsFollowThePatchOrder)
{
    const std::vector<WaterPosition> positions = WaterBlockPositions();
    ASSERT_EQ(positions.size(), size_t(16 * kWaterPatchVertices));
    const auto at = [&](int32_t patch, int32_t vertex) {
        const WaterPosition& p = positions[size_t(kWaterPatchVertices * patch + vertex)];
        return std::vector<float>{p.x, p.y, p.z, p.w};
    };
    EXPECT_EQ(at(0, 6), (std::vector<float>{8, 8, 0, 0}));
    EXPECT_EQ(at(1, 0), (std::vector<float>{32, 0, 0, 0})) << "patch 1 is the next column";
    EXPECT_EQ(at(2, 0), (std::vector<float>{0, 32, 0, 0})) << "patch 2 is the next row";
    EXPECT_EQ(at(4, 0), (std::vector<float>{64, 0, 0, 0}));
    EXPECT_EQ(at(15, 24), (std::vector<float>{128, 128, 0, 0}));
}

} // namespace
