/*
 * Plays a vertex animation by drawing one stored pair of frames at a time. SetAnim and SetTime
 * keep the animation clock; queueing turns it into a first vertex and a blend factor, which the
 * vertex stream and draw parameters hand out later, so ChooseSegment must have run before them.
 */
#include "KR/dev/meshes/krVertexMeshRenderObj.h"

#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShader.h"

#include <algorithm>

namespace KR {

void VertexMeshRenderObj::SetMesh(IMesh* mesh)
{
    if (mesh && mesh->GetType() == kMeshVertexAnimated)
        m_mesh = dynamic_cast<VertexMesh*>(mesh);
}

void VertexMeshRenderObj::SetAnim(IRenderAnim* anim, int now, int start)
{
    if (anim && anim->GetType() != kMeshVertexAnimated)
        return;
    m_anim = anim ? dynamic_cast<VertexMeshAnim*>(anim) : nullptr;
    m_bounds = m_anim ? MeshBounds::FromSphere(m_anim->GetSphere()) : MeshBounds();
    m_last = now;
    m_time = now - start;
}

void VertexMeshRenderObj::SetTime(int now)
{
    // Only the time since the last call is scaled, so a new speed does not shift what has already
    // played: 40 ms at 50 percent adds 20.
    m_time += (now - m_last) * m_speed / 100;
    m_last = now;
}

bool VertexMeshRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (ChooseSegment())
        queue->Add(this, false);
    // True even when there was nothing to draw and nothing was queued.
    return true;
}

bool VertexMeshRenderObj::ChooseSegment()
{
    // An animation is cached by name and packed for the mesh that first asked for it; one of
    // another vertex count would draw past its segments.
    if (!m_mesh || !m_anim || m_anim->GetVertexCount() != m_mesh->GetVertexCount())
        return false;
    const int length = m_anim->GetLength();
    const int frames = m_anim->GetFrameCount();
    // The remainder takes the sign of the time, which is negative when the start lies ahead: -100
    // in a length of 1000 becomes 900.
    int t = m_time % length;
    if (t < 0)
        t += length;
    // With 5 frames over 1000 ms and a time of 600, the segment is 4 * 600 / 1000 = 2, each
    // segment lasts 250 ms and the blend is (600 - 500) / 250 = 0.4. The product is 64-bit because
    // frames times milliseconds can pass the int range.
    const int segment = int(std::min<int64_t>(int64_t(frames - 1) * t / length, frames - 2));
    m_firstVertex = uint32_t(m_mesh->GetVertexCount()) * uint32_t(segment);
    const int d = frames > 1 ? length / (frames - 1) : t;
    // More frames than milliseconds leave segments of no length: their first frame is drawn.
    m_blend = d ? float(t - d * segment) / float(d) : 0.0f;
    return true;
}

void VertexMeshRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_anim ? &m_anim->GetVertexBuffer() : nullptr;
    firstVertex = m_firstVertex;
}

plat::GfxVertexDecl* VertexMeshRenderObj::GetVertexDecl(int /*queuePass*/, bool /*instanced*/)
{
    return VertexMeshFactory::GetDeclaration();
}

void VertexMeshRenderObj::GetTweenFactor(float out[4]) const
{
    out[0] = 1.0f - m_blend;
    out[1] = m_blend;
    out[2] = out[3] = 0.0f;
}

} // namespace KR

namespace KR {

void VertexMeshRenderObj::SetDrawParams(Shader* shader, int /*queuePass*/, int shaderPass)
{
    shader->SetObjectParams(m_mWorld, GetMaterial(), m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask,
                            shaderPass);
    float tween[4];
    GetTweenFactor(tween);
    // The blend is set only when the shader has an effect and that effect has the parameter.
    if (plat::FxEffect* effect = shader->GetEffect())
        if (Shader::Handle h = shader->GetVectorParam("TweenFactor"))
            effect->SetVector(h, tween);
}

} // namespace KR
