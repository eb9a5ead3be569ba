#pragma once
// Draws a vertex-animated mesh: each frame picks the segment of the animation's frame pairs the
// time falls in and the blend factor between its two frames.
#include "KR/dev/krMeshRenderOp.h"
#include "KR/dev/krRenderObj.h"
#include "KR/dev/krVertexMesh.h"
#include "KR/dev/krVertexMeshAnim.h"
#include "platform/gfx/gfxResult.h"

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class Shader;
struct Matrix4;

class VertexMeshRenderObj final : public IRenderObj, public IRenderOp, public MeshOpMaterial {
public:
    // The material side answers for the mesh: one material, opacity scaled by its percent.
    using MeshOpMaterial::GetEffectiveOpacity;
    using MeshOpMaterial::SetMaterial;

    static constexpr int kTypeID = 4369;

    // Takes only vertex-animated meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    // Takes only vertex animations; null clears the animation. The animation started at `start`.
    void SetAnim(IRenderAnim* anim, int now, int start);
    void SetTime(int now);
    void SetAnimSpeed(int percent) { m_speed = percent; }
    // Chooses the segment and blend factor of the current time; false when there is nothing to
    // draw (no mesh, no animation, or an animation of another vertex count).
    bool AddToQueue();

    int GetTypeID() const { return kTypeID; }
    int GetAnimTime() const { return m_time; }
    MeshBounds GetBounds() const;
    MeshOpGeometry GetGeometry() const;
    MeshOpStream GetVertexStream() const;
    plat::GfxVertexDecl* GetVertexDecl() const;
    // The effect's "TweenFactor": (1 - w, w, 0, 0).
    void GetTweenFactor(float out[4]) const;
    float GetBlendFactor() const { return m_blend; }
    // The object's values and the blend of the segment's two frames ("TweenFactor").
    plat::GfxResult SetDrawParams(Shader& shader, const Matrix4& world, uint32_t layerMask, int shaderPass) const;
    uint32_t GetFirstVertex() const { return m_firstVertex; }

private:
    KSL::RCPtr<VertexMesh> m_mesh;
    KSL::RCPtr<VertexMeshAnim> m_anim;
    int m_last = 0;
    int m_speed = 100;
    int m_time = 0;
    uint32_t m_firstVertex = 0;
    float m_blend = 0;
};

} // namespace KR
