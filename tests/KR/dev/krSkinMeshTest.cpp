/*
 * Loads skinned meshes and their animations from files built in the tests, then checks the packed
 * vertices, the sampled bone matrices and the constants that reach a shader. An object is first
 * given its mesh and then an animation with a time; SampleAnim computes the pose, and only after
 * that do the bone matrices reflect it. An animation can be used only if it covers the bones of
 * the mesh. The last test swaps in its own global shader context and puts the old one back.
 */
#include "MeshFiles.h"

#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krSkinMesh.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"
#include "KR/dev/meshes/krSkinMeshRenderObj.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"
#include "KR/dev/meshes/krVertexMeshRenderObj.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"

#include <utility>
#include <vector>

using meshtest::FileBytes;
using namespace meshtest;
using meshtest::S16;
using meshtest::Translation;
using meshtest::U32At;

namespace {

// Gives null for a mesh of another type. The pointer holds no reference, so the caller has to keep
// its own to the mesh.
KR::SkinMesh* AsSkin(const KSL::RCPtr<KR::IMesh>& mesh)
{
    return dynamic_cast<KR::SkinMesh*>(mesh.Get());
}

} // namespace

TEST_F(MeshTest, SkinMeshPacksBonesRegistersAndWeightsAboveTheFormatThreshold)
{
    for (uint32_t version : {1u, 2u}) {
        // Each version gets its own file name, so neither load can be answered with the other's
        // mesh.
        const std::string name = "v" + std::to_string(version) + ".skmsh";
        Write(name, SkinMeshFile(version));
        KSL::RCPtr<KR::IMesh> mesh = KR::GetSkinMesh(name.c_str());
        ASSERT_TRUE(mesh) << version;
        KR::SkinMesh* skin = AsSkin(mesh);
        EXPECT_EQ(mesh->GetType(), 3);
        ASSERT_EQ(skin->GetBoneCount(), 2);
        EXPECT_STREQ(skin->GetBone(1).name.c_str(), "arm");
        EXPECT_FLOAT_EQ(skin->GetBone(1).bind.m[1][3], -1.0f) << "the inverse of one unit up";
        const std::vector<uint8_t> v = VertexBytes(skin->GetVertexBuffer());
        ASSERT_EQ(v.size(), 2u * 32);
        EXPECT_EQ(S16(&v[0]), 500);
        EXPECT_EQ(S16(&v[4]), 250);
        EXPECT_EQ(S16(&v[6]), 1);
        EXPECT_EQ(S16(&v[8]), 2500);
        EXPECT_EQ(U32At(&v[12]), 0x008080ffu);
        EXPECT_EQ(U32At(&v[16]), 3u << 16) << "bone 1 starts at register 3; the light second bone is gone";
        // Weights are stored as integers scaled by 10000, so 0.75 becomes 7500. A weight of 0.005
        // would be 50: format 1 drops it, together with its bone's register, and format 2 keeps
        // it.
        EXPECT_EQ(S16(&v[20]), 7500);
        EXPECT_EQ(S16(&v[22]), 0) << "0.005 is below the threshold of format 1";
        // Offset 16 of the second vertex, which begins at byte 32. Here bone 1 sits in the second
        // byte, not the third.
        EXPECT_EQ(U32At(&v[32 + 16]), 3u << 8);
    }

    Write("c.skmsh", SkinContainerFile());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetSkinMesh("c.skmsh");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(AsSkin(mesh)->GetFormat(), 2);
    EXPECT_FALSE(mesh->HasTangents());
    const std::vector<uint8_t> v = VertexBytes(AsSkin(mesh)->GetVertexBuffer());
    // The vertices of the container file are 40 bytes long, and their registers and weights start
    // at 12 and 16, not at 16 and 20.
    ASSERT_EQ(v.size(), 2u * 40);
    EXPECT_EQ(U32At(&v[12]), 3u << 16);
    EXPECT_EQ(S16(&v[16]), 7500);
    EXPECT_EQ(S16(&v[18]), 50) << "0.005 is kept by format 2";
    EXPECT_EQ(S16(&v[24]), 1000) << "tangent x";
    EXPECT_EQ(S16(&v[34]), 1000) << "binormal y";
}

