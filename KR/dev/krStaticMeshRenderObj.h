#pragma once
// Draws a static mesh with one render operation, which instanced runs of the queue can batch.
#include "KR/dev/krMeshRenderOp.h"
#include "KR/dev/krRenderObj.h"
#include "KR/dev/krStaticMesh.h"

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class StaticMeshRenderObj final : public IRenderObj, public IRenderOp {
public:
    static constexpr int kTypeID = 40365;

    // Takes only static meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    StaticMesh* GetMesh() const { return m_mesh.Get(); }

    int GetTypeID() const { return kTypeID; }
    MeshBounds GetBounds() const;
    MeshOpGeometry GetGeometry() const;
    MeshOpStream GetVertexStream() const;
    plat::GfxVertexDecl* GetVertexDecl(bool normalMapped) const;
    // Instanced runs draw one copy per pass of the mesh's copies.
    int GetPassMask() const { return m_mesh ? m_mesh->GetInstanceCount() : 0; }

private:
    KSL::RCPtr<StaticMesh> m_mesh;
};

} // namespace KR
