#pragma once
// What a mesh render object's single draw operation describes to the render queue.
#include <cstdint>

namespace KR {

class IndexBuffer;
class VertexBuffer;
struct Material;

constexpr int kPrimitiveTriangleList = 4;

struct MeshOpGeometry {
    int primitiveType = kPrimitiveTriangleList;
    IndexBuffer* indices = nullptr;
    int startIndex = 0;
    int indexCount = 0;
    int vertexCount = 0;
};

// The index range of a mesh that keeps its indices in one buffer; empty without a mesh.
template <class MeshPtr>
MeshOpGeometry MeshGeometryOf(const MeshPtr& mesh)
{
    MeshOpGeometry geometry;
    if (mesh) {
        geometry.indices = &mesh->GetIndexBuffer();
        geometry.indexCount = mesh->GetIndexCount();
        geometry.vertexCount = mesh->GetVertexCount();
    }
    return geometry;
}

struct MeshOpStream {
    VertexBuffer* vertices = nullptr;
    uint32_t firstVertex = 0;
};

// The bounds a mesh render object answers, in mesh units: a sphere (centre, radius) and a box
// (minimum x, y, z, maximum x, y, z).
struct MeshBounds {
    float sphere[4] = {0, 0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};

    // The cube about a sphere, as the animated kinds answer for their box.
    static MeshBounds FromSphere(const float sphere[4]);
};

// The material side of a mesh render object's operation.
class MeshOpMaterial {
public:
    // Options the operation copies from the material: alpha testing and, as its sort group,
    // depth writing.
    void SetMaterial(const Material* material);
    const Material* GetMaterial() const { return m_material; }
    bool IsAlphaTested() const { return m_alphaTested; }
    int GetSortGroup() const { return m_sortGroup; }
    // The operation's opacity scaled by the material's opacity percent.
    float GetEffectiveOpacity(float opacity) const;
    // The material's option 0x4.
    bool IsTransparentObject() const;
    // Tangent-frame layouts serve materials with a normal map.
    bool HasNormalMap() const;

private:
    const Material* m_material = nullptr;
    bool m_alphaTested = false;
    int m_sortGroup = 0;
};

} // namespace KR
