// A glTF model baked by the model bake tool, loaded as a skeletal mesh, animated and drawn on
// OpenGL at two poses: the skinning rows and the position unpacking a skinned draw uploads move the
// right half of the model where its bone went.
#include "GLMeshFixture.h"
#include "tools/modelbake-src/bakeGltfWriter.h"

#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyAnim.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "platform/model/mdlImage.h"
#include "tools/modelbake-src/bakeGltf.h"

#include <sstream>

namespace {

// Skins each vertex by its one bone: the packed index is the bone's first row in Skeleton.
constexpr const char kEffect[] =
    "float4 Skeleton[6];\nfloat4 UnpackCoef;\n"
    "vertexshader VS { void main() {\n"
    "    vec4 p = vec4(UnpackCoef.xyz + gfx_Position.xyz * UnpackCoef.w, 1.0);\n"
    "    int row = int(gfx_BlendIndices.x * 255.0 + 0.5);\n"
    "    vec3 s = vec3(dot(Skeleton[row], p), dot(Skeleton[row + 1], p), dot(Skeleton[row + 2], p));\n"
    "    gl_Position = vec4(s.x - 1.0, s.z - 1.0, 0.5, 1.0); } }\n"
    "pixelshader PS { void main() { gfx_Color = vec4(1.0, 0.0, 0.0, 1.0); } }\n"
    "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; CullMode = None; } }\n";

// Two unit squares side by side in glTF's x-y plane: the left one follows "Root", the right one
// "Tip" (one unit along x, Root's child). "Lift" raises Tip one unit along glTF's y in a second.
std::string WriteLiftingArm(const std::string& name)
{
    bake::GltfWriter w;
    const int positions = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 2, 1, 0}, "VEC3");
    std::vector<float> normals, uvs, weights;
    for (int v = 0; v < 8; ++v) {
        normals.insert(normals.end(), {0, 0, 1});
        uvs.insert(uvs.end(), {0, 0});
        weights.insert(weights.end(), {1, 0, 0, 0});
    }
    const int normal = w.Floats(normals, "VEC3");
    const int uv = w.Floats(uvs, "VEC2");
    const int joints = w.Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                               "VEC4");
    const int weight = w.Floats(weights, "VEC4");
    const int indices = w.Shorts({0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7});
    const int inverseBinds = w.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1, //
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1},
                                      "MAT4");
    const int times = w.Floats({0, 1}, "SCALAR");
    const int steps = w.Floats({1, 0, 0, 1, 1, 0}, "VEC3");
    std::ostringstream body;
    body << "\"scene\":0,\"scenes\":[{\"nodes\":[0,2]}],"
         << "\"nodes\":[{\"name\":\"Root\",\"children\":[1]},{\"name\":\"Tip\",\"translation\":[1,0,0]},"
         << "{\"name\":\"Body\",\"mesh\":0,\"skin\":0}],"
         << "\"skins\":[{\"name\":\"Arm\",\"joints\":[0,1],\"inverseBindMatrices\":" << inverseBinds << "}],"
         << "\"materials\":[{\"name\":\"Skin\"}],"
         << "\"meshes\":[{\"name\":\"Body\",\"primitives\":[{\"attributes\":{\"POSITION\":" << positions
         << ",\"NORMAL\":" << normal << ",\"TEXCOORD_0\":" << uv << ",\"JOINTS_0\":" << joints
         << ",\"WEIGHTS_0\":" << weight << "},\"indices\":" << indices << ",\"material\":0}]}],"
         << "\"animations\":[{\"name\":\"Lift\",\"samplers\":[{\"input\":" << times << ",\"output\":" << steps
         << "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}]";
    return w.Save(name, body.str());
}

class GLGranny : public GLMeshDevice<KR::GrannyFactory> {
protected:
    GLGranny() : GLMeshDevice("scratch/glskin", "skin.fx", kEffect) {}
    void SetUp() override
    {
        GLMeshDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        savedParams = KR::g_pShaderParams;
        KR::g_pShaderParams = &params;
    }
    void TearDown() override
    {
        if (vertexList)
            KR::g_pShaderParams = savedParams;
        GLMeshDevice::TearDown();
    }

