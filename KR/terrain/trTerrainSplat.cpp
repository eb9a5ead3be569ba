/*
 * Turns the grid of terrain types into what the splat layers are drawn with. For one layer and
 * patch, BuildWeightMap blurs the covered cells with a kernel from BuildBlurKernel;
 * BuildLayerIndices and EncodeWeightBlock take weights as bytes in rows of a given stride, the
 * form it writes. The other functions are arithmetic for tiles and index slots. No state is kept
 * between calls, and only BlurReach reads a global table.
 */
#include "KR/terrain/trTerrainSplat.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"

#include <algorithm>
#include <cmath>

namespace KR::TerrainSplat {

int32_t BlurReach()
{
    int32_t blur = 0;
    for (const KGE::TerrainType& type : KGE::g_TerrainTypes.types)
        blur = std::max(blur, type.blurRadius);
    return (blur + 1) * KGE::Terrain::kHeightCell;
}

// A Gaussian over squared distance, normalised in integers so that 32768 stands for full weight;
// adding sum / 2 rounds to nearest. Radius 0 gives the single entry 32768, which still fits 16
// bits.
std::vector<uint16_t> BuildBlurKernel(int32_t radius)
{
    const int32_t side = 2 * radius + 1;
    std::vector<uint64_t> raw(size_t(side) * size_t(side));
    uint64_t sum = 0;
    for (int32_t j = -radius; j <= radius; ++j)
        for (int32_t i = -radius; i <= radius; ++i) {
            const uint64_t w = uint64_t(32768.0 * std::exp(-0.07 * double(i * i + j * j)));
            raw[size_t(j + radius) * size_t(side) + size_t(i + radius)] = w;
            sum += w;
        }
    std::vector<uint16_t> kernel(raw.size());
    for (size_t k = 0; k < raw.size(); ++k)
        kernel[k] = uint16_t((sum / 2 + 32768 * raw[k]) / sum);
    return kernel;
}

namespace {

// A patch-relative cell offset: clamped into the patch only at the map's border, where no
// neighbouring patch exists to read.
int32_t CellOffset(int32_t offset, int32_t patch, int32_t lastPatch, int32_t cellsPerPatch)
{
    // With 16 cells per patch, offset 16 becomes 15 in the last patch, while in an inner patch it
    // reads the neighbour's first cell. Just one neighbour is considered, so the radius has to
    // stay below cellsPerPatch.
    if (offset < 0 && patch == 0)
        return 0;
    if (offset >= cellsPerPatch && patch == lastPatch)
        return cellsPerPatch - 1;
    return offset;
}

} // namespace

bool BuildWeightMap(const TypeGrid& grid, int32_t column, int32_t row, uint8_t layer, int32_t radius,
                    const std::vector<uint16_t>& kernel, uint8_t* out, int32_t stride)
{
    const int32_t bc = grid.cellsPerPatch;
    const int32_t maskSide = bc + 2 * radius + 1;
    std::vector<uint8_t> mask(size_t(maskSide) * size_t(maskSide));
    bool any = false;
    for (int32_t j = -radius; j <= bc + radius; ++j) {
        const int32_t cy = bc * row + CellOffset(j, row, grid.patchRows - 1, bc);
        for (int32_t i = -radius; i <= bc + radius; ++i) {
            const int32_t cx = bc * column + CellOffset(i, column, grid.patchColumns - 1, bc);
            const bool covered = grid.types[size_t(cy) * size_t(grid.across) + size_t(cx)] == layer;
            mask[size_t(j + radius) * size_t(maskSide) + size_t(i + radius)] = covered;
            any |= covered;
        }
    }
    // Nothing has been written to out yet, so on false it keeps its old contents.
    if (!any)
        return false;
    const int32_t kernelSide = 2 * radius + 1;
    for (int32_t j = 0; j <= bc; ++j)
        for (int32_t i = 0; i <= bc; ++i) {
            uint32_t t = 0;
            for (int32_t kj = 0; kj < kernelSide; ++kj)
                for (int32_t ki = 0; ki < kernelSide; ++ki)
                    if (mask[size_t(j + kj) * size_t(maskSide) + size_t(i + ki)])
                        t += kernel[size_t(kj) * size_t(kernelSide) + size_t(ki)];
            // Scales 15 fractional bits to a byte, rounded: t = 32768 gives 255 and 16384 gives
            // 128.
            out[size_t(j) * size_t(stride) + size_t(i)] = uint8_t((255 * t + 16384) >> 15);
        }
    return true;
}

bool BuildLayerIndices(const uint8_t* weights, int32_t stride, std::vector<uint16_t>& out)
{
    out.clear();
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* corner = weights + size_t(y) * size_t(stride) + size_t(x);
            if ((corner[0] | corner[1] | corner[stride] | corner[stride + 1]) == 0)
                continue;
            // 204 cells make 1224 indices and one more would make 1230. The list is then emptied,
            // not cut short; all-zero weights instead give true with an empty list.
            if (out.size() + 6 > size_t(kLargestSlotIndices)) {
                out.clear();
                return false;
            }
            const uint16_t v = uint16_t(y * 17 + x);
            out.insert(out.end(), {uint16_t(v + 17), v, uint16_t(v + 18), uint16_t(v + 18), v, uint16_t(v + 1)});
        }
    return true;
}

