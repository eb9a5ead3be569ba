#pragma once
// The unchanging part of a vertex-animated mesh: texture coordinates in memory and 16-bit indices
// in the shared index buffers. Positions and normals come with each animation.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/meshes/krMesh.h"

#include <vector>

namespace KSL {
class IReadStream;
}

namespace KR {

class VertexMeshDefs {
public:
    static constexpr uint32_t kMagic = 0x56ab2007;
    static constexpr uint32_t kStride = 32;
};

class VertexMesh final : public IMesh, public VertexMeshDefs {
public:
    int GetType() override { return kMeshVertexAnimated; }
    IRenderObj* CreateRenderObj() override;
    int GetVertexCount() override { return m_vertexCount; }
    int GetTriangleCount() override { return m_indexCount / 3; }
    bool IsStatic() override { return false; }

    bool Load(KSL::IReadStream& stream, const char* name);

    int GetIndexCount() const { return m_indexCount; }
    // u, v of a vertex below the vertex count.
    const float* GetTextureCoords(int vertex) const { return &m_textureCoords[size_t(vertex) * 2]; }
    IndexBuffer& GetIndexBuffer() { return m_indices; }

private:
    int m_vertexCount = 0;
    int m_indexCount = 0;
    std::vector<float> m_textureCoords;
    IndexBuffer m_indices;
};

} // namespace KR