    // Bakes the glTF into a model file at the path, as tools/modelbake does.
    static void Bake(const std::string& gltf, const char* path)
    {
        plat::MdlFileInfo info;
        std::string error;
        ASSERT_TRUE(bake::BakeGltf(gltf, {}, info, error)) << error;
        const std::vector<uint8_t> image = plat::MdlWriteImage(info);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    void Draw(KR::GrannyRenderObj& object, KR::Shader& shader, const char* shot)
    {
        KR::GrannyRenderObj::RenderOp* op = object.GetOp(0);
        KR::RenderOpGeometry geometry;
        op->GetGeometry(geometry);
        KR::VertexBuffer* vertices = nullptr;
        uint32_t firstVertex = 0;
        op->GetVertexStream(vertices, firstVertex);
        device->SetClearColor(kBlue);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        op->SetDrawParams(&shader, KR::QueuePass::Scene, 0);
        KR::s_pDevice->SetVertexDeclaration(op->GetVertexDecl(0, false));
        vertices->Activate(0, firstVertex, true, 0);
        geometry.indices->Activate();
        ASSERT_EQ(shader.BeginShader(), plat::GfxResult::Ok);
        shader.BeginPass(0);
        device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, uint32_t(geometry.indices->GetOffset()) / 2, 0,
                                     uint32_t(geometry.vertexCount), uint32_t(geometry.indexCount / 3));
        shader.EndPass();
        shader.EndShader();
        KR::s_pDevice->SetVertexDeclaration(nullptr);
        device->EndScene();
        ASSERT_TRUE(device->SaveScreenshot(0, 0, shot));
    }

    KR::ShaderParams params;
    KR::ShaderParams* savedParams = nullptr;
};

} // namespace

TEST_F(GLGranny, BakedGltfDrawsItsSkinAtTwoPosesOfItsAnimation)
{
    Bake(WriteLiftingArm("scratch/glskin/arm"), "scratch/glskin/arm.gr2");
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("scratch/glskin/arm.gr2", 1);
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetGrannyAnim("scratch/glskin/arm.gr2");
    ASSERT_TRUE(mesh && anim);
    std::unique_ptr<KR::GrannyRenderObj> object(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
    object->SetMesh(mesh.Get());
    KGE::AnimChannel lift;
    lift.state = 1;
    lift.flags = KGE::kAnimNotLooping;
    object->PlayAnim(0, lift, anim.Get(), 0, 0, true);

    KSL::RCPtr<KR::Shader> shader(new KR::Shader());
    ASSERT_TRUE(shader->CreateEffectFromSource("scratch/glskin/skin.fx", KR::ShaderVariant{}, 0));
    constexpr uint32_t kSkin = 0xFFFF0000u;
    struct Pose {
        int time;
        const char* shot;
        uint32_t lowerRight, upperRight;
    };
    // The test's thread made the device, so it samples into the half it draws from. The frame
    // shows the engine's x from 0 to 2 across and z (glTF's y) from 0 to 2 upwards.
    for (const Pose& pose : {Pose{0, "shots/rest.png", kSkin, kBlue}, Pose{1000, "shots/lifted.png", kBlue, kSkin}}) {
        object->SetTime(pose.time);
        object->SampleAnim();
        Draw(*object, *shader, pose.shot);
        const plat::Image shot = ReadBack(pose.shot);
        EXPECT_EQ(Pixel(shot, kWidth / 4, kHeight * 3 / 4), kSkin) << pose.shot << ": Root's square stays";
        EXPECT_EQ(Pixel(shot, kWidth / 4, kHeight / 4), kBlue) << pose.shot;
        EXPECT_EQ(Pixel(shot, kWidth * 3 / 4, kHeight * 3 / 4), pose.lowerRight) << pose.shot;
        EXPECT_EQ(Pixel(shot, kWidth * 3 / 4, kHeight / 4), pose.upperRight) << pose.shot;
    }
}
