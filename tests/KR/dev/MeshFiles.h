#pragma once
// Builders of small mesh and animation files of the own formats.
#include "MeshFixture.h"

#include "KR/dev/meshes/krSkinMesh.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KR/dev/meshes/krVertexMesh.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace meshtest {

// A static-mesh file of the own layout: records of the format's floats, box from -1 to 1.
inline FileBytes StaticFile(uint32_t format, const std::vector<std::vector<float>>& records,
                            const std::vector<uint16_t>& indices, float radius = 2.0f, uint32_t version = 3)
{
    FileBytes f;
    f.U32(KR::StaticMeshDefs::kMagic).U32(version).U32(uint32_t(records.size())).U32(uint32_t(indices.size()));
    f.U32(format).U32(0).F32s({0.5f, 0.5f, 0.5f, radius, -1, -1, -1, 1, 1, 1});
    for (const auto& record : records)
        for (float v : record)
            f.F32(v);
    for (uint16_t i : indices)
        f.U16(i);
    return f;
}

inline const std::vector<std::vector<float>> kTriangle1 = {
    {1, 2, 0.5f, 0, 0, 1, 0.25f, 0.5f},
    {110, 0, 0, 1, 0, 0, 1, 0},
    {0, 1, 0, 0, 1, 0, 0, 1},
};

// Two vertices, one degenerate triangle.
inline FileBytes VertexMeshFile()
{
    FileBytes f;
    f.U32(KR::VertexMeshDefs::kMagic).U32(1).U32(2).U32(3);
    f.F32s({0.1f, 0.2f, 0.3f, 0.4f});
    f.U16s({0, 1, 1});
    return f;
}

// Stored frame k puts vertex j at x = k + j, normal (1, 0, 0).
inline FileBytes VertexAnimFile(uint32_t frames, bool looped, uint32_t length, uint32_t vertices = 2)
{
    FileBytes f;
    f.U32(KR::VertexMeshAnim::kMagic).U32(1).U32(looped ? 1 : 0).U32(vertices).U32(frames).U32(length);
    f.F32s({0, 0, 0, 5}).Zeros(24);
    for (uint32_t k = 0; k < frames - (looped ? 1 : 0); ++k)
        for (uint32_t j = 0; j < vertices; ++j)
            f.F32s({float(k + j), 0, 0, 1, 0, 0});
    return f;
}

struct SkinVertexIn {
    float position[3];
    uint8_t bones[4];
    float weights[4];
};

inline const SkinVertexIn kVertices[] = {
    {{0.5f, 0, 0.25f}, {1, 0, 0, 0}, {0.75f, 0.005f, 0, 0}},
    {{0, 1, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
};

// Bones "Root" (identity) and "Arm" (one unit up); version 1 writes the short bone records. The
// first vertex's first bone is `firstBone`.
inline FileBytes SkinMeshFile(uint32_t version = 2, uint8_t firstBone = 1)
{
    FileBytes f;
    f.U32(KR::SkinMeshDefs::kMagic).U32(version).U32(2).U32(0).U32(2).U32(3).U32(1).U32(0);
    f.Bone("Root", -1, meshtest::kIdentity, version == 1).Bone("Arm", 0, Translation(0, 1, 0).data(), version == 1);
    for (const SkinVertexIn& v : kVertices) {
        f.F32s({v.position[0], v.position[1], v.position[2], 0, 0, 1, 0.5f, 0.5f});
        f.U8(&v == &kVertices[0] ? firstBone : v.bones[0]).U8(v.bones[1]).U8(v.bones[2]).U8(v.bones[3]);
        f.F32s({v.weights[0], v.weights[1], v.weights[2], v.weights[3]});
    }
    f.U16s({0, 1, 1});
    return f;
}

// The same mesh as a container with a tangent frame (format 2).
inline FileBytes SkinContainerFile()
{
    FileBytes f;
    f.U32(0x80122500).U32(1).U32(2).U32(3).U32(0x1000 | 0x1 | 0x8 | 0x100 | 0x200 | 0x800);
    f.F32s({0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    f.U32(2).U32(0).Bone("Root", -1, meshtest::kIdentity).Bone("Arm", 0, Translation(0, 1, 0).data());
    for (const SkinVertexIn& v : kVertices)
        f.F32s({v.position[0], v.position[1], v.position[2]});
    f.F32s({0.5f, 0.5f, 0.5f, 0.5f});
    f.F32s({1, 0, 0, 1, 1, 0, 0, 1}).F32s({0, 1, 0, 0, 1, 0});
    for (const SkinVertexIn& v : kVertices)
        f.U8(v.bones[0]).U8(v.bones[1]).U8(v.bones[2]).U8(v.bones[3]);
    for (const SkinVertexIn& v : kVertices)
        f.F32s({v.weights[0], v.weights[1], v.weights[2], v.weights[3]});
    f.U32(0).U32(1).U32(1);
    return f;
}

// The 3 x 4 rows of a translation.
inline void PutTranslation(FileBytes& f, float x, float y, float z)
{
    f.F32s({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z});
}

// Bones "ARM", "root" and "extra" over two frames of 1000 ms: the arm moves from rest to two up.
inline FileBytes SkinAnimFile(std::initializer_list<const char*> names = {"ARM", "root", "extra"})
{
    FileBytes f;
    f.U32(KR::SkinMeshAnim::kMagic).U32(3).U32(0).U32(2).U32(uint32_t(names.size())).U32(1000);
    f.F32s({0, 1, 0, 3});
    for (const char* name : names)
        f.Bone(name, -1, meshtest::kIdentity);
    for (int frame = 0; frame < 2; ++frame)
        for (const char* name : names)
            PutTranslation(f, 0, frame == 1 && std::string(name) == "ARM" ? 2.0f : 0.0f, 0);
    return f;
}

} // namespace meshtest
