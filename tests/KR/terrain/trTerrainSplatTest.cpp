// The splat layers' weight maps, index lists and DXT1 tiles, byte for byte.
#include "KR/terrain/trTerrainSplat.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace {

using namespace KR::TerrainSplat;

TEST(TerrainSplat, BlurKernelIsSymmetricPeakedAndSumsToOne)
{
    for (int32_t radius : {0, 1, 2, 4}) {
        const std::vector<uint16_t> kernel = BuildBlurKernel(radius);
        const int32_t side = 2 * radius + 1;
        ASSERT_EQ(kernel.size(), size_t(side * side));
        const uint32_t sum = std::accumulate(kernel.begin(), kernel.end(), 0u);
        EXPECT_NEAR(double(sum), 32768.0, double(side * side)) << radius;
        const uint16_t centre = kernel[size_t(radius * side + radius)];
        for (int32_t k = 0; k < side * side; ++k) {
            EXPECT_LE(kernel[size_t(k)], centre);
            EXPECT_EQ(kernel[size_t(k)], kernel[size_t(side * side - 1 - k)]) << radius << " " << k;
        }
    }
    EXPECT_EQ(BuildBlurKernel(0), std::vector<uint16_t>{32768});
}

// Two patches side by side, 4 type cells each; layer 1 fills the right patch.
struct TwoPatches {
    std::vector<uint8_t> types = std::vector<uint8_t>(8 * 4, 0);
    TypeGrid grid{types.data(), 8, 4, 2, 1};
    TwoPatches()
    {
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 4; x < 8; ++x)
                types[size_t(y * 8 + x)] = 1;
    }
};

TEST(TerrainSplat, WeightMapReadsNeighbouringPatchesAndClampsAtTheBorder)
{
    TwoPatches map;
    const std::vector<uint16_t> kernel = BuildBlurKernel(1);
    uint8_t weights[5 * 5] = {};

    ASSERT_TRUE(BuildWeightMap(map.grid, 1, 0, 1, 1, kernel, weights, 5));
    // The right patch is the last column: its far edge clamps to its own cells, so stays full.
    EXPECT_EQ(weights[4], 255);
    EXPECT_EQ(weights[2 * 5 + 4], 255);
    // Its near edge sees the left patch's cells of type 0 through the blur.
    EXPECT_LT(weights[2 * 5], 255);
    EXPECT_GT(weights[2 * 5], 0);

    // The left patch holds no cell of layer 1 but reads one column of its neighbour.
    ASSERT_TRUE(BuildWeightMap(map.grid, 0, 0, 1, 1, kernel, weights, 5));
    EXPECT_EQ(weights[2 * 5 + 0], 0);
    EXPECT_GT(weights[2 * 5 + 4], 0);
    // Without blur it reads nothing of its neighbour beyond the shared vertex column.
    ASSERT_TRUE(BuildWeightMap(map.grid, 0, 0, 1, 0, BuildBlurKernel(0), weights, 5));
    EXPECT_EQ(weights[2 * 5 + 3], 0);
    EXPECT_EQ(weights[2 * 5 + 4], 255);

    // A layer no cell in reach has gives no map.
    EXPECT_FALSE(BuildWeightMap(map.grid, 0, 0, 2, 1, kernel, weights, 5));
}

TEST(TerrainSplat, IndexListCoversCellsWithAnyCornerWeight)
{
    std::vector<uint8_t> weights(17 * 17, 0);
    std::vector<uint16_t> indices;
    ASSERT_TRUE(BuildLayerIndices(weights.data(), 17, indices));
    EXPECT_TRUE(indices.empty());

    // One weighted vertex touches the four cells around it.
    weights[size_t(1 * 17 + 1)] = 9;
    ASSERT_TRUE(BuildLayerIndices(weights.data(), 17, indices));
    const std::vector<uint16_t> expected = {17, 0,  18, 18, 0,  1,  18, 1,  19, 19, 1,  2,
                                            34, 17, 35, 35, 17, 18, 35, 18, 36, 36, 18, 19};
    EXPECT_EQ(indices, expected);

    // A whole patch (1536 indices) does not fit the largest slot.
    std::fill(weights.begin(), weights.end(), uint8_t(1));
    EXPECT_FALSE(BuildLayerIndices(weights.data(), 17, indices));
    EXPECT_TRUE(indices.empty());
    // 204 cells (1224 indices) still fit, 205 do not: twelve full cell rows and a part of the next.
    for (const auto& [weightedInLastRow, fits] : {std::pair{12, true}, std::pair{13, false}}) {
        std::fill(weights.begin(), weights.end(), uint8_t(0));
        std::fill(weights.begin(), weights.begin() + 12 * 17 + weightedInLastRow, uint8_t(1));
        EXPECT_EQ(BuildLayerIndices(weights.data(), 17, indices), fits) << weightedInLastRow;
        EXPECT_EQ(indices.size(), fits ? size_t(1224) : size_t(0));
    }
}

