/*
 * Checks the drawing side of Granny render objects: how materials set an object's flags and its
 * ops' shadow and transparency state, what geometry an op reports, and what it writes as instance
 * rows or shader constants. The GrannyDrawSide fixture loads a model of two rigid submeshes and
 * makes a render object with one op for each. AddedOps stands in for the real queue and records
 * the ops that AddToQueue hands over. The skinned test builds its own object and shader, draws
 * through them, and reads the constants back from the effect.
 */
#include "GrannyFixture.h"
#include "GrannyModels.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"

#include <memory>
#include <string>
#include <vector>

using namespace grannytest;

namespace {

// Keeps the ops a render object adds.
class AddedOps : public KR::IRenderQueue {
public:
    void SetPass(int p) override { pass = p; }
    int GetPass() override { return pass; }
    // Empties the ops but leaves the pass as it was, so a test that changes pass has to call
    // SetPass as well.
    void Clear() override { ops.clear(); }
    void Add(KR::IRenderOp* op, bool) override { ops.push_back(op); }
    void RenderOpaque() override {}
    void RenderZPass() override {}
    void RenderBlended() override {}
    int GetCount() override { return int(ops.size()); }
    void SetDrawHook(KR::IRenderQueueDrawHook*) override {}
    void Prepare() override {}

