#pragma once
// The terrain's vertex and index data: packed ground vertices (height and normal in four bytes),
// the shared 17 x 17 patch grid and its triangle strip, and the water blocks with their indices.
#include <cstdint>
#include <vector>

namespace KGE {
class Terrain;
}

namespace KR::TerrainVb {

constexpr int32_t kPatchSamples = 17;
constexpr int32_t kPatchVertices = kPatchSamples * kPatchSamples;
constexpr int32_t kStripIndices = 574;
constexpr int32_t kWaterBlockIndices = 1536;

struct GridVertex {
    float x, y, u, v;
};
static_assert(sizeof(GridVertex) == 16);

// A vertex of a level-of-detail block: metres from the block's corner, the height (plus the skirt's
// drop) over 255 and the normal packed as a colour (blue z, green y, red x, alpha 0).
struct LodVertex {
    float x, y, h;
    uint32_t normal;
};
static_assert(sizeof(LodVertex) == 16);

// A block is 18 x 18 cells: 16 of its step each way and a skirt cell on every side.
constexpr int32_t kLodSide = 19;
constexpr int32_t kLodVertices = kLodSide * kLodSide;
constexpr int32_t kLodIndices = 1944;

// 1 / sqrt(v) by the bit trick and one Newton step, as the packed normals are made.
float FastInverseSqrt(float v);
// Bytes: height high, normal y, normal x, height low (read as a colour: blue first).
uint32_t PackGroundVertex(uint16_t height, float nx, float ny);
// The 289 packed vertices of a patch, row-major.
void BuildFarPatchVertices(int32_t column, int32_t row, const KGE::Terrain& terrain, uint32_t* out);
std::vector<GridVertex> GridWithTexCoords();
std::vector<uint16_t> PatchStripIndices();
std::vector<uint16_t> WaterBlockIndices();
// The 361 vertices of the level-of-detail block of step 2, 4, 8 or 16 starting at a patch; the skirt
// (the outer ring) lies `skirtDrop` height units below the edge it repeats.
void BuildLodVertices(int32_t row, int32_t column, int32_t step, const KGE::Terrain& terrain, int32_t skirtDrop,
                      LodVertex* out);
// Two triangles a cell over the 19 x 19 block.
std::vector<uint16_t> LodIndices();
// The water triangles of a patch (local vertices 0 to 24, rows of 5): of each of its 4 x 4 water
// cells the lower-left and the upper-right triangle, each kept only where some ground sample of its
// half of the cell (diagonal included) lies below the highest water at its corners.
std::vector<uint16_t> PartialWaterIndices(int32_t row, int32_t column, const KGE::Terrain& terrain);
// The position of a patch's 25 water vertices (in units of 25) in the water vertex buffer.
int32_t WaterPatchIndex(int32_t row, int32_t column, int32_t columns);

constexpr int32_t kWaterPatchVertices = 25;
// A water sample within this many world units of the map's edge carries kWaterEdgeMark in its shore value.
constexpr int32_t kWaterEdgeMark = 0x4000;

// Bytes: water height high, shore value high, shore value low, water height low (read as a colour:
// blue first).
uint32_t PackWaterVertex(uint16_t water, uint16_t shore);
// The 25 packed water vertices of a patch, rows of 5. The shore value is the water's depth over the
// ground, faded to 2560 towards the map's edge over a width that wanders along the edge.
void BuildWaterPatchVertices(int32_t row, int32_t column, const KGE::Terrain& terrain, uint32_t* out);
// The positions of the water samples of a 4 x 4 patch block (metres from its corner, z and w 0), the
// patches in the order of WaterPatchIndex: the first 2 x 2 patches' vertices come first, so a
// 2 x 2 cell is drawn from the start of the block.
struct WaterPosition {
    float x, y, z, w;
};
static_assert(sizeof(WaterPosition) == 16);
std::vector<WaterPosition> WaterBlockPositions();

} // namespace KR::TerrainVb
