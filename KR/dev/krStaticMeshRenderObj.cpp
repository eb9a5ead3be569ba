/*
 * Supplies a static mesh's geometry, bounds and shader parameters for drawing, along with a
 * texture scroll offset. SetTime computes the offset, and SetDrawParams and AddInstance pass it on
 * as a constant, so the time has to be set before them. Without a mesh, the bounds keep their
 * defaults and the vertex buffer is null.
 */
#include "KR/dev/krStaticMeshRenderObj.h"

#include "KR/dev/krMaterial.h"
#include "KR/dev/krMeshFactories.h"
#include "KR/dev/krShader.h"

#include <algorithm>

namespace KR {

StaticMeshRenderObj::StaticMeshRenderObj()
{
    m_texOffset.name = KSL::StrID("TexOffset");
    // Holds the member's address, so a new offset from SetTime needs no change to the constant.
    m_texOffset.data = &m_textureOffset;
}

void StaticMeshRenderObj::SetTime(int64_t gameTimeMs)
{
    const Material* material = GetMaterial();
    const int64_t period = material ? material->textureScrollPeriod : 0;
    // Without a scrolling material the last offset stays.
    if (period <= 0)
        return;
    int64_t t = std::max<int64_t>(gameTimeMs, 0);
    // Exactly one period is not wrapped: with a period of 2000, time 2000 gives 1.0 and 2500 gives
    // 0.25.
    if (t > period)
        t %= period;
    m_textureOffset = float(t) / float(period);
}

plat::GfxResult StaticMeshRenderObj::ApplyMaterialParams(Shader& shader, uint32_t layerMask) const
{
    return shader.SetMaterialParams(layerMask, GetMaterial(), 0);
}

plat::GfxResult StaticMeshRenderObj::SetDrawParams(Shader& shader, const Matrix4& world, uint32_t layerMask,
                                                   int shaderPass) const
{
    return shader.SetObjectParams(world, GetMaterial(), &m_texOffset, 1, layerMask, shaderPass);
}

bool StaticMeshRenderObj::AddInstance(Shader& shader, const Matrix4& world, int queuePass) const
{
    return shader.AddInstance(world, &m_texOffset, 1, queuePass);
}

void StaticMeshRenderObj::SetMesh(IMesh* mesh)
{
    // Null or another mesh type leaves the current mesh in place.
    if (mesh && mesh->GetType() == kMeshStatic)
        m_mesh = dynamic_cast<StaticMesh*>(mesh);
}

MeshBounds StaticMeshRenderObj::GetBounds() const
{
    MeshBounds bounds;
    if (m_mesh) {
        std::copy_n(m_mesh->GetSphere(), 4, bounds.sphere);
        std::copy_n(m_mesh->GetBox(), 6, bounds.box);
    }
    return bounds;
}

MeshOpGeometry StaticMeshRenderObj::GetGeometry() const
{
    return MeshGeometryOf(m_mesh);
}

MeshOpStream StaticMeshRenderObj::GetVertexStream() const
{
    return MeshOpStream{m_mesh ? &m_mesh->GetVertexBuffer() : nullptr, 0};
}

plat::GfxVertexDecl* StaticMeshRenderObj::GetVertexDecl() const
{
    return StaticMeshFactory::GetDeclaration(HasNormalMap());
}

} // namespace KR
