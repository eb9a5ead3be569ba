// The shadow map's target on OpenGL: a square drawn into it from the sun darkens the ground under
// it when the ground is drawn with the map that BindShadowTexture hands to the shaders.
#include "KR/dev/GLDeviceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KR/support/KrVars.h"

namespace {

// Both effects see the scene from the sun straight above: x and y as they are, depth (0 to 1, as
// the engine's projections give it) the distance below the sun at height 10 over 20. The ground
// compares its depth with the map's.
constexpr const char kEffects[] =
    "texture ShadowMap;\n"
    "sampler2DShadow ShadowSampler = sampler_state { Texture = <ShadowMap>; MinFilter = Point; MagFilter = Point; };\n"
    "glsl { vec4 FromSun(vec3 p) { return vec4(p.xy, (10.0 - p.z) / 20.0, 1.0); } }\n"
    "vertexshader CasterVS { void main() { gl_Position = FromSun(gfx_Position.xyz); } }\n"
    "pixelshader CasterPS { void main() { gfx_Color = vec4(1.0); } }\n"
    "vertexshader GroundVS { out vec3 light; void main() {\n"
    "    vec4 p = FromSun(gfx_Position.xyz); gl_Position = p;\n"
    "    light = vec3(p.xy * 0.5 + 0.5, p.z - 0.01); } }\n"
    "pixelshader GroundPS { in vec3 light; void main() {\n"
    "    gfx_Color = mix(vec4(0.0, 0.0, 0.0, 1.0), vec4(1.0), texture(ShadowSampler, light)); } }\n"
    "technique Caster { pass p0 { VertexShader = CasterVS; PixelShader = CasterPS; CullMode = None;\n"
    "    ZEnable = true; ZWriteEnable = true; } }\n"
    "technique Ground { pass p0 { VertexShader = GroundVS; PixelShader = GroundPS; CullMode = None;\n"
    "    ZEnable = false; } }\n";

// Three packed floats, 12 bytes, to match the single Float3 position element at offset 0 that the
// test declares. Draw passes sizeof(Vertex) as the stride, so a new field needs a new element only
// if a shader reads it.
struct Vertex {
    float x, y, z;
};

// Holds what both drawing passes share: the script values that size the map and the vertex
// declaration. The test creates the declaration before its first Draw and releases it itself.
class GLShadowmap : public GLDevice {
protected:
    // The two switches outlive the test, so they go back to 0 before the device is torn down and
    // the next test starts without a map.
    void TearDown() override
    {
        values.Set(KR::cv::kr_ShadowmapSize, 0);
        values.Set(KR::cv::kr_ShadowmapDepth, 0);
        GLDevice::TearDown();
    }
    // Draws a triangle list straight from the vector with pass 0 of the named technique. Callers
    // set the effect's parameters and the render target beforehand.
    void Draw(plat::FxEffect* effect, const char* technique, const std::vector<Vertex>& triangles)
    {
        effect->SetTechnique(effect->GetTechniqueByName(technique));
        uint32_t passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        KR::s_pDevice->SetVertexDeclaration(declaration);
        KR::s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleList, uint32_t(triangles.size() / 3),
                                       triangles.data(), sizeof(Vertex));
        effect->EndPass();
        effect->End();
    }
    // Two triangles sharing the diagonal from (x0, y0) to (x1, y1), flat at height z. Their
    // winding is of no concern, since both techniques turn culling off.
    static std::vector<Vertex> Square(float x0, float y0, float x1, float y1, float z)
    {
        return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y0, z}, {x1, y1, z}, {x0, y1, z}};
    }

    krtest::ScriptValues values;
    plat::GfxVertexDecl* declaration = nullptr;
};

} // namespace

TEST_F(GLShadowmap, ACasterDarkensTheGroundUnderIt)
{
    // Both values are set before the map is built because its constructor already makes the
    // target; Init is not called here.
    values.Set(KR::cv::kr_ShadowmapSize, 64);
    values.Set(KR::cv::kr_ShadowmapDepth, 1);
    KR::Shadowmap map(device.get());
    ASSERT_GE(map.GetTargetSlot(), 0);
    ASSERT_NE(map.GetMode(), 1) << "a depth-texture map on this device";
    const plat::GfxVertexElement elements[] = {{0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
                                               plat::GfxDeclEnd};
    ASSERT_EQ(KR::s_pDevice->CreateVertexDeclaration(elements, &declaration), plat::GfxResult::Ok);
    plat::FxEffect* effect = nullptr;
    std::string messages;
    ASSERT_EQ(plat::FxEffect::CreateFromSource(*KR::s_pDevice, kEffects, nullptr, nullptr, &effect, &messages),
              plat::GfxResult::Ok)
        << messages;

    // The sun's view: a square 5 above the ground over the left half.
    device->BeginScene();
    device->SetRenderTarget(map.GetTargetSlot());
    // Depth is cleared to 1, the farthest, so texels the square leaves alone count as lit. The
    // square at height 5 writes (10 - 5) / 20 = 0.25; the ground at 0 compares with 0.5 - 0.01 =
    // 0.49, which lies behind 0.25 but in front of 1.
    KR::s_pDevice->Clear(0, nullptr, plat::GfxClear::Target | plat::GfxClear::ZBuffer, 0xFFFFFFFFu, 1.0f, 0);
    Draw(effect, "Caster", Square(-0.9f, -0.5f, 0.0f, 0.5f, 5));
    KR::RenderTarget* target = device->GetRenderTarget(map.GetTargetSlot());
    // Colour and depth are both resolved and the frame's own target is put back before the ground
    // samples the map, since a texture must not be read while it is being drawn into.
    target->Resolve();
    target->ResolveDepth();
    device->SetRenderTarget(0);

    KR::ShaderParams context;
    // The map writes its texture and size into the parameters. The test's effect is not fed from
    // them, so the texture is handed over by name below.
    map.BindShadowTexture(&context);
    ASSERT_NE(context.GetShadowMap(), nullptr);
    EXPECT_EQ(context.GetShadowMapSize(), 64);
    effect->SetTexture(effect->GetParameterByName(nullptr, "ShadowMap"), context.GetShadowMap());
    // Blue is neither the shadow's black nor the sun's white, so a ground that was not drawn
    // cannot pass for either.
    device->SetClearColor(kBlue);
    device->Clear(KR::ClearFlags::kColour);
    Draw(effect, "Ground", Square(-1, -1, 1, 1, 0));
    effect->SetTexture(effect->GetParameterByName(nullptr, "ShadowMap"), nullptr);
    device->EndScene();
    ASSERT_TRUE(device->SaveScreenshot(0, 0, "shots/shadow.png"));
    const plat::Image shot = ReadBack("shots/shadow.png");
    // A quarter of the width is x = -0.5 and half the height is y = 0, inside the square's -0.9 to
    // 0 by -0.5 to 0.5. Three quarters is x = 0.5, past its edge, and row 2 lies close to the
    // frame's border, beyond 0.5 in y.
    EXPECT_EQ(Pixel(shot, kWidth / 4, kHeight / 2), 0xFF000000u) << "in the square's shadow";
    EXPECT_EQ(Pixel(shot, kWidth * 3 / 4, kHeight / 2), 0xFFFFFFFFu) << "in the sun";
    EXPECT_EQ(Pixel(shot, kWidth / 4, 2), 0xFFFFFFFFu) << "beside the square";
    effect->Release();
    declaration->Release();
}
