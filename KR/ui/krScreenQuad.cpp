/*
 * Draws one textured rectangle with a program joined from a fixed vertex stage, a fixed block of
 * uniforms and the caller's fragment code. Create has to succeed first: until then SetConstant and
 * Draw do nothing. Draw turns pixels into clip coordinates by the current viewport, sets the
 * render states it needs and restores them after the draw. Release leads back to the state before
 * Create and also cleans up when a later step of Create fails.
 */
#include "KR/ui/krScreenQuad.h"

#include "KSL/core/crRenderLog.h"

namespace KR {

namespace {

// Draw supplies positions already in clip space, so this stage only passes them on, with depth 0
// and w 1.
const char kVertexSource[] = "out vec2 uv;\n"
                             "void main() { gl_Position = vec4(gfx_Position.xy, 0.0, 1.0); uv = gfx_TexCoord0.xy; }\n";

// Create puts this before the caller's fragment text, which must therefore not declare these names
// again.
const char kUniforms[] = "uniform sampler2D Texture0;\nuniform sampler2D Texture1;\nuniform sampler2D Texture2;\n"
                         "uniform sampler2D Texture3;\nuniform vec4 Constant0;\nuniform vec4 Constant1;\nin vec2 uv;\n";

// Must match the vertex declaration in Create: four position floats at offset 0, two texture
// coordinates at offset 16.
struct QuadVertex {
    float x, y, z, w, u, v;
};

// The render states the quad sets, and what it puts back afterwards.
constexpr uint32_t kStates[] = {plat::GfxRS::ZEnable,          plat::GfxRS::ZWriteEnable,
                                plat::GfxRS::StencilEnable,    plat::GfxRS::CullMode,
                                plat::GfxRS::AlphaBlendEnable, plat::GfxRS::SrcBlend,
                                plat::GfxRS::DestBlend,        plat::GfxRS::AlphaTestEnable,
                                plat::GfxRS::FillMode,         plat::GfxRS::ScissorTestEnable};

} // namespace

bool ScreenQuad::Create(plat::GfxDevice& device)
{
    // A repeated call keeps the existing program and the device it was made on.
    if (m_program)
        return true;
    m_device = &device;
    std::vector<plat::GfxUniformDecl> uniforms;
    // The order of this list gives the uniform indices used later: samplers 0 to 3, Constant0 at 4
    // and Constant1 at 5.
    for (const char* sampler : {"Texture0", "Texture1", "Texture2", "Texture3"})
        uniforms.push_back({sampler, plat::GfxUniformType::Sampler2D, 1, 1});
    uniforms.push_back({"Constant0", plat::GfxUniformType::Float, 4, 1});
    uniforms.push_back({"Constant1", plat::GfxUniformType::Float, 4, 1});
    if (plat::GfxFailed(device.CreateProgram(kVertexSource, kUniforms + m_fragment, uniforms, &m_program)))
        return false;
    // Ties each sampler to the stage of its own number, so Texture2 reads what Draw binds to stage
    // 2.
    for (int32_t stage = 0; stage < 4; ++stage)
        m_program->SetInts(stage, &stage, 1);
    // Ones leave a colour multiplied by these constants unchanged until the caller sets others.
    const float one[4] = {1, 1, 1, 1};
    SetConstant(0, one);
    SetConstant(1, one);
    std::string log;
    // Compiled here only on the device thread; on another thread a true result does not yet tell
    // that the source compiles.
    if (device.IsDeviceThread() && plat::GfxFailed(device.CompileProgram(*m_program, &log))) {
        KSL_ERROR(KSL::g_catKR, "screen quad program: %s", log.c_str());
        Release();
        return false;
    }
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Float4, 0, plat::GfxDeclUsage::Position, 0},
        {0, 16, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
        plat::GfxDeclEnd,
    };
    if (plat::GfxFailed(device.CreateVertexDeclaration(elements, &m_declaration))) {
        Release();
        return false;
    }
    return true;
}

void ScreenQuad::Release()
{
    // The pointers are cleared after release, so Release may be called again, as the destructor
    // does.
    if (m_program) {
        m_program->Release();
        m_program = nullptr;
    }
    if (m_declaration) {
        m_declaration->Release();
        m_declaration = nullptr;
    }
}

