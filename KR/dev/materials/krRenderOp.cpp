/*
 * Chooses the shaders an op is drawn with, keeps its table of named constants and builds the keys
 * it is sorted by. SetMaterial stores a material and runs PrepareMaterial, which picks a plain and
 * an instanced shader per queue pass and calls ResolveConstantHandles for each pass whose pair
 * changed. Constants are added by name first and get their handles in that later step. A choice
 * that fails leaves the op as it was, apart from the stored material, and is handed to the render
 * thread if a deferral is registered.
 */
#include "KR/dev/materials/krRenderOp.h"

#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/shaders/krShader.h"

namespace KR {

RenderObjDeferrals g_RenderObjDeferrals;

namespace {

// Folds the high half into the low half, so the result fits a 16-bit field of the sort key:
// 0x00012345 gives 0x0001 ^ 0x2345 = 0x2344.
uint32_t Fold16(uint32_t x)
{
    return (x >> 16) ^ (x & 0xFFFF);
}
uint32_t Fold16(const void* pointer)
{
    return Fold16(uint32_t(reinterpret_cast<uintptr_t>(pointer)));
}

Shader* ShadowOf(Shader* shader)
{
    return shader ? shader->GetShadowVariant().Get() : nullptr;
}
Shader* ZPassOf(Shader* shader)
{
    return shader ? shader->GetZPassVariant().Get() : nullptr;
}

} // namespace

void IRenderOp::SetMaterial(Material* material, IRenderObj* owner, uint32_t value)
{
    m_pMaterial = material;
    if (!PrepareMaterial(m_nLayerMask) && g_RenderObjDeferrals.shaderSelect)
        g_RenderObjDeferrals.shaderSelect(value, owner);
}

bool IRenderOp::PrepareMaterial(uint32_t mask)
{
    if (!m_pMaterial) {
        m_nLayerMask = mask;
        return true;
    }
    const bool renderThread = RenderDevice::IsRenderThread();
    Shader* main = m_pMaterial->GetShader(mask);
    Shader* instanced = nullptr;
    const bool allowsInstanced = m_pMaterial->GetInstancedShader(mask, instanced);
    // The reflection pass uses the same mask without bit 0x10, so 0x13 becomes 0x03. A mask
    // without that bit asks for the same shaders as the main pass.
    const uint32_t reflectionMask = mask & ~0x10u;
    Shader* reflection = m_pMaterial->GetShader(reflectionMask);
    Shader* reflectionInstanced = nullptr;
    const bool reflectionAllowsInstanced = m_pMaterial->GetInstancedShader(reflectionMask, reflectionInstanced);

    if (!renderThread) {
        if (!main || (allowsInstanced && !instanced))
            return false;
        if (!reflection || (reflectionAllowsInstanced && !reflectionInstanced))
            return false;
        // An op without a main shader can be filled from another thread. One that has it passes
        // only if all four plain shaders stay the same.
        if (m_pShaders[0] && (m_pShaders[0] != main || m_pShaders[1] != reflection || m_pShaders[2] != ShadowOf(main) ||
                              m_pShaders[3] != ZPassOf(main)))
            return false;
    }

    Shader* const chosen[kRenderQueuePasses][2] = {
        {main, instanced},
        {reflection, reflectionInstanced},
        {ShadowOf(main), ShadowOf(instanced)},
        {ZPassOf(main), ZPassOf(instanced)},
    };
    for (int pass = 0; pass < kRenderQueuePasses; ++pass) {
        // Handles belong to one shader, so they are looked up again only where the pair changes.
        if (m_pShaders[pass] == chosen[pass][0] && m_pInstancedShaders[pass] == chosen[pass][1])
            continue;
        m_pShaders[pass] = chosen[pass][0];
        m_pInstancedShaders[pass] = chosen[pass][1];
        ResolveConstantHandles(pass);
    }
    m_nLayerMask = mask;
    return true;
}

void IRenderOp::AddShaderConstant(KSL::StrID name, int32_t kind, const void* data, uint32_t elements)
{
    if (m_nConstantCount >= kMaxOpShaderConstants)
        return;
    for (uint32_t i = 0; i < m_nConstantCount; ++i)
        if (m_Constants[i].name == name)
            return;
    // Only the pointer to the data is kept, so the data must outlive its use in draws. The handles
    // are not set here; ResolveConstantHandles has to run before the constant can be uploaded.
    ShaderConstant& constant = m_Constants[m_nConstantCount++];
    constant.name = name;
    constant.data = data;
    constant.kind = kind;
    constant.count = elements;
}

void IRenderOp::ResolveConstantHandles(int pass)
{
    if (!m_pShaders[pass])
        return;
    for (uint32_t i = 0; i < m_nConstantCount; ++i) {
        ShaderConstant& constant = m_Constants[i];
        const auto kind = Shader::ParamKind(constant.kind);
        constant.handles[pass] = m_pShaders[pass]->GetParameter(constant.name, kind);
        constant.instancedHandles[pass] =
            m_pInstancedShaders[pass] ? m_pInstancedShaders[pass]->GetParameter(constant.name, kind) : nullptr;
    }
}

void MakeRenderOpSortKey(const VertexBuffer* vertices, const IndexBuffer* indices, IRenderOp* op, uint32_t firstVertex,
                         uint32_t firstIndex)
{
    const uint64_t vertexBuffer = vertices ? Fold16(vertices->GetBuffer()) : 0;
    const uint64_t vertexOffset =
        vertices ? Fold16(uint32_t(vertices->GetOffset()) + firstVertex) : Fold16(firstVertex);
    const uint64_t indexBuffer = indices ? Fold16(indices->GetBuffer()) : 0;
    const uint64_t indexOffset = indices ? Fold16(uint32_t(indices->GetOffset()) / 2 + firstIndex) : Fold16(firstIndex);
    // From the top bits down: vertex buffer, vertex offset, index buffer, index offset. Folding
    // can give different geometry the same key, so equal keys do not prove equal geometry.
    op->m_nSortKey = vertexBuffer << 48 | vertexOffset << 32 | indexBuffer << 16 | indexOffset;
}

uint64_t MakeLightSetKey(const int* lights, int count)
{
    uint64_t key = 0;
    // XOR makes the order irrelevant: lights 1 and 5 give 0x22 either way round. The unsigned cast
    // keeps a negative index in range, as -1 lands on bit 63.
    for (int i = 0; i < count; ++i)
        key ^= uint64_t(1) << (uint32_t(lights[i]) % 64);
    return key;
}

} // namespace KR
