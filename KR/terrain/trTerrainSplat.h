#pragma once
// The splat layers' per-patch data: each layer's blurred weight map, the cells it covers as an index
// list into the patch's 17 x 17 vertex grid, and the weights packed as DXT1 tiles of shared textures.
#include <array>
#include <cstdint>
#include <vector>

namespace KR::TerrainSplat {

// The largest index list a slot holds; a layer needing more counts as having none.
constexpr int32_t kLargestSlotIndices = 1228;
constexpr int32_t kTileTextureSide = 1024;

// The visible terrain-type grid as the weight maps read it.
struct TypeGrid {
    const uint8_t* types = nullptr; // row after row
    int32_t across = 0;             // type cells per row
    int32_t cellsPerPatch = 0;      // bc
    int32_t patchColumns = 0;
    int32_t patchRows = 0;
};

// How far (world units) beyond a changed rectangle of type cells, given by the cells' corners, the
// layers' weights change: the cells' far sides and the widest blur radius of the terrain types.
int32_t BlurReach();

// (2r + 1)^2 weights that sum to about 32768, row after row.
std::vector<uint16_t> BuildBlurKernel(int32_t radius);

// The (bc + 1)^2 vertex weights of a layer in a patch, written with the given row stride; false when
// the layer covers no cell in reach of the patch.
bool BuildWeightMap(const TypeGrid& grid, int32_t column, int32_t row, uint8_t layer, int32_t radius,
                    const std::vector<uint16_t>& kernel, uint8_t* out, int32_t stride);

// The triangles of the patch's 16 x 16 cells with any non-zero corner weight; false when they do not
// fit the largest slot.
bool BuildLayerIndices(const uint8_t* weights, int32_t stride, std::vector<uint16_t>& out);

// One 4 x 4 block of weights as DXT1 with the weight in green: 8 bytes.
void EncodeWeightBlock(const uint8_t* texels, int32_t stride, uint8_t out[8]);

// Tiles are bc + 4 texels rounded down to a multiple of 4, so each holds whole blocks.
int32_t TileSize(int32_t cellsPerPatch);

struct TilePlace {
    uint32_t texture = 0;
    int32_t x = 0, y = 0; // texel of the tile's corner
};
TilePlace PlaceTile(uint32_t tileId, int32_t tileSize);

// The index-list slots come in seven sizes, the smaller ones more numerous; their counts scale with
// the number of patches within the splat radius.
struct SlotClass {
    int32_t indices = 0;
    int32_t count = 0;
};
constexpr int32_t kSlotClasses = 7;
std::array<SlotClass, kSlotClasses> SlotClasses(int32_t bakedBlendEnd);

// Squared distance from a point (metres) to a patch's 32 x 32 square; 0 inside it.
float PatchDistanceSquared(int32_t column, int32_t row, float x, float y);

// Distance given to a free slot, so free slots are reused before any held one.
constexpr float kFreeSlotDistance = 1e10f;

// Of one class's slots (squared distances of their patches), those that may take a new list: free
// ones and those beyond the radius, nearest first, so the list is taken from its end.
std::vector<int32_t> SelectSlotCandidates(const std::vector<float>& distancesSquared, float radius);

} // namespace KR::TerrainSplat
