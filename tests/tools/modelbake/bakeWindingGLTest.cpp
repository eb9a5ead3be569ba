// A cube baked from glTF and drawn on OpenGL with the device's default culling (counter-clockwise
// faces culled): the faces turned towards the viewer are the ones that show, so baked front faces
// wind the way the device expects.
#include "tools/modelbake-src/bakeGltfWriter.h"
#include "KR/dev/GLMeshFixture.h"

#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "platform/model/mdlImage.h"
#include "tools/modelbake-src/bakeGltf.h"

namespace {

// Positions arrive as the mesh's quantised shorts (the cube's centre is 0 and its half range 1); the
// view looks from the engine's +y towards the origin, x to the right and z up, and each face shows
// its packed normal as its colour.
constexpr const char kEffect[] =
    "vertexshader VS { out vec4 colour; void main() {\n"
    "    vec3 p = gfx_Position.xyz / 32767.0;\n"
    "    gl_Position = vec4(p.x * 0.5, p.z * 0.5, (4.0 - p.y) / 8.0, 1.0); colour = vec4(gfx_Color0.rgb, 1.0); } }\n"
    "pixelshader PS { in vec4 colour; void main() { gfx_Color = colour; } }\n"
    "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; CullMode = CCW; } }\n";

// A cube of side 2 around the origin in glTF's axes: four corners a face, wound counter-clockwise
// seen from outside, as glTF's front faces are.
std::string WriteCube()
{
    struct Face {
        float n[3], u[3], v[3]; // u x v = n
    };
    const Face faces[] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                          {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                          {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    for (const Face& f : faces) {
        const uint16_t first = uint16_t(positions.size() / 3);
        for (const auto& [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
            for (int c = 0; c < 3; ++c) {
                positions.push_back(f.n[c] + su * f.u[c] + sv * f.v[c]);
                normals.push_back(f.n[c]);
            }
        for (int corner : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(first + corner));
    }
    bake::GltfWriter w;
    const int p = w.Floats(positions, "VEC3"), n = w.Floats(normals, "VEC3"), i = w.Shorts(indices);
    return w.Save("cube", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{"
                          "\"attributes\":{\"POSITION\":" +
                              std::to_string(p) + ",\"NORMAL\":" + std::to_string(n) +
                              "},\"indices\":" + std::to_string(i) + "}]}]");
}

class GLBakedCube : public GLMeshDevice<KR::GrannyFactory> {
protected:
    GLBakedCube() : GLMeshDevice("scratch/glcube", "normal.fx", kEffect) {}
};

} // namespace

TEST_F(GLBakedCube, OutwardFacesShowWithTheDefaultCulling)
{
    plat::MdlFileInfo info;
    std::string error;
    ASSERT_TRUE(bake::BakeGltf(WriteCube(), {}, info, error)) << error;
    const std::vector<uint8_t> image = plat::MdlWriteImage(info);
    std::ofstream("scratch/glcube/cube.gr2", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("scratch/glcube/cube.gr2", 1);
    ASSERT_TRUE(mesh);
    KR::GrannyMesh::SubMesh& sub = dynamic_cast<KR::GrannyMesh*>(mesh.Get())->GetSubMesh(0);

    auto cache = std::unique_ptr<KR::ShaderCache>(KR::ShaderCache::Create());
    KSL::RCPtr<KR::Shader> shader;
    cache->GetShader(shader, "scratch/glcube/normal.fx", KR::ShaderVariant(), true);
    ASSERT_TRUE(shader && shader->GetEffect());
    device->SetClearColor(kBlue);
    device->BeginScene();
    device->Clear(KR::ClearFlags::kColour);
    KR::s_pDevice->SetVertexDeclaration(sub.declaration);
    sub.vertices.Activate(0, 0, true, 0);
    sub.indices.Activate();
    ASSERT_EQ(shader->BeginShader(), plat::GfxResult::Ok);
    shader->BeginPass(0);
    device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, uint32_t(sub.indices.GetOffset()) / 2, 0,
                                 uint32_t(sub.vertexCount), uint32_t(sub.indexCount / 3));
    shader->EndPass();
    shader->EndShader();
    KR::s_pDevice->SetVertexDeclaration(nullptr);
    device->EndScene();
    ASSERT_TRUE(device->SaveScreenshot(0, 0, "shots/cube.png"));
    const plat::Image shot = ReadBack("shots/cube.png");
    // The face towards the viewer has the normal (0, 1, 0), packed as (127, 254, 127); from inside
    // out the far face, (0, -1, 0), would show.
    EXPECT_EQ(Pixel(shot, kWidth / 2, kHeight / 2), 0xFF7FFE7Fu);
    EXPECT_EQ(Pixel(shot, 2, 2), kBlue);
}