    int pass = KR::QueuePass::Scene;
    // Plain pointers to ops that belong to the render object, so they must not be used after it is
    // gone.
    std::vector<KR::IRenderOp*> ops;
};

class GrannyDrawSide : public GrannyTest {
protected:
    void SetUp() override
    {
        GrannyTest::SetUp();
        // Two submeshes naming materials 1 and 0 of the object's list.
        WriteModel("two.gr2", ModelFile({RigidTriangle(0), RigidTriangle(1)}, {Material(1, 0, 0), Material(0, 0, 0)}));
        // The mesh makes the render object and the fixture's unique_ptr takes ownership of it.
        // SetMesh has to follow before there are ops to count.
        mesh = KR::GetGrannyMesh("two.gr2", 1);
        ASSERT_TRUE(mesh);
        object.reset(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
        object->SetMesh(mesh.Get());
        ASSERT_EQ(object->GetOpCount(), 2u);
        // Options start at zero, so each bit a test finds on the object comes from a value that
        // the test set itself.
        for (KR::Material& m : materials) {
            m.ownsTextures = false;
            m.options = 0;
        }
    }
    void TearDown() override
    {
        // The object goes before the mesh it draws, and both go before the base fixture tears
        // down.
        object.reset();
        mesh.Reset();
        GrannyTest::TearDown();
    }

    KSL::RCPtr<KR::IMesh> mesh;
    std::unique_ptr<KR::GrannyRenderObj> object;
    KR::Material materials[2];
};

} // namespace

TEST_F(GrannyDrawSide, MaterialsFollowTheSubmeshIndexAndChooseLayerBitsAndShadowOps)
{
    // The submeshes name their materials in swapped order, so these options reach the ops
    // crosswise: 0x200 goes to op 1, and 0x400 with 0x4 goes to op 0.
    materials[0].options = 0x200;
    materials[1].options = 0x400 | 0x4;
    object->SetMaterial(materials);
    EXPECT_EQ(object->GetOp(0)->m_pMaterial, &materials[1]);
    EXPECT_EQ(object->GetOp(1)->m_pMaterial, &materials[0]);
    EXPECT_EQ(object->GetOp(1)->m_bCastsShadow, 1);
    EXPECT_EQ(object->GetOp(0)->m_bCastsShadow, 0);
    // These two flags belong to the whole object: one op's material with the option is enough to
    // set them.
    EXPECT_NE(object->TestFlag200(), 0);
    EXPECT_NE(object->TestFlag400(), 0);
    // Bit 0x20 goes with option 0x200 and bit 0x10 with 0x400. Both are set here because each
    // option is present on one of the two materials.
    EXPECT_EQ(object->m_nLayerMask & 0x30u, 0x30u);
    EXPECT_TRUE(object->IsTransparent()) << "the first op's material has option 0x4";
    EXPECT_TRUE(object->GetOp(0)->IsTransparent());
    EXPECT_FALSE(object->GetOp(1)->IsTransparent());

    AddedOps queue;
    object->AddToQueue(&queue);
    // The queue starts in the scene pass, where both ops are added whether or not they cast
    // shadows.
    EXPECT_EQ(queue.ops.size(), 2u);
    queue.Clear();
    queue.SetPass(KR::QueuePass::Shadow);
    object->AddToQueue(&queue);
    EXPECT_EQ(queue.ops, (std::vector<KR::IRenderOp*>{object->GetOp(1)})) << "only shadow casters in the shadow pass";

    // The same array is handed over again with the options of one material removed, so SetMaterial
    // has to clear old flags as well as set new ones. Option 0x200 stays on the other material,
    // and 0x20 stays with it.
    materials[1].options = 0;
    object->SetMaterial(materials);
    EXPECT_EQ(object->TestFlag400(), 0);
    EXPECT_EQ(object->m_nLayerMask & 0x30u, 0x20u) << "the reflection bit follows option 0x400";
    // Op 1's material does not have option 0x4 and the op was opaque above, so its transparency
    // here comes from the opacity alone.
    object->SetOpacity(0.5f);
    EXPECT_TRUE(object->GetOp(1)->IsTransparent()) << "below full opacity";
}

TEST_F(GrannyDrawSide, OpsDescribeTheirSubmeshGeometry)
{
    auto* granny = static_cast<KR::GrannyMesh*>(mesh.Get());
    for (uint32_t i = 0; i < 2; ++i) {
        KR::IRenderOp* op = object->GetOp(i);
        KR::GrannyMesh::SubMesh& sub = granny->GetSubMesh(int(i));
        KR::RenderOpGeometry geometry;
        op->GetGeometry(geometry);
        // Compares addresses, not contents: the op must point at the submesh's own buffers rather
        // than at copies.
        EXPECT_EQ(geometry.indices, &sub.indices);
        EXPECT_EQ(geometry.indexCount, uint32_t(sub.indexCount));
        EXPECT_EQ(geometry.vertexCount, uint32_t(sub.vertexCount));
        KR::VertexBuffer* vertices = nullptr;
        // Starts at a value other than the expected 0, so the test notices if the call leaves it
        // unwritten.
        uint32_t first = 7;
        op->GetVertexStream(vertices, first);
        EXPECT_EQ(vertices, &sub.vertices);
        EXPECT_EQ(first, 0u);
        // Even for the shadow pass the op gives the submesh's full declaration.
        EXPECT_EQ(op->GetVertexDecl(KR::QueuePass::Shadow, true), sub.declaration);
        EXPECT_EQ(op->GetPassMask(), 1);
    }
    uint64_t first = 0, second = 0;
    object->GetOp(0)->GetSortKey(first);
    object->GetOp(1)->GetSortKey(second);
    EXPECT_NE(first, second) << "each submesh has its own place in the buffers";
}

// An op's instance rows: the drawn world matrix by columns (a rigid op folds its position decoding
// in), then the values of the colour modifier and the instanced parameters when asked for.
TEST_F(GrannyDrawSide, InstanceRowsHoldTheWorldColumnsAndTheNamedConstants)
{
    // Starts from zeros and sets elements 0, 5, 10 and 15, which makes an identity matrix. Element
    // 12 then holds the x translation, since this matrix keeps its translation in the last row.
    object->m_mWorld = KR::Matrix4{};
    for (int i = 0; i < 4; ++i)
        object->m_mWorld.m[i * 5] = 1.0f;
    object->m_mWorld.m[12] = 7.0f;
    const float colour[4] = {0.5f, 0.25f, 1, 1}, misc[4] = {1, 2, 3, 4}, other[4] = {9, 9, 9, 9};
    // The constants are added in the opposite order to the rows they fill, with an unrelated one
    // first, so the rows must be chosen by name and not by order of adding.
    object->AddShaderConstantToOps(KSL::StrID("Other"), other);
    object->AddShaderConstantToOps(KSL::StrID("MiscInstancedParams"), misc);
    object->AddShaderConstantToOps(KSL::StrID("ColorModifier"), colour);
    KR::IRenderOp* op = object->GetOp(0);
    // Room for five rows of four floats. The -1 fill shows which floats a call left alone.
    float rows[20];
    std::fill(std::begin(rows), std::end(rows), -1.0f);
    // Three rows are the 12 floats of the matrix, so writing must stop before rows[12].
    op->WriteInstanceData(rows, 3);
    const KR::GrannyQuantization& q = static_cast<KR::GrannyMesh*>(mesh.Get())->GetQuantization();
    for (int column = 0; column < 3; ++column) {
        // Translation row 3 of decode x world: the decode's offset plus the world's 7 in x.
        EXPECT_FLOAT_EQ(rows[column * 4 + 3], q.decode[12 + column] + (column == 0 ? 7.0f : 0.0f)) << column;
        // The world matrix does not scale, so the diagonal holds just the scale of the position
        // decoding.
        EXPECT_FLOAT_EQ(rows[column * 4 + column], q.decode[column * 5]) << column;
    }
    EXPECT_FLOAT_EQ(rows[12], -1.0f) << "three rows only";
    // Five rows add the colour at floats 12 to 15 and the instanced parameters at 16 to 19; the
    // fours from "MiscInstancedParams" end at rows[19].
    op->WriteInstanceData(rows, 5);
    EXPECT_FLOAT_EQ(rows[12], 0.5f);
    EXPECT_FLOAT_EQ(rows[13], 0.25f);
    EXPECT_FLOAT_EQ(rows[16], 1.0f);
    EXPECT_FLOAT_EQ(rows[19], 4.0f);
}

TEST_F(GrannyTest, SkinnedDrawUploadsTheBindingsBoneRowsAndTheQuantisation)
{
    WriteModel("rig.gr2", SkinnedModel());
    KSL::RCPtr<KR::IMesh> rig = KR::GetGrannyMesh("rig.gr2", 1);
    ASSERT_TRUE(rig);
    std::unique_ptr<KR::GrannyRenderObj> skinned(static_cast<KR::GrannyRenderObj*>(rig->CreateRenderObj()));
    skinned->SetMesh(rig.Get());
    KR::GrannyRenderObj::RenderOp* op = skinned->GetOp(0);
    ASSERT_TRUE(op && op->GetBinding());

    // The state cache gets its device and the global parameters point at a local object before the
    // shader is made and the op drawn. Both are put back at the end.
    KR::Shader::InitStateCache(KR::s_pDevice);
    KR::ShaderParams params;
    KR::ShaderParams* saved = KR::g_pShaderParams;
    KR::g_pShaderParams = &params;
    // A bone takes three float4 rows, so Skeleton[6] has room for the two bones of this model.
    KSL::RCPtr<KR::Shader> shader = WhiteShader("skin.fx", "float4 Skeleton[6];\nfloat4 UnpackCoef;\n");
    ASSERT_TRUE(shader->GetEffect());

    op->SetDrawParams(shader.Get(), KR::QueuePass::Scene, 0);

    plat::FxEffect* fx = shader->GetEffect();
    const int bones = op->GetBinding()->BoneCount();
    // Twelve floats for each bone of the binding; the read below gives its size in bytes, hence
    // the factor of 4.
    std::vector<float> uploaded(size_t(bones) * 12);
    ASSERT_EQ(fx->GetValue(shader->GetVectorParam("Skeleton"), uploaded.data(), uint32_t(uploaded.size() * 4)),
              plat::GfxResult::Ok);
    const float* skinning = skinned->GetAnimState()->GetSkinningMatrices(KR::GrannyAnimState::ThreadHalf());
    for (int i = 0; i < bones; ++i) {
        // The upload follows the order of the mesh's binding, while the matrices follow the
        // skeleton. ToBoneIndices turns a binding position into a skeleton bone, and 12 floats are
        // the step from one bone to the next.
        const float* rows = skinning + size_t(op->GetBinding()->ToBoneIndices()[i]) * 12;
        EXPECT_EQ(std::vector<float>(rows, rows + 12),
                  std::vector<float>(uploaded.begin() + i * 12, uploaded.begin() + i * 12 + 12))
            << "binding bone " << i;
    }
    float unpack[4] = {};
    ASSERT_EQ(fx->GetValue(shader->GetVectorParam("UnpackCoef"), unpack, sizeof unpack), plat::GfxResult::Ok);
    // The record's first four floats are the centre of the box and the size of one quantised step,
    // which is what a shader needs to unpack positions.
    const float* record = static_cast<KR::GrannyMesh*>(rig.Get())->GetQuantization().record;
    EXPECT_EQ(std::vector<float>(unpack, unpack + 4), std::vector<float>(record, record + 4));

    // The shader and the object are released while the parameters and the device cache are still
    // in place, and the globals are reset after that.
    shader = nullptr;
    skinned.reset();
    KR::g_pShaderParams = saved;
    KR::Shader::InitStateCache(nullptr);
}
