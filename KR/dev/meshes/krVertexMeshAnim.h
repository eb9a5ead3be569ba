#pragma once
// The key frames of a vertex-animated mesh, built at load into one vertex buffer of consecutive
// frame pairs: any moment of the animation draws as a blend of two positions.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/meshes/krMesh.h"

namespace KSL {
class IReadStream;
}

namespace KR {

class VertexMesh;

class VertexMeshAnim final : public IRenderAnim {
public:
    static constexpr uint32_t kMagic = 0x667349a0;

    VertexMeshAnim();

    int GetType() override { return kMeshVertexAnimated; }
    bool IsCompatible(IMesh*) override { return true; }

    // The frames are packed with the texture coordinates of `mesh`, which must be given.
    bool Load(KSL::IReadStream& stream, const char* name, VertexMesh* mesh);

    bool IsLooped() const { return m_looped; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetFrameCount() const { return m_frameCount; }
    int GetLength() const { return m_length; }
    const float* GetSphere() const { return m_sphere; }
    VertexBuffer& GetVertexBuffer() { return m_vertices; }

private:
    bool m_looped = false;
    int m_vertexCount = 0;
    int m_frameCount = 0;
    int m_length = 0;
    float m_sphere[4] = {0, 0, 0, 0};
    VertexBuffer m_vertices;
};

} // namespace KR
