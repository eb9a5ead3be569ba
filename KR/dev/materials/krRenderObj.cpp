/*
 * Passes an object's state on to its ops and derives its world matrix and sphere from m_Transform.
 * The setters walk GetOpCount and GetOp, skip null ops and reach just the ops that exist at that
 * moment. Shader choices that an op refuses on this thread, and matrices not wanted at once, go to
 * g_RenderObjDeferrals if a handler is registered. Matrix and sphere are refreshed by separate
 * calls, so a change of m_Transform needs both.
 */
#include "KR/dev/materials/krRenderObj.h"

#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/shaders/krShader.h"

namespace KR {

namespace {
std::atomic<int> s_LiveRenderObjs{0};
}

IRenderObj::IRenderObj() : m_nShaderGeneration(int32_t(Shader::GetChangeCount())), m_mWorld{}
{
    ++s_LiveRenderObjs;
}

IRenderObj::~IRenderObj()
{
    --s_LiveRenderObjs;
}

int IRenderObj::GetLiveCount()
{
    return s_LiveRenderObjs.load();
}

void IRenderObj::OnFrame()
{
    const int32_t generation = int32_t(Shader::GetChangeCount());
    if (generation == m_nShaderGeneration)
        return;
    m_nShaderGeneration = generation;
    ResolveAllConstantHandles();
}

void IRenderObj::SetLayerMask(uint32_t mask)
{
    if (mask == m_nLayerMask)
        return;
    bool allChosen = true;
    // PrepareMaterial stands left of && so that every op is tried even after one has failed. Ops
    // that succeeded already hold the new mask.
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            allChosen = op->PrepareMaterial(mask) && allChosen;
    // After a partial failure the old mask stays, so a repeated call with the same mask gets past
    // the test at the top and tries again.
    if (allChosen)
        m_nLayerMask = mask;
    else if (g_RenderObjDeferrals.layerMask)
        g_RenderObjDeferrals.layerMask(this, mask);
}

void IRenderObj::UpdateWorldMatrix(bool now)
{
    if (!now && g_RenderObjDeferrals.worldMatrix)
        g_RenderObjDeferrals.worldMatrix(this);
    else
        m_mWorld = m_Transform.ToMatrix();
}

void IRenderObj::SetOpsSize(float size)
{
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            op->m_fSize = size;
}

void IRenderObj::SetOpsDistance(float distance)
{
    m_fCameraDistance = distance;
    const int parity = GetFrameParity();
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            op->SetDistance(parity, distance);
}

void IRenderObj::SetOpsCallback(IRenderObjCallback* callback)
{
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            op->m_pCallback = callback;
}

void IRenderObj::ClearOpsShaderConstants()
{
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            op->m_nConstantCount = 0;
}

void IRenderObj::AddShaderConstantToOps(KSL::StrID name, const void* data)
{
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            op->AddShaderConstant(name, ShaderConstantKind::Vector, data, 1);
}

void IRenderObj::ResolveAllConstantHandles()
{
    for (uint32_t i = 0, n = GetOpCount(); i < n; ++i)
        if (IRenderOp* op = GetOp(i))
            for (int pass = 0; pass < kRenderQueuePasses; ++pass)
                op->ResolveConstantHandles(pass);
}

void IRenderObj::UpdateWorldBSphere()
{
    const float* sphere = GetBoundSphere();
    const Vec3F centre = m_Transform.TransformPoint({sphere[0], sphere[1], sphere[2]});
    m_vWorldSphere[0] = centre.x;
    m_vWorldSphere[1] = centre.y;
    m_vWorldSphere[2] = centre.z;
    // One scale serves all axes, so a local radius of 2 at scale 3 gives 6.
    m_vWorldSphere[3] = m_Transform.scale * sphere[3];
}

} // namespace KR
