#pragma once
// Draws a vertex-animated mesh: each frame picks the segment of the animation's frame pairs the
// time falls in and the blend factor between its two frames.
#include "KR/dev/meshes/krMeshRenderOp.h"
#include "KR/dev/meshes/krVertexMesh.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"

namespace KR {

class VertexMeshRenderObj final : public MeshRenderObj, public MeshRenderOp {
public:
    using MeshRenderObj::SetMaterial;

    static constexpr int kTypeID = 4369;

    VertexMeshRenderObj() : MeshRenderOp(static_cast<IRenderObj&>(*this)) {}

    void SetMesh(KSL::RCPtr<IMesh>& mesh) override { SetMesh(mesh.Get()); }
    // Takes only vertex-animated meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    void SetAnim(KSL::RCPtr<IRenderAnim>& anim, int now, int start, int /*reserved*/) override
    {
        SetAnim(anim.Get(), now, start);
    }
    // Takes only vertex animations; null clears the animation. The animation started at `start`.
    void SetAnim(IRenderAnim* anim, int now, int start);
    void SetTime(int now) override;
    void SetAnimSpeed(int percent) override { m_speed = percent; }
    // Adds the operation when ChooseSegment finds something to draw.
    bool AddToQueue(IRenderQueue* queue) override;
    // Chooses the segment and blend factor of the current time; false when there is nothing to
    // draw (no mesh, no animation, or an animation of another vertex count).
    bool ChooseSegment();

    int GetTypeID() override { return kTypeID; }
    int GetAnimTime() const { return m_time; }
    const float* GetBoundSphere() override { return m_bounds.sphere; }
    const float* GetBoundBox() override { return m_bounds.box; }
    // The effect's "TweenFactor": (1 - w, w, 0, 0).
    void GetTweenFactor(float out[4]) const;
    float GetBlendFactor() const { return m_blend; }
    uint32_t GetFirstVertex() const { return m_firstVertex; }

    // The object's values and the blend of the segment's two frames ("TweenFactor").
    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override { out = MeshGeometryOf(m_mesh); }
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;

protected:
    MeshRenderOp& MeshOp() override { return *this; }

private:
    KSL::RCPtr<VertexMesh> m_mesh;
    KSL::RCPtr<VertexMeshAnim> m_anim;
    MeshBounds m_bounds;
    int m_last = 0;
    int m_speed = 100;
    int m_time = 0;
    uint32_t m_firstVertex = 0;
    float m_blend = 0;
};

} // namespace KR
