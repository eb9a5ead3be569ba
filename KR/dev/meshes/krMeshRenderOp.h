#pragma once
// What a mesh render object's single draw operation describes to the render queue.
#include "KR/dev/materials/krRenderObj.h"

#include <cstdint>

namespace KR {

constexpr int kPrimitiveTriangleList = 4;

// The index range of a mesh that keeps its indices in one buffer; empty without a mesh.
template <class MeshPtr>
RenderOpGeometry MeshGeometryOf(const MeshPtr& mesh)
{
    RenderOpGeometry geometry;
    geometry.primitiveType = kPrimitiveTriangleList;
    if (mesh) {
        geometry.indices = &mesh->GetIndexBuffer();
        geometry.indexCount = uint32_t(mesh->GetIndexCount());
        geometry.vertexCount = uint32_t(mesh->GetVertexCount());
    }
    return geometry;
}

// The bounds a mesh render object answers, in mesh units: a sphere (centre, radius) and a box
// (minimum x, y, z, maximum x, y, z).
struct MeshBounds {
    float sphere[4] = {0, 0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};

    // The cube about a sphere, as the animated kinds answer for their box.
    static MeshBounds FromSphere(const float sphere[4]);
};

// The single operation of a mesh render object: it copies the material's alpha-test and depth-write
// options and is blended while its owner's effective opacity is below 1.
class MeshRenderOp : public IRenderOp {
public:
    explicit MeshRenderOp(IRenderObj& owner) : m_owner(owner) {}

    // Alpha testing, and depth writing as the sort group, then the shader choice.
    void SetMeshMaterial(Material* material);
    const Material* GetMaterial() const { return m_pMaterial; }
    bool IsAlphaTested() const { return m_bAlphaTest != 0; }
    int GetSortGroup() const { return m_nSortGroup; }
    // Tangent-frame layouts serve materials with a normal map.
    bool HasNormalMap() const;
    bool IsTransparent() override;

private:
    IRenderObj& m_owner;
};

// The object side of a mesh render object: one material, whose opacity percent scales the
// object's opacity and whose option 0x4 marks the object transparent; one operation.
class MeshRenderObj : public IRenderObj {
public:
    // The list's first material.
    void SetMaterial(std::span<Material> materials) override;
    float GetEffectiveOpacity() override;
    bool IsTransparent() override;
    // The material's shadow casting (0x200) and receiving (0x400) options.
    int TestFlag200() override;
    int TestFlag400() override;
    uint32_t GetOpCount() override { return 1; }
    IRenderOp* GetOp(uint32_t index) override { return index == 0 ? &MeshOp() : nullptr; }

protected:
    virtual MeshRenderOp& MeshOp() = 0;
};

} // namespace KR
