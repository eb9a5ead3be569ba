#pragma once
// Draws a static mesh with one render operation, which instanced runs of the queue can batch.
#include "KR/dev/krMeshRenderOp.h"
#include "KR/dev/krRenderObj.h"
#include "KR/dev/krShaderConstant.h"
#include "KR/dev/krStaticMesh.h"
#include "platform/gfx/gfxResult.h"

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class Shader;
struct Matrix4;

class StaticMeshRenderObj final : public IRenderObj, public IRenderOp, public MeshOpMaterial {
public:
    // The material side answers for the mesh: one material, opacity scaled by its percent.
    using MeshOpMaterial::GetEffectiveOpacity;
    using MeshOpMaterial::SetMaterial;

    static constexpr int kTypeID = 40365;

    StaticMeshRenderObj();

    // Takes only static meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    StaticMesh* GetMesh() const { return m_mesh.Get(); }

    int GetTypeID() const { return kTypeID; }
    MeshBounds GetBounds() const;
    MeshOpGeometry GetGeometry() const;
    MeshOpStream GetVertexStream() const;
    // The tangent-frame layout for a material with a normal map.
    plat::GfxVertexDecl* GetVertexDecl() const;
    // Instanced runs draw one copy per pass of the mesh's copies.
    int GetPassMask() const { return m_mesh ? m_mesh->GetInstanceCount() : 0; }

    // Scrolls the texture by the material's period over the game time (ms).
    void SetTime(int64_t gameTimeMs);
    float GetTextureOffset() const { return m_textureOffset; }
    // The operation's shader constants: "TexOffset".
    const ShaderConstant* GetShaderConstants() const { return &m_texOffset; }

    plat::GfxResult ApplyMaterialParams(Shader& shader, uint32_t layerMask) const;
    plat::GfxResult SetDrawParams(Shader& shader, const Matrix4& world, uint32_t layerMask, int shaderPass) const;
    bool AddInstance(Shader& shader, const Matrix4& world, int queuePass) const;

private:
    KSL::RCPtr<StaticMesh> m_mesh;
    float m_textureOffset = 0;
    ShaderConstant m_texOffset;
};

} // namespace KR