TEST_F(MeshTest, SkinObjectMapsBonesByNameAndSamplesBetweenFrames)
{
    Write("m.skmsh", SkinMeshFile());
    Write("a.skanm", SkinAnimFile());
    Write("few.skanm", SkinAnimFile({"arm"}));
    // This has as many bones as the mesh, so the count alone would pass; the name "leg", which the
    // mesh lacks, is what rules it out.
    Write("other.skanm", SkinAnimFile({"arm", "leg"}));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetSkinMesh("m.skmsh");
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetSkinMeshAnim("a.skanm");
    ASSERT_TRUE(mesh && anim);
    EXPECT_TRUE(anim->IsCompatible(mesh.Get())) << "names match whatever their case";
    EXPECT_FALSE(KR::GetSkinMeshAnim("few.skanm")->IsCompatible(mesh.Get())) << "fewer bones than the mesh";
    EXPECT_FALSE(KR::GetSkinMeshAnim("other.skanm")->IsCompatible(mesh.Get()));

    KR::SkinMeshRenderObj object;
    object.SetMesh(mesh.Get());
    KGE::AnimChannel record;
    object.PlayAnim(0, record, anim.Get(), 500, 0, false);
    EXPECT_EQ(object.GetAnimLength(), 1000);
    object.SampleAnim();
    const int arm = object.FindBone(KSL::StrID("arm"));
    ASSERT_EQ(arm, 1);
    EXPECT_EQ(object.FindBone(KSL::StrID("tail")), -1);
    KR::Matrix3x4 m;
    ASSERT_TRUE(object.GetBoneMatrix(arm, m));
    EXPECT_FLOAT_EQ(m.m[1][3], 1.0f) << "halfway to two up";
    EXPECT_FLOAT_EQ(object.GetSkinningMatrices()[arm].m[1][3], 2.0f) << "the animated matrix after the offset";
    // The mesh has bones 0 and 1, so 2 is the first index out of range.
    EXPECT_FALSE(object.GetBoneMatrix(2, m));

    // Holding at the ends stops short of the length instead of wrapping.
    record.flags = KGE::kAnimNotLooping;
    object.PlayAnim(0, record, anim.Get(), 1500, 0, false);
    object.SampleAnim();
    object.GetBoneMatrix(arm, m);
    // The time 1500 is held at 999, the last millisecond before the length: 2 * 999 / 1000 =
    // 1.998. Held at 1000 it would wrap to the start.
    EXPECT_NEAR(m.m[1][3], 1.998f, 1e-5);
    record.flags = 0;
    object.PlayAnim(0, record, anim.Get(), 1500, 0, false);
    object.SampleAnim();
    object.GetBoneMatrix(arm, m);
    EXPECT_FLOAT_EQ(m.m[1][3], 1.0f) << "wrapped to 500 ms";

    // An animation that lacks a mesh bone leaves the last pose in place.
    object.PlayAnim(0, record, KR::GetSkinMeshAnim("other.skanm").Get(), 0, 0, false);
    object.SampleAnim();
    object.GetBoneMatrix(arm, m);
    // This is the pose sampled at 500 ms just before, not one of the new animation.
    EXPECT_FLOAT_EQ(m.m[1][3], 1.0f);
}

TEST_F(MeshTest, OldSkinAnimationsCompleteTheirLoopAndOneFrameHoldsEverywhere)
{
    // Nine stored frames of a looped ten: frame k moves the bone k units along x.
    FileBytes old;
    // The header announces ten looped frames over 900 ms, so a frame lasts 100 ms, but the data
    // below has only nine. The loader has to supply the tenth from frame 0.
    old.U32(KR::SkinMeshAnim::kMagic).U32(2).U32(1).U32(10).U32(2).U32(900).F32s({0, 0, 0, 1});
    // All bones of a frame are stored together, so the bone loop is the inner one.
    for (int k = 0; k < 9; ++k)
        for (int bone = 0; bone < 2; ++bone) {
            const std::vector<float> t = Translation(float(k), 0, 0);
            for (float value : t)
                old.F32(value);
        }
    Write("old.skanm", old);
    FileBytes single;
    single.U32(KR::SkinMeshAnim::kMagic).U32(2).U32(0).U32(1).U32(2).U32(100).F32s({0, 0, 0, 1});
    for (int bone = 0; bone < 2; ++bone)
        for (float value : Translation(7, 0, 0))
            single.F32(value);
    Write("single.skanm", single);
    Write("m.skmsh", SkinMeshFile());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetSkinMesh("m.skmsh");
    KR::SkinMeshRenderObj object;
    object.SetMesh(mesh.Get());
    KR::Matrix3x4 m;

    KSL::RCPtr<KR::IRenderAnim> loop = KR::GetSkinMeshAnim("old.skanm");
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->IsCompatible(mesh.Get())) << "unnamed bones map by position";
    object.PlayAnim(0, KGE::AnimChannel(), loop.Get(), 899, 0, false);
    object.SampleAnim();
    object.GetBoneMatrix(0, m);
    // 899 ms is frame 8.99: 99 hundredths of the way from 8 units back to 0, which leaves 0.08.
    EXPECT_NEAR(m.m[0][3], 8.0f - 8.0f * 0.99f, 1e-4) << "from frame 8 towards frame 9, which is frame 0";

    KSL::RCPtr<KR::IRenderAnim> still = KR::GetSkinMeshAnim("single.skanm");
    ASSERT_TRUE(still);
    // With one frame there is no interval to divide the length into and no next frame to blend
    // with. The times cover the start, the inside and the end of the 100 ms, and one far past it.
    for (int now : {0, 37, 99, 12345}) {
        object.PlayAnim(0, KGE::AnimChannel(), still.Get(), now, 0, false);
        object.SampleAnim();
        object.GetBoneMatrix(0, m);
        EXPECT_FLOAT_EQ(m.m[0][3], 7.0f) << now;
    }
}