void ScreenQuad::SetConstant(int index, const float value[4])
{
    // Values set before Create are dropped, and Create fills both constants itself, so callers set
    // theirs afterwards.
    if (m_program)
        m_program->SetFloats(4 + index, value, 4);
}

void ScreenQuad::Draw(float x0, float y0, float x1, float y1, plat::GfxTexture* const textures[4], bool blend)
{
    if (!m_program || !m_device)
        return;
    plat::GfxViewport viewport;
    m_device->GetViewport(&viewport);
    // An empty viewport counts as one pixel, which keeps the divisions below from dividing by
    // zero.
    const float w = float(viewport.width ? viewport.width : 1), h = float(viewport.height ? viewport.height : 1);
    // Pixel edges, as the interface places them: the device adds the half-pixel shift itself.
    const auto cx = [w](float x) { return (x - 0.5f) * 2.0f / w - 1.0f; };
    // Pixel rows count downwards and clip space upwards, hence the reversed sign. In a viewport
    // 200 high, y = 100.5 gives 1 - 100 * 2 / 200 = 0, the middle.
    const auto cy = [h](float y) { return 1.0f - (y - 0.5f) * 2.0f / h; };
    // Strip order: top left, top right, bottom left, bottom right, which makes the two triangles.
    const QuadVertex quad[4] = {{cx(x0), cy(y0), 0, 1, 0, 0},
                                {cx(x1), cy(y0), 0, 1, 1, 0},
                                {cx(x0), cy(y1), 0, 1, 0, 1},
                                {cx(x1), cy(y1), 0, 1, 1, 1}};
    // Read before the first change. A render state newly set below must be added to kStates too,
    // or it would leak into later drawing.
    uint32_t saved[std::size(kStates)];
    for (size_t i = 0; i < std::size(kStates); ++i)
        m_device->GetRenderState(kStates[i], &saved[i]);
    m_device->SetRenderState(plat::GfxRS::ZEnable, 0);
    m_device->SetRenderState(plat::GfxRS::ZWriteEnable, 0);
    m_device->SetRenderState(plat::GfxRS::StencilEnable, 0);
    m_device->SetRenderState(plat::GfxRS::CullMode, plat::GfxCull::None);
    m_device->SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
    m_device->SetRenderState(plat::GfxRS::FillMode, plat::GfxFill::Solid);
    m_device->SetRenderState(plat::GfxRS::ScissorTestEnable, 0);
    m_device->SetRenderState(plat::GfxRS::AlphaBlendEnable, blend ? 1 : 0);
    // With blending on, a source alpha of 0.25 gives a quarter of the quad's colour and three
    // quarters of the target's.
    m_device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::SrcAlpha);
    m_device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvSrcAlpha);
    for (uint32_t stage = 0; stage < 4; ++stage) {
        m_device->SetTexture(stage, textures[stage]);
        m_device->SetSamplerState(stage, plat::GfxSS::MagFilter, uint32_t(plat::GfxTextureFilter::Linear));
        m_device->SetSamplerState(stage, plat::GfxSS::MinFilter, uint32_t(plat::GfxTextureFilter::Linear));
        m_device->SetSamplerState(stage, plat::GfxSS::MipFilter, uint32_t(plat::GfxTextureFilter::None));
        // Clamping keeps the linear filter from mixing in texels of the opposite edge at the
        // quad's border.
        m_device->SetSamplerState(stage, plat::GfxSS::AddressU, plat::GfxAddress::Clamp);
        m_device->SetSamplerState(stage, plat::GfxSS::AddressV, plat::GfxAddress::Clamp);
    }
    m_device->SetProgram(m_program);
    m_device->SetVertexDeclaration(m_declaration);
    m_device->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof(QuadVertex));
    // The program and the textures are unbound, not restored, so whoever draws next binds its own.
    m_device->SetProgram(nullptr);
    for (uint32_t stage = 0; stage < 4; ++stage)
        m_device->SetTexture(stage, nullptr);
    for (size_t i = 0; i < std::size(kStates); ++i)
        m_device->SetRenderState(kStates[i], saved[i]);
}

} // namespace KR
