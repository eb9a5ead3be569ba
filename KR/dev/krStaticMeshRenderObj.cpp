#include "KR/dev/krStaticMeshRenderObj.h"

#include "KR/dev/krMeshFactories.h"

#include <algorithm>

namespace KR {

void StaticMeshRenderObj::SetMesh(IMesh* mesh)
{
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
    MeshOpGeometry geometry;
    if (m_mesh) {
        geometry.indices = &m_mesh->GetIndexBuffer();
        geometry.indexCount = m_mesh->GetIndexCount();
        geometry.vertexCount = m_mesh->GetVertexCount();
    }
    return geometry;
}

MeshOpStream StaticMeshRenderObj::GetVertexStream() const
{
    return MeshOpStream{m_mesh ? &m_mesh->GetVertexBuffer() : nullptr, 0};
}

plat::GfxVertexDecl* StaticMeshRenderObj::GetVertexDecl(bool normalMapped) const
{
    return StaticMeshFactory::GetDeclaration(normalMapped);
}

} // namespace KR