// Player colours, fades and the instance values reach animated units too: the skinned and the
// vertex-animated object hand the constants their owner registered to the shader they draw with.
TEST_F(MeshTest, AnimatedMeshDrawsUploadTheConstantsOfTheirOwner)
{
    Write("m.skmsh", SkinMeshFile());
    Write("v.vmsh", VertexMeshFile());
    Write("five.vanm", VertexAnimFile(5, false, 1000));
    KSL::RCPtr<KR::IMesh> skinMesh = KR::GetSkinMesh("m.skmsh");
    KSL::RCPtr<KR::IMesh> vertexMesh = KR::GetVertexMesh("v.vmsh");
    KSL::RCPtr<KR::IRenderAnim> vertexAnim = KR::GetVertexMeshAnim(vertexMesh.Get(), "five.vanm");
    ASSERT_TRUE(skinMesh && vertexMesh && vertexAnim);
    KR::SkinMeshRenderObj skinned;
    skinned.SetMesh(skinMesh.Get());
    KR::VertexMeshRenderObj tweened;
    tweened.SetMesh(vertexMesh.Get());
    tweened.SetAnim(vertexAnim.Get(), 0, 0);
    // The vertex-animated object gets its animation first and then picks the frames to draw from
    // it, before any draw.
    ASSERT_TRUE(tweened.ChooseSegment());

    KR::Shader::InitStateCache(KR::s_pDevice);
    KR::ShaderParams params;
    KR::ShaderParams* saved = KR::g_pShaderParams;
    KR::g_pShaderParams = &params;
    // The effect declares the skeleton and the tween factor beside the owner's three constants, so
    // both kinds of object can draw with it.
    KSL::RCPtr<KR::Shader> shader =
        WhiteShader("owner.fx", "float4 ColorModifier;\nfloat4 Color;\nfloat4 MiscInstancedParams;\n"
                                "float4 Skeleton[6];\nfloat4 TweenFactor;\n");
    ASSERT_TRUE(shader->GetEffect());
    const float modifier[4] = {0.5f, 0.25f, 0.125f, 1}, colour[4] = {1, 0, 0, 1}, misc[4] = {0, 0, 0.4f, 1};
    // Holds each object twice, once as the interface that takes constants and once as the one that
    // draws; both refer to the same object.
    struct Case {
        const char* kind;
        KR::IRenderObj& object;
        KR::IRenderOp& op;
    } cases[] = {{"skinned", skinned, skinned}, {"vertex-animated", tweened, tweened}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.object.AddShaderConstantToOps(KSL::StrID("ColorModifier"), modifier);
        c.object.AddShaderConstantToOps(KSL::StrID("Color"), colour);
        c.object.AddShaderConstantToOps(KSL::StrID("MiscInstancedParams"), misc);
        c.op.m_pShaders[0] = shader.Get();
        // Handles are looked up by constant name in the slot's shader, so this must follow both
        // the registering of the constants and the setting of the shader. SetDrawParams then
        // uploads through the handles.
        c.op.ResolveConstantHandles(0);
        c.op.SetDrawParams(shader.Get(), KR::QueuePass::Scene, 0);
        for (const auto& [name, want] :
             {std::pair{"ColorModifier", modifier}, {"Color", colour}, {"MiscInstancedParams", misc}}) {
            float got[4] = {};
            ASSERT_EQ(shader->GetEffect()->GetValue(shader->GetVectorParam(name), got, sizeof got),
                      plat::GfxResult::Ok);
            EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(want, want + 4)) << name;
        }
        // Both cases draw with the same shader. Overwriting ColorModifier keeps the second from
        // passing on the value the first left behind.
        shader->GetEffect()->SetVector(shader->GetVectorParam("ColorModifier"), colour);
        // Empties the slot before the shader is released below, since the objects live until the
        // end of the test.
        c.op.m_pShaders[0] = nullptr;
    }
    // Released while the state cache still has its device, and before the test's local params stop
    // being the global context.
    shader = nullptr;
    KR::g_pShaderParams = saved;
    KR::Shader::InitStateCache(nullptr);
}
