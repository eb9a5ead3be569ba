#include "KR/dev/meshes/krStaticMeshRenderObj.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShader.h"

#include <algorithm>

namespace KR {

namespace {
constexpr float kNoBounds[6] = {0, 0, 0, 0, 0, 0};
}

StaticMeshRenderObj::StaticMeshRenderObj() : MeshRenderOp(static_cast<IRenderObj&>(*this))
{
    AddShaderConstant(KSL::StrID("TexOffset"), ShaderConstantKind::Float, &m_textureOffset, 1);
}

void StaticMeshRenderObj::SetTime(int gameTimeMs)
{
    const Material* material = GetMaterial();
    const int64_t period = material ? material->textureScrollPeriod : 0;
    if (period <= 0)
        return;
    int64_t t = std::max<int64_t>(gameTimeMs, 0);
    if (t > period)
        t %= period;
    m_textureOffset = float(t) / float(period);
}

plat::GfxResult StaticMeshRenderObj::ApplyMaterialParams(Shader& shader)
{
    return shader.SetMaterialParams(IRenderObj::m_nLayerMask, GetMaterial(), 0);
}

void StaticMeshRenderObj::SetDrawParams(Shader* shader, int /*queuePass*/, int shaderPass)
{
    shader->SetObjectParams(m_mWorld, GetMaterial(), m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask,
                            shaderPass);
}

void StaticMeshRenderObj::AddInstance(Shader* shader, int queuePass)
{
    shader->AddInstance(m_mWorld, m_Constants, m_nConstantCount, queuePass);
}

void StaticMeshRenderObj::SetInstancedParams(Shader* shader, int /*queuePass*/, int /*reserved*/)
{
    ApplyMaterialParams(*shader);
}

void StaticMeshRenderObj::SetMesh(IMesh* mesh)
{
    if (!mesh || mesh->GetType() != kMeshStatic)
        return;
    m_mesh = dynamic_cast<StaticMesh*>(mesh);
    if (m_mesh)
        MakeRenderOpSortKey(&m_mesh->GetVertexBuffer(), &m_mesh->GetIndexBuffer(), this, 0, 0);
}

bool StaticMeshRenderObj::AddToQueue(IRenderQueue* queue)
{
    queue->Add(this, false);
    return true;
}

const float* StaticMeshRenderObj::GetBoundSphere()
{
    return m_mesh ? m_mesh->GetSphere() : kNoBounds;
}

const float* StaticMeshRenderObj::GetBoundBox()
{
    return m_mesh ? m_mesh->GetBox() : kNoBounds;
}

void StaticMeshRenderObj::GetGeometry(RenderOpGeometry& out)
{
    out = MeshGeometryOf(m_mesh);
}

void StaticMeshRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_mesh ? &m_mesh->GetVertexBuffer() : nullptr;
    firstVertex = 0;
}

plat::GfxVertexDecl* StaticMeshRenderObj::GetVertexDecl(int /*queuePass*/, bool /*instanced*/)
{
    return StaticMeshFactory::GetDeclaration(HasNormalMap());
}

} // namespace KR
