// A static mesh drawn on OpenGL: its 16-bit fixed-point positions and packed normal reach the
// effect through the factory's declaration.
#include "GLMeshFixture.h"
#include "MeshFiles.h"

#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "KR/dev/shaders/krShaderCache.h"

namespace {

// The vertex shader divides by 300 to undo the scale applied when positions are packed: -1 is
// stored as -300 and comes back as -1, and with w = 1 it serves directly as a clip-space position.
// gfx_Color0 carries the packed normal, which the pixel shader passes on unchanged. CullMode None
// keeps the winding of the two triangles from mattering.
constexpr const char kEffect[] =
    "vertexshader VS { out vec4 colour; void main() {\n"
    "    gl_Position = vec4(gfx_Position.xyz / 300.0, 1.0); colour = vec4(gfx_Color0.rgb, 1.0); } }\n"
    "pixelshader PS { in vec4 colour; void main() { gfx_Color = colour; } }\n"
    "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; CullMode = None; } }\n";

class GLStaticMesh : public GLMeshDevice<KR::StaticMeshFactory> {
protected:
    GLStaticMesh() : GLMeshDevice("scratch/glmesh", "normal.fx", kEffect) {}
};

} // namespace

TEST_F(GLStaticMesh, LeftHalfQuadShowsItsNormalAsColour)
{
    // The left half of the frame, every normal (1, 0, 0): red 255, green and blue 128.
    const std::vector<std::vector<float>> quad = {{-1, -1, 0.5f, 1, 0, 0, 0, 0},
                                                  {0, -1, 0.5f, 1, 0, 0, 0, 0},
                                                  {-1, 1, 0.5f, 1, 0, 0, 0, 0},
                                                  {0, 1, 0.5f, 1, 0, 0, 0, 0}};
    const meshtest::FileBytes file = meshtest::StaticFile(1, quad, {0, 1, 2, 2, 1, 3});
    // The stream is a temporary destroyed at the end of this statement, so the file is flushed and
    // closed before GetStaticMesh reads it.
    std::ofstream("scratch/glmesh/quad.smsh", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("scratch/glmesh/quad.smsh", 1);
    ASSERT_TRUE(mesh);
    KR::StaticMeshRenderObj object;
    object.SetMesh(mesh.Get());

    auto cache = std::unique_ptr<KR::ShaderCache>(KR::ShaderCache::Create());
    KSL::RCPtr<KR::Shader> shader;
    cache->GetShader(shader, "scratch/glmesh/normal.fx", KR::ShaderVariant(), true);
    ASSERT_TRUE(shader && shader->GetEffect());

    KR::RenderOpGeometry geometry;
    object.GetGeometry(geometry);
    KR::VertexBuffer* vertices = nullptr;
    uint32_t firstVertex = 0;
    object.GetVertexStream(vertices, firstVertex);
    device->SetClearColor(kBlue);
    device->BeginScene();
    device->Clear(KR::ClearFlags::kColour);
    KR::s_pDevice->SetVertexDeclaration(object.GetVertexDecl(0, false));
    vertices->Activate(0, firstVertex, true, 0);
    geometry.indices->Activate();
    ASSERT_EQ(shader->BeginShader(), plat::GfxResult::Ok);
    shader->BeginPass(0);
    // Indices are 16 bits wide, so the buffer's byte offset is halved to give the first index. Six
    // indices make two triangles.
    device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, uint32_t(geometry.indices->GetOffset()) / 2, 1,
                                 uint32_t(geometry.vertexCount), uint32_t(geometry.indexCount / 3));
    shader->EndPass();
    shader->EndShader();
    KR::s_pDevice->SetVertexDeclaration(nullptr);
    device->EndScene();
    ASSERT_TRUE(device->SaveScreenshot(0, 0, "shots/mesh.png"));
    const plat::Image shot = ReadBack("shots/mesh.png");
    // A quarter of the width is x = -0.5, inside the quad; three quarters is x = 0.5, where the
    // clear colour must survive. The expected value holds alpha, red, green and blue from the top
    // byte down, so normal components reaching the shader in another order would show up here.
    EXPECT_EQ(Pixel(shot, kWidth / 4, kHeight / 2), 0xFFFF8080u);
    EXPECT_EQ(Pixel(shot, kWidth * 3 / 4, kHeight / 2), kBlue);
}
