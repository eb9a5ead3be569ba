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

// 1 / sqrt(v) by the bit trick and one Newton step, as the packed normals are made.
float FastInverseSqrt(float v);
// Bytes: height high, normal y, normal x, height low (read as a colour: blue first).
uint32_t PackGroundVertex(uint16_t height, float nx, float ny);
// The 289 packed vertices of a patch, row-major.
void BuildFarPatchVertices(int32_t column, int32_t row, const KGE::Terrain& terrain, uint32_t* out);
std::vector<GridVertex> GridWithTexCoords();
std::vector<uint16_t> PatchStripIndices();
std::vector<uint16_t> WaterBlockIndices();
// The position of a patch's 25 water vertices (in units of 25) in the water vertex buffer.
int32_t WaterPatchIndex(int32_t row, int32_t column, int32_t columns);

} // namespace KR::TerrainVb
