#pragma once
// The render object of a Granny mesh: one draw operation per submesh. Also holds the frame parity
// of the skinned poses (flipped at the start of each drawn frame) and the sampling queue of the
// "Granny skinning" thread.
#include "KR/dev/krGrannyMesh.h"
#include "KR/dev/krRenderObj.h"

#include <atomic>
#include <memory>
#include <vector>

namespace KR {

// Which half of the double-buffered poses the render thread reads.
extern std::atomic<int> g_GrannyBufferIndex;

class GrannyRenderObj final : public IRenderObj {
public:
    static constexpr int kTypeID = 23089;

    class RenderOp final : public IRenderOp {
    public:
        RenderOp(GrannyRenderObj* owner, GrannyMesh::SubMesh* subMesh) : m_owner(owner), m_subMesh(subMesh) {}
        GrannyRenderObj* GetOwner() const { return m_owner; }
        GrannyMesh::SubMesh* GetSubMesh() const { return m_subMesh; }

    private:
        GrannyRenderObj* m_owner;
        GrannyMesh::SubMesh* m_subMesh;
    };

    ~GrannyRenderObj() override;

    // Takes Granny meshes only: another kind leaves the object without mesh and ops. The caller
    // keeps its reference to the mesh.
    void SetMesh(IMesh* mesh);
    GrannyMesh* GetMesh() const { return m_mesh; }
    int GetOpCount() const { return int(m_ops.size()); }
    RenderOp* GetOp(int index) { return m_ops[size_t(index)].get(); }
    int GetTypeID() const { return kTypeID; }

    // Render thread, at the start of each drawn frame.
    static void BeginFrame();
    // One pass of the "Granny skinning" thread.
    static void SampleQueued();

private:
    void ReleaseMesh();

    std::vector<std::unique_ptr<RenderOp>> m_ops;
    GrannyMesh* m_mesh = nullptr;
};

} // namespace KR
