#pragma once
// Draws a skinned mesh: maps the animation's bones to the mesh's by name, samples the pose between
// two key frames and hands the bone matrices to the shader with each draw.
#include "KR/dev/krMeshRenderOp.h"
#include "KR/dev/krRenderObj.h"
#include "KR/dev/krSkinMesh.h"
#include "KR/dev/krSkinMeshAnim.h"
#include "platform/gfx/gfxResult.h"

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class Shader;
struct Matrix4;

// How a game object plays an animation.
struct AnimPlayRecord {
    static constexpr uint16_t kReverse = 0x1;
    static constexpr uint16_t kHoldAtEnds = 0x400;

    uint16_t flags = 0;
    int32_t start = 0;     // ms
    int16_t speed = 100;   // percent
    int32_t offset = 0;    // ms
};

class SkinMeshRenderObj final : public IRenderObj, public IRenderOp, public MeshOpMaterial {
public:
    // The material side answers for the mesh: one material, opacity scaled by its percent.
    using MeshOpMaterial::GetEffectiveOpacity;
    using MeshOpMaterial::SetMaterial;

    static constexpr int kTypeID = 2497;

    // Takes only skinned meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    // Plays a skin animation from the play record; other kinds, null and a non-zero flag are ignored.
    void PlayAnim(int flag, const AnimPlayRecord& record, IRenderAnim* anim, int now);
    void SetTime(int now);
    void SetAnimSpeed(int percent) { m_speed = percent; }
    // Computes the pose of the current time.
    void SampleAnim();
    bool AddToQueue() { return m_mesh != nullptr; }

    int GetTypeID() const { return kTypeID; }
    int GetAnimLength() const { return m_anim ? m_anim->GetLength() : 0; }
    int GetAnimTime() const { return m_time; }
    MeshBounds GetBounds() const;
    // Index of the mesh bone of that (lower-case) name, -1 when none.
    int FindBone(KSL::StrID name) const;
    // The bone's animated matrix; false for an index outside the mesh's bones.
    bool GetBoneMatrix(int index, Matrix3x4& out) const;
    // The mesh's bone count of skinning matrices, three float4 registers each.
    const Matrix3x4* GetSkinningMatrices() const { return m_skinning; }
    int GetSkinningMatrixCount() const { return m_mesh ? m_mesh->GetBoneCount() : 0; }

    MeshOpGeometry GetGeometry() const;
    MeshOpStream GetVertexStream() const;
    // The tangent-frame layout for a material with a normal map.
    plat::GfxVertexDecl* GetVertexDecl() const;
    // The object's values and, when the effect has a "Skeleton", the mesh's bone matrices.
    plat::GfxResult SetDrawParams(Shader& shader, const Matrix4& world, uint32_t layerMask, int shaderPass) const;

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