TEST(TerrainSplat, WeightBlockEncodesAsGreenDxt1)
{
    struct Case {
        uint8_t texels[16];
        uint8_t bytes[8];
    };
    const Case cases[] = {
        // Uniform: both colours equal, every index 0.
        {{200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {0x40, 0x06, 0x40, 0x06, 0, 0, 0, 0}},
        // 0 to 255 in steps: f = (v - 0) * 39 decides the index per texel.
        {{0, 43, 44, 127, 128, 212, 213, 255, 0, 0, 0, 0, 0, 0, 0, 0},
         // indices 1,1,3,3, 3,2,0,0 then 1 x 8
         {0xe0, 0x07, 0x00, 0x00, 0xf5, 0x0b, 0x55, 0x55}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8];
        EncodeWeightBlock(c.texels, 4, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(c.bytes, c.bytes + 8));
    }
}

TEST(TerrainSplat, TilesFillTexturesColumnByColumn)
{
    EXPECT_EQ(TileSize(16), 20);
    EXPECT_EQ(TileSize(15), 16);
    const int32_t ts = TileSize(16); // 51 tiles a side, 2601 a texture
    const struct {
        uint32_t id;
        uint32_t texture;
        int32_t x, y;
    } cases[] = {{0, 0, 0, 0},          {1, 0, 0, 20},   {51, 0, 20, 0},
                 {2600, 0, 1000, 1000}, {2601, 1, 0, 0}, {2653, 1, 20, 20}};
    for (const auto& c : cases) {
        const TilePlace place = PlaceTile(c.id, ts);
        EXPECT_EQ(place.texture, c.texture) << c.id;
        EXPECT_EQ(place.x, c.x) << c.id;
        EXPECT_EQ(place.y, c.y) << c.id;
    }
}

TEST(TerrainSplat, SlotClassesScaleWithTheSplatRadius)
{
    const std::array<SlotClass, kSlotClasses> classes = SlotClasses(250);
    const int32_t sizes[] = {1228, 952, 721, 522, 368, 245, 153};
    const int32_t counts[] = {170, 194, 218, 267, 315, 328, 607};
    for (int32_t j = 0; j < kSlotClasses; ++j) {
        EXPECT_EQ(classes[size_t(j)].indices, sizes[j]) << j;
        EXPECT_EQ(classes[size_t(j)].count, counts[j]) << j;
    }
    EXPECT_EQ(classes[0].indices, kLargestSlotIndices);
    EXPECT_EQ(SlotClasses(0)[6].count, 7); // 32 metres: 3 patches, 250% of them
}

TEST(TerrainSplat, CandidatesAreFreeOrDistantSlotsTakenFreeFirst)
{
    EXPECT_FLOAT_EQ(PatchDistanceSquared(1, 1, 40.0f, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ(PatchDistanceSquared(1, 1, 0.0f, 40.0f), 1024.0f);
    EXPECT_FLOAT_EQ(PatchDistanceSquared(0, 0, 35.0f, 36.0f), 25.0f);

    // Slot 1 is within the radius of 10 metres and stays; the free slot 3 is taken first, then the
    // farthest held one.
    const std::vector<float> distances = {400.0f, 50.0f, 900.0f, kFreeSlotDistance, 101.0f};
    EXPECT_EQ(SelectSlotCandidates(distances, 10.0f), (std::vector<int32_t>{4, 0, 2, 3}));
    EXPECT_TRUE(SelectSlotCandidates({0.0f, 100.0f}, 10.0f).empty());
}

} // namespace
