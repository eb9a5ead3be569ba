#pragma once
// A mesh whose vertices follow up to four of at most 70 bones each, deformed on the GPU.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/meshes/krMesh.h"
#include "KR/dev/meshes/krSkinMatrix.h"
#include "KSL/core/crStrID.h"

#include <vector>

namespace KSL {
class IReadStream;
}

namespace KR {

class SkinMeshDefs {
public:
    static constexpr uint32_t kMagic = 0x76abd22d;
    static constexpr int kMaxBones = 70;
    static constexpr uint32_t kNarrowStride = 32; // format 1
    static constexpr uint32_t kWideStride = 40;   // format 2, with a tangent frame
};

struct SkinBone {
    KSL::StrID name; // lower case
    int32_t parent = -1;
    Matrix3x4 offset;
    Matrix3x4 bind; // the inverse of the offset matrix
};

class SkinMesh final : public IMesh, public SkinMeshDefs {
public:
    SkinMesh();

    int GetType() override { return kMeshSkinned; }
    IRenderObj* CreateRenderObj() override;
    int GetVertexCount() override { return m_vertexCount; }
    int GetTriangleCount() override { return m_indexCount / 3; }
    bool IsStatic() override { return false; }

    bool Load(KSL::IReadStream& stream, const char* name);

    int GetIndexCount() const { return m_indexCount; }
    int GetFormat() const { return m_format; }
    int GetBoneCount() const { return int(m_bones.size()); }
    const SkinBone& GetBone(int index) const { return m_bones[size_t(index)]; }
    VertexBuffer& GetVertexBuffer() { return m_vertices; }
    IndexBuffer& GetIndexBuffer() { return m_indices; }

private:
    int m_vertexCount = 0;
    int m_indexCount = 0;
    int m_format = 1;
    std::vector<SkinBone> m_bones;
    VertexBuffer m_vertices;
    IndexBuffer m_indices;
};

// A bone record of a skin-mesh or skin-animation file: its name interned in lower case, its
// parent, and its row-major 4 x 4 matrix.
struct SkinBoneRecord {
    KSL::StrID name;
    int32_t parent;
    float matrix[16];
};
SkinBoneRecord ParseSkinBoneRecord(const uint8_t* record);

} // namespace KR