void EncodeWeightBlock(const uint8_t* texels, int32_t stride, uint8_t out[8])
{
    uint8_t hi = 0, lo = 255;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const uint8_t value = texels[size_t(y) * size_t(stride) + size_t(x)];
            hi = std::max(hi, value);
            lo = std::min(lo, value);
        }
    const uint16_t colour0 = uint16_t((hi << 3) & 0x7e0), colour1 = uint16_t((lo << 3) & 0x7e0);
    uint32_t indices = 0;
    if (hi > lo) {
        const int32_t step = 10000 / (hi - lo);
        for (int32_t k = 0; k < 16; ++k) {
            const int32_t f = (texels[size_t(k / 4) * size_t(stride) + size_t(k % 4)] - lo) * step;
            // f is the texel's place between lo (0) and hi (about 10000), cut near 1/6, 1/2 and
            // 5/6: index 1 stands for lo, 3 for a third of the way up, 2 for two thirds, 0 for hi.
            // With hi 200 and lo 100, a texel of 140 gives 4000 and index 3.
            const uint32_t index = f <= 1699 ? 1 : f <= 4999 ? 3 : f <= 8299 ? 2 : 0;
            indices |= index << (2 * k);
        }
    }
    out[0] = uint8_t(colour0), out[1] = uint8_t(colour0 >> 8);
    out[2] = uint8_t(colour1), out[3] = uint8_t(colour1 >> 8);
    for (int32_t k = 0; k < 4; ++k)
        out[4 + k] = uint8_t(indices >> (8 * k));
}

int32_t TileSize(int32_t cellsPerPatch)
{
    return (cellsPerPatch + 4) / 4 * 4;
}

TilePlace PlaceTile(uint32_t tileId, int32_t tileSize)
{
    // Tile numbers run along y first: 20-texel tiles fit 51 x 51 = 2601 to a texture, so tile 2700
    // lies in texture 1 at x 20, y 960.
    const uint32_t perSide = uint32_t(kTileTextureSide / tileSize), perTexture = perSide * perSide;
    const uint32_t within = tileId % perTexture;
    return {tileId / perTexture, int32_t(within / perSide) * tileSize, int32_t(within % perSide) * tileSize};
}

std::array<SlotClass, kSlotClasses> SlotClasses(int32_t bakedBlendEnd)
{
    static constexpr int32_t kSizePercent[kSlotClasses] = {80, 62, 47, 34, 24, 16, 10};
    static constexpr int32_t kCountPercent[kSlotClasses] = {70, 80, 90, 110, 130, 135, 250};
    const double radius = double(bakedBlendEnd) + 32.0;
    // Circle area over the 1024 square metres of a patch: a blend end of 224 gives 201, hence 140
    // slots of the largest class and 502 of the smallest.
    const int32_t base = int32_t(radius * radius * 3.1416 / 1024.0);
    std::array<SlotClass, kSlotClasses> classes;
    // 1536 indices cover a whole patch, 16 x 16 cells of 6; 80 percent of it is 1228, which has to
    // agree with kLargestSlotIndices.
    for (int32_t j = 0; j < kSlotClasses; ++j)
        classes[size_t(j)] = {kSizePercent[j] * 1536 / 100, base * kCountPercent[j] / 100};
    return classes;
}

float PatchDistanceSquared(int32_t column, int32_t row, float x, float y)
{
    const float left = 32.0f * float(column), top = 32.0f * float(row);
    const float dx = std::max({left - x, 0.0f, x - (left + 32.0f)});
    const float dy = std::max({top - y, 0.0f, y - (top + 32.0f)});
    return dx * dx + dy * dy;
}

// With radius 100 and squared distances 40000, 1e10 and 900, slot 2 is left out and the result is
// 0, 1, so the free slot 1 is taken first. Equal distances keep slot order.
std::vector<int32_t> SelectSlotCandidates(const std::vector<float>& distancesSquared, float radius)
{
    std::vector<int32_t> candidates;
    for (size_t slot = 0; slot < distancesSquared.size(); ++slot)
        if (distancesSquared[slot] > radius * radius)
            candidates.push_back(int32_t(slot));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int32_t a, int32_t b) { return distancesSquared[size_t(a)] < distancesSquared[size_t(b)]; });
    return candidates;
}

} // namespace KR::TerrainSplat
