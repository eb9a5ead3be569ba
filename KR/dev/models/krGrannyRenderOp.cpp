/*
 * Draws Granny meshes: the object hands each op its material, derives the layer mask from those
 * materials and puts the ops into a queue, and each op then feeds a shader its world matrix, bones
 * and constants. Materials have to be set first, because the shadow pass and the transparency
 * tests read their option bits. A rigid op folds the position decoding into its world matrix,
 * while a skinned op leaves it to the shader and sends bone rows taken from the owner's animation
 * state.
 */
#include "KR/dev/models/krGrannyRenderObj.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"

#include <algorithm>

namespace KR {

namespace {

constexpr uint32_t kCastsShadow = 0x200;
constexpr uint32_t kLayerReflection = 0x10;
constexpr uint32_t kLayerAlways = 0x20;
constexpr uint32_t kLayerImportantNM = 0x20000;
constexpr int kMaxStagedBones = 128;

// Bone rows of one draw, three float4 each; only the render thread draws.
float s_StagedBones[kMaxStagedBones * 12];

// The material a submesh names in the list. A model made for a longer list than its entity gives
// still draws, with the first material, and says so once.
Material* SubMeshMaterial(std::span<Material> materials, GrannyMesh::SubMesh& sub, const GrannyMesh& mesh)
{
    if (materials.empty())
        return nullptr;
    const int32_t index = sub.materialIndex;
    if (index < 0)
        return &materials[0];
    if (size_t(index) < materials.size())
        return &materials[size_t(index)];
    // The exchange returns the old value, so only the first caller to find it false logs, even
    // when several objects share the submesh. With three materials and index 5 the submesh draws
    // with material 0.
    if (!sub.materialIndexReported.exchange(true))
        KSL_ERROR(g_catGrMesh, "Model '%s' names material %d of %zu: drawn with the first\n",
                  mesh.GetSourceName().c_str(), index, materials.size());
    return &materials[0];
}

} // namespace

void GrannyRenderObj::SetMaterial(std::span<Material> materials)
{
    // Options are gathered afresh on each call, so one material with 0x400 is enough to put the
    // whole object on the reflection layer, and the bit goes away again when none has it.
    m_materialOptions = 0;
    for (const std::unique_ptr<RenderOp>& op : m_ops) {
        Material* material = SubMeshMaterial(materials, *op->GetSubMesh(), *m_mesh);
        op->SetMaterial(material, this, 0);
        if (material)
            m_materialOptions |= material->options & (0x200 | 0x400);
    }
    if (m_materialOptions & 0x400)
        m_nLayerMask |= kLayerReflection;
    else
        m_nLayerMask &= ~kLayerReflection;
    m_nLayerMask |= kLayerAlways;
    if (m_mesh && m_mesh->IsImportantNM())
        m_nLayerMask |= kLayerImportantNM;
}

bool GrannyRenderObj::AddToQueue(IRenderQueue* queue)
{
    const bool shadowPass = queue->GetPass() == QueuePass::Shadow;
    // An op without a material is left out of the shadow pass but still queued in the others.
    for (const std::unique_ptr<RenderOp>& op : m_ops)
        if (!shadowPass || (op->m_pMaterial && (op->m_pMaterial->options & kCastsShadow)))
            queue->Add(op.get(), false);
    return true;
}

bool GrannyRenderObj::IsTransparent()
{
    // Only the first op decides, and opacity plays no part; the test of the single op looks at
    // both opacity and its own material.
    const Material* material = m_ops.empty() ? nullptr : m_ops[0]->m_pMaterial;
    return material && (material->options & 0x4) != 0;
}

void GrannyRenderObj::RenderOp::SetMaterial(Material* material, IRenderObj* owner, uint32_t value)
{
    m_bCastsShadow = material && (material->options & kCastsShadow) ? 1 : 0;
    IRenderOp::SetMaterial(material, owner, value);
}

Matrix4 GrannyRenderObj::RenderOp::DrawWorld() const
{
    // Every packed format quantises positions; skinned draws decode them with "UnpackCoef".
    if (m_binding || !m_owner->m_mesh)
        return m_owner->m_mWorld;
    // Vectors are rows, so the decoding stands on the left: a packed position is first scaled by
    // the step and moved to the centre, then taken to the world.
    Matrix4 decode;
    std::copy(std::begin(m_owner->m_mesh->GetQuantization().decode),
              std::end(m_owner->m_mesh->GetQuantization().decode), decode.m);
    return Multiply(decode, m_owner->m_mWorld);
}

void GrannyRenderObj::RenderOp::SetDrawParams(Shader* shader, int /*queuePass*/, int shaderPass)
{
    shader->SetObjectParams(DrawWorld(), m_pMaterial, m_Constants, m_nConstantCount, m_owner->m_nLayerMask, shaderPass);
    GrannyAnimState* state = m_owner->m_animState.get();
    if (m_binding && state) {
        const float* skinning = state->GetSkinningMatrices(GrannyAnimState::ThreadHalf());
        const int32_t* bones = m_binding->ToBoneIndices();
        const int count = std::min(m_binding->BoneCount(), kMaxStagedBones);
        // Skinning matrices lie in skeleton order, but the shader gets them in binding order. With
        // bones {4, 7}, floats 48 to 59 go to 0 to 11, and floats 84 to 95 go to 12 to 23. The
        // range test keeps the read inside the skeleton's matrices.
        for (int i = 0; i < count; ++i)
            if (bones[i] >= 0 && bones[i] < state->GetBoneCount())
                std::copy_n(skinning + size_t(bones[i]) * 12, 12, s_StagedBones + size_t(i) * 12);
        shader->SetSkeleton(s_StagedBones, count);
    }
    FinishInstancedParams(shader);
}

void GrannyRenderObj::RenderOp::SetInstancedParams(Shader* shader, int /*queuePass*/, int /*reserved*/)
{
    shader->SetMaterialParams(m_owner->m_nLayerMask, m_pMaterial, 0);
}

void GrannyRenderObj::RenderOp::AddInstance(Shader* shader, int queuePass)
{
    shader->AddInstance(DrawWorld(), m_Constants, m_nConstantCount, queuePass);
}

void GrannyRenderObj::RenderOp::AddShaderConstant(KSL::StrID name, int32_t kind, const void* data, uint32_t elements)
{
    IRenderOp::AddShaderConstant(name, kind, data, elements);
    // The entry is searched for after the base call, so its index is right wherever the base class
    // put it.
    for (uint32_t i = 0; i < m_nConstantCount; ++i) {
        if (m_Constants[i].name != name)
            continue;
        if (name == KSL::StrID("ColorModifier"))
            m_colorModifierIndex = int(i);
        else if (name == KSL::StrID("MiscInstancedParams"))
            m_miscInstancedIndex = int(i);
    }
}

const float* GrannyRenderObj::RenderOp::ConstantValue(int index) const
{
    return index >= 0 && uint32_t(index) < m_nConstantCount ? static_cast<const float*>(m_Constants[index].data)
                                                            : nullptr;
}

void GrannyRenderObj::RenderOp::WriteInstanceData(float* rows, int count)
{
    const Matrix4 world = DrawWorld();
    // Transposes while copying: the translation in m[12], m[13] and m[14] lands in rows[3],
    // rows[7] and rows[11]. These twelve floats are written whatever the count.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            rows[column * 4 + row] = world.m[row * 4 + column];
    // A constant that was not added leaves its row as the caller filled it.
    if (const float* colour = count >= 4 ? ConstantValue(m_colorModifierIndex) : nullptr)
        std::copy_n(colour, 4, rows + 12);
    if (const float* misc = count >= 5 ? ConstantValue(m_miscInstancedIndex) : nullptr)
        std::copy_n(misc, 4, rows + 16);
}

void GrannyRenderObj::RenderOp::FinishInstancedParams(Shader* shader)
{
    if (m_owner->m_mesh)
        shader->SetUnpackCoef(m_owner->m_mesh->GetQuantization().record);
}

void GrannyRenderObj::RenderOp::GetGeometry(RenderOpGeometry& out)
{
    out = RenderOpGeometry{};
    out.indices = &m_subMesh->indices;
    // Negative counts become 0 first, since a cast of -1 would ask for 4294967295 indices.
    out.indexCount = uint32_t(std::max(m_subMesh->indexCount, 0));
    out.vertexCount = uint32_t(std::max(m_subMesh->vertexCount, 0));
}

void GrannyRenderObj::RenderOp::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = &m_subMesh->vertices;
    firstVertex = 0;
}

plat::GfxVertexDecl* GrannyRenderObj::RenderOp::GetVertexDecl(int /*queuePass*/, bool /*instanced*/)
{
    return m_subMesh->declaration;
}

int GrannyRenderObj::RenderOp::GetPassMask()
{
    return m_owner->m_mesh ? m_owner->m_mesh->GetInstanceCount() : 0;
}

bool GrannyRenderObj::RenderOp::IsTransparent()
{
    return m_owner->GetEffectiveOpacity() < 1.0f || (m_pMaterial && (m_pMaterial->options & 0x4));
}

} // namespace KR
