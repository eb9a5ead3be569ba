/*
 * Keeps the play time of one animation on one skinned mesh and turns it into skinning matrices.
 * SetMesh and PlayAnim both rebuild the bone map, since either side can change; SetTime moves the
 * clock, and SampleAnim must follow it for the pose to change. The matrices stay in m_skinning
 * until the next sample, where SetDrawParams and GetBoneMatrix read them.
 */
#include "KR/dev/meshes/krSkinMeshRenderObj.h"

#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShader.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <cmath>

namespace KR {

void SkinMeshRenderObj::SetMesh(IMesh* mesh)
{
    if (!mesh || mesh->GetType() != kMeshSkinned)
        return;
    m_mesh = dynamic_cast<SkinMesh*>(mesh);
    // Identity matrices leave the vertices undeformed, so the mesh shows its bind pose until a
    // sample succeeds.
    ResetPose();
    if (!RebuildBoneMap())
        KSL_PRINTF(KSL::g_catKR, "Mesh can not use '%s' animation!\n", "");
}

void SkinMeshRenderObj::ResetPose()
{
    std::fill(std::begin(m_skinning), std::end(m_skinning), Matrix3x4::Identity());
}

bool SkinMeshRenderObj::RebuildBoneMap()
{
    if (!m_mesh || !m_anim)
        return true;
    // Cleared first, so that an early return leaves a half-written map that SampleAnim will not
    // use.
    m_mapValid = false;
    const int bones = m_mesh->GetBoneCount();
    if (m_anim->GetBoneCount() < bones)
        return false;
    const std::vector<KSL::StrID>& names = m_anim->GetBoneNames();
    for (int i = 0; i < bones; ++i) {
        // Without names, bones pair up by position.
        int j = i;
        if (m_anim->HasBoneNames()) {
            auto found = std::find(names.begin(), names.end(), m_mesh->GetBone(i).name);
            if (found == names.end())
                return false;
            j = int(found - names.begin());
        }
        m_map[i] = BoneLink{j, i};
    }
    m_mapCount = bones;
    m_mapValid = true;
    return true;
}

void SkinMeshRenderObj::PlayAnim(int channel, const KGE::AnimChannel& record, IRenderAnim* anim, int now,
                                 int /*crossfade*/, bool /*restart*/)
{
    if (channel != 0 || !anim || anim->GetType() != kMeshSkinned)
        return;
    auto* skin = dynamic_cast<SkinMeshAnim*>(anim);
    if (!skin)
        return;
    // The cast keeps the low 16 bits as a signed value, so 65436 reads as -100 and the scaling
    // below turns negative.
    const int speed = int16_t(record.GetSpeed(now));
    // A speed of 0 stands still rather than dividing by zero.
    const auto scaled = [&](int value) { return speed ? value * 100 / speed : 0; };
    const bool reverse = (record.flags & KGE::eReverse) != 0;
    // c is the moment at which the clock would read zero. Forward, with start 5000, phase 200 and
    // speed 100, it is 4800, so at 5000 the time is 200.
    const int c = reverse ? scaled(skin->GetLength() - record.startPhase) + record.start
                          : record.start - scaled(record.startPhase);
    m_playFlags = uint16_t(record.flags);
    m_time = now - c;
    // Mirrors the time to count from the end. With length 1000, phase 0 and now equal to start, it
    // gives 1999, which a looping sample wraps to 999.
    if (reverse)
        m_time = skin->GetLength() - m_time - 1;
    m_last = now;
    if (skin != m_anim.Get()) {
        m_anim = skin;
        m_bounds = MeshBounds::FromSphere(skin->GetSphere());
        if (!RebuildBoneMap())
            KSL_PRINTF(KSL::g_catKR, "Mesh can not use '%s' animation!\n", "");
    }
}

void SkinMeshRenderObj::SetTime(int now)
{
    // Speed is a percentage: 16 ms at 150 adds 24, and a negative speed runs backwards.
    m_time += (now - m_last) * m_speed / 100;
    m_last = now;
}

void SkinMeshRenderObj::SampleAnim()
{
    // Without a complete bone map the last good pose stays.
    if (!m_mesh || !m_anim || !m_mapValid)
        return;
    const int length = m_anim->GetLength();
    const int frames = m_anim->GetFrameCount();
    int t = m_time;
    // Forward play holds at length - 1, because length itself would wrap to 0 below.
    if (m_playFlags & KGE::kAnimNotLooping)
        t = m_speed > 0 ? std::min(t, length - 1) : std::max(t, 0);
    t %= length;
    // The remainder keeps the sign of t: -250 in a length of 1000 becomes 750.
    if (t < 0)
        t += length;
    // With 11 frames over 1000 ms, t = 250 gives p = 2.5: halfway between frames 2 and 3. The
    // clamp keeps the following frame in range.
    const float p = float(frames - 1) * float(t) / float(length);
    const int current = std::clamp(int(std::floor(p)), 0, std::max(0, frames - 2));
    const float w = p - float(current);
    const int next = frames > 1 ? current + 1 : current;
    for (int e = 0; e < m_mapCount; ++e) {
        const BoneLink& link = m_map[e];
        const Matrix3x4 pose =
            Lerp(m_anim->GetFrameMatrix(current, link.anim), m_anim->GetFrameMatrix(next, link.anim), w);
        m_skinning[link.mesh] = Multiply(pose, m_mesh->GetBone(link.mesh).offset);
    }
}

bool SkinMeshRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (m_mesh)
        queue->Add(this, false);
    return true;
}

int SkinMeshRenderObj::FindBone(KSL::StrID name) const
{
    for (int i = 0; m_mesh && i < m_mesh->GetBoneCount(); ++i)
        if (m_mesh->GetBone(i).name == name)
            return i;
    return -1;
}

bool SkinMeshRenderObj::GetBoneMatrix(int index, Matrix3x4& out) const
{
    if (!m_mesh || index < 0 || index >= m_mesh->GetBoneCount())
        return false;
    // The bind matrix undoes the offset multiplied in by SampleAnim, leaving the pose itself.
    out = Multiply(m_skinning[index], m_mesh->GetBone(index).bind);
    return true;
}

void SkinMeshRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_mesh ? &m_mesh->GetVertexBuffer() : nullptr;
    firstVertex = 0;
}

plat::GfxVertexDecl* SkinMeshRenderObj::GetVertexDecl(int /*queuePass*/, bool /*instanced*/)
{
    return SkinMeshFactory::GetDeclaration(HasNormalMap());
}

void SkinMeshRenderObj::SetDrawParams(Shader* shader, int /*queuePass*/, int shaderPass)
{
    shader->SetObjectParams(m_mWorld, GetMaterial(), m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask,
                            shaderPass);
    static_assert(sizeof(Matrix3x4) == 12 * sizeof(float), "three float4 registers per bone");
    shader->SetSkeleton(&m_skinning[0].m[0][0], GetSkinningMatrixCount());
}

} // namespace KR
