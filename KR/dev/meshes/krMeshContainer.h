#pragma once
// The block container that static and skinned mesh files may use instead of their own layouts:
// a header, then one array of V (or I) elements per block its flags name.
#include "KR/dev/meshes/krMeshStream.h"

#include <cstdint>
#include <vector>

namespace KR {

constexpr uint32_t kMeshContainerTag = 0x80122500;
constexpr uint32_t kMeshContainerVersion = 1;
constexpr uint32_t kMeshBoneRecordBytes = 136;

namespace MeshBlock {
constexpr uint32_t Positions = 0x1;
constexpr uint32_t Normals = 0x2;
constexpr uint32_t Colours = 0x4;
constexpr uint32_t Texture0 = 0x8;
constexpr uint32_t Texture1 = 0x10;
constexpr uint32_t TangentFrame = 0x100;
constexpr uint32_t SkinWeights = 0x200;
constexpr uint32_t Indices = 0x800;
constexpr uint32_t Bones = 0x1000;
} // namespace MeshBlock

struct MeshContainer {
    uint32_t vertexCount = 0, indexCount = 0, flags = 0;
    float centre[3] = {0, 0, 0};
    float radius = 0;
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    uint32_t boneCount = 0, boneUnused = 0;
    std::vector<uint8_t> bones;       // boneCount records of kMeshBoneRecordBytes
    std::vector<float> positions;     // 3 per vertex
    std::vector<float> normals;       // 3 per vertex
    std::vector<uint8_t> colours;     // 4 per vertex
    std::vector<float> texture0;      // 2 per vertex
    std::vector<float> texture1;      // 2 per vertex
    std::vector<float> tangents;      // 4 per vertex
    std::vector<float> binormals;     // 3 per vertex
    std::vector<uint8_t> boneIndices; // 4 per vertex
    std::vector<float> weights;       // 4 per vertex
    std::vector<uint32_t> indices;

    bool Has(uint32_t block) const { return (flags & block) != 0; }
};

// Reads what follows the tag and version words; false on a short read.
bool ReadMeshContainer(MeshStream& stream, MeshContainer& container);

} // namespace KR
