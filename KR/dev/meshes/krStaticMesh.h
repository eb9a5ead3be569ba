#pragma once
// Unanimated geometry from a static-mesh file, packed once into 16-bit fixed-point vertices of 24
// or 32 bytes in a range of the shared mesh buffers.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/meshes/krMesh.h"

namespace KSL {
class IReadStream;
}

namespace KR {

class StaticMeshDefs {
public:
    static constexpr uint32_t kMagic = 0x1037df8e;
    static constexpr uint32_t kVersion = 3;
    static constexpr uint32_t kNarrowStride = 24; // formats 1 and 3
    static constexpr uint32_t kWideStride = 32;   // formats 2 and 5, with a tangent frame
};

class StaticMesh final : public IMesh, public StaticMeshDefs {
public:
    StaticMesh();

    int GetType() override { return kMeshStatic; }
    IRenderObj* CreateRenderObj() override;
    int GetInstanceCount() override { return m_instanceCount; }
    int GetVertexCount() override { return m_vertexCount; }
    int GetTriangleCount() override { return m_indexCount / 3; }
    bool HasTangents() override { return m_hasTangents; }
    bool IsStatic() override { return true; }

    // Fills the mesh and its buffers, or with a properties record only the record.
    bool Load(KSL::IReadStream& stream, const char* name, MeshProperties* properties);
    bool Load(KSL::IReadStream& stream, const char* name) { return Load(stream, name, nullptr); }

    // How many copies a load builds: set around one cache request, 1 otherwise.
    static void SetLoadInstanceCount(int count);
    static int GetLoadInstanceCount();

    int GetIndexCount() const { return m_indexCount; }
    int GetFormat() const { return m_format; }
    const float* GetSphere() const { return m_sphere; } // centre x, y, z, radius
    const float* GetBox() const { return m_box; }       // minimum x, y, z, maximum x, y, z
    VertexBuffer& GetVertexBuffer() { return m_vertices; }
    IndexBuffer& GetIndexBuffer() { return m_indices; }

private:
    float m_sphere[4] = {0, 0, 0, 0};
    float m_box[6] = {0, 0, 0, 0, 0, 0};
    VertexBuffer m_vertices;
    IndexBuffer m_indices;
    int m_vertexCount = 0;
    int m_indexCount = 0;
    int m_instanceCount = 1;
    int m_format = 0;
    bool m_hasTangents = false;
};

} // namespace KR
