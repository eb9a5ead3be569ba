#pragma once
// Draws a skinned mesh: maps the animation's bones to the mesh's by name, samples the pose between
// two key frames and hands the bone matrices to the shader with each draw.
#include "KR/dev/meshes/krMeshRenderOp.h"
#include "KR/dev/meshes/krSkinMesh.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"

namespace KR {

class SkinMeshRenderObj final : public MeshRenderObj, public MeshRenderOp {
public:
    using MeshRenderObj::SetMaterial;

    static constexpr int kTypeID = 2497;

    SkinMeshRenderObj() : MeshRenderOp(static_cast<IRenderObj&>(*this)) {}

    void SetMesh(KSL::RCPtr<IMesh>& mesh) override { SetMesh(mesh.Get()); }
    // Takes only skinned meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    // Plays a skin animation on channel 0 from the channel's start phase, speed at `now` and start
    // time; other kinds, null and other channels are ignored. A skinned mesh neither cross-fades nor
    // restarts.
    void PlayAnim(int channel, const KGE::AnimChannel& record, IRenderAnim* anim, int now, int crossfade,
                  bool restart) override;
    void SetTime(int now) override;
    void SetAnimSpeed(int percent) override { m_speed = percent; }
    // Computes the pose of the current time.
    void SampleAnim() override;
    // Adds the operation when there is a mesh to draw.
    bool AddToQueue(IRenderQueue* queue) override;

    int GetTypeID() override { return kTypeID; }
    int GetAnimLength() override { return m_anim ? m_anim->GetLength() : 0; }
    int GetAnimTime() const { return m_time; }
    const float* GetBoundSphere() override { return m_bounds.sphere; }
    const float* GetBoundBox() override { return m_bounds.box; }
    // Index of the mesh bone of that (lower-case) name, -1 when none.
    int FindBone(KSL::StrID name) const;
    // The bone's animated matrix; false for an index outside the mesh's bones.
    bool GetBoneMatrix(int index, Matrix3x4& out) const;
    // The mesh's bone count of skinning matrices, three float4 registers each.
    const Matrix3x4* GetSkinningMatrices() const { return m_skinning; }
    int GetSkinningMatrixCount() const { return m_mesh ? m_mesh->GetBoneCount() : 0; }

    // The object's values and, when the effect has a "Skeleton", the mesh's bone matrices.
    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override { out = MeshGeometryOf(m_mesh); }
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    // The tangent-frame layout for a material with a normal map.
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;

protected:
    MeshRenderOp& MeshOp() override { return *this; }

private:
    struct BoneLink {
        int anim = 0;
        int mesh = 0;
    };

    // Maps every mesh bone to an animation bone; false (and no pose is sampled) when one is missing.
    bool RebuildBoneMap();
    void ResetPose();

    KSL::RCPtr<SkinMesh> m_mesh;
    KSL::RCPtr<SkinMeshAnim> m_anim;
    MeshBounds m_bounds;
    uint16_t m_playFlags = 0;
    int m_last = 0;
    int m_speed = 100;
    int m_time = 0;
    bool m_mapValid = false;
    int m_mapCount = 0;
    BoneLink m_map[SkinMeshDefs::kMaxBones];
    Matrix3x4 m_skinning[SkinMeshDefs::kMaxBones];
};

} // namespace KR
