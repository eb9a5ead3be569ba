/*
 * Sets up GL devices for parameterised tests and offers drawing and pixel reading on them. The
 * suite opens one hidden window, and SetUp picks the back end for the test's parameter, creating
 * it on first use, then builds a new system and device on it. Programs and vertex declarations are
 * made when a helper first asks for them and are kept until TearDown, which releases them and
 * checks for leaks. Tests draw through the quad helpers and then get a copy of the pixels from
 * ReadTarget.
 */
#include "GLDeviceFixture.h"

#include "platform/gfx/gfxFormat.h"

using namespace plat;

namespace {

const char kColourVS[] = "out vec4 colour;\n"
                         "void main() { gl_Position = gfx_Position; colour = gfx_Color0; }\n";
const char kColourFS[] = "in vec4 colour;\n"
                         "void main() { gfx_Color = colour; }\n";
const char kTextureVS[] = "out vec2 uv;\n"
                          "void main() { gl_Position = vec4(gfx_Position.xy, 0.0, 1.0); uv = gfx_TexCoord0.xy; }\n";
const char kTextureFS[] = "uniform sampler2D image;\n"
                          "in vec2 uv;\n"
                          "void main() { gfx_Color = texture(image, uv); }\n";

} // namespace

SDL_Window* GLDeviceTest::s_window = nullptr;
std::shared_ptr<GfxGLBackend> GLDeviceTest::s_backends[2];

void GLDeviceTest::SetUpTestSuite()
{
    // If SDL fails here, s_window stays null and the first assertion in SetUp reports it for each
    // test.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        s_window = SDL_CreateWindow("gfx test", 0, 0, int(kSize), int(kSize), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void GLDeviceTest::TearDownTestSuite()
{
    // The back ends were created from the window, so they go before it is destroyed.
    s_backends[0].reset();
    s_backends[1].reset();
    if (s_window)
        SDL_DestroyWindow(s_window);
    s_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GLDeviceTest::SetUp()
{
    ASSERT_NE(s_window, nullptr) << "no window: " << SDL_GetError();
    // The parameter picks the slot, false 0 and true 1. Being a reference, it stores a newly made
    // back end in the static array, where later tests find it.
    std::shared_ptr<GfxGLBackend>& backend = s_backends[GetParam() ? 1 : 0];
    if (!backend) {
        GfxGLSettings settings;
        settings.forceClipFallback = GetParam();
        std::string error;
        backend = GfxGLBackend::Create(s_window, settings, &error);
        ASSERT_NE(backend, nullptr) << error;
    }
    system = std::make_unique<GfxSystem>(backend);
    GfxPresentParams pp;
    pp.backBufferWidth = kSize;
    pp.backBufferHeight = kSize;
    ASSERT_EQ(system->CreateDevice(pp, &device), GfxResult::Ok);
}

void GLDeviceTest::TearDown()
{
    // TearDown also runs after a failed assertion in SetUp, when there may be no device yet.
    if (device) {
        device->SetProgram(nullptr);
        device->SetVertexDeclaration(nullptr);
        for (uint32_t i = 0; i < 4; ++i) {
            device->SetTexture(i, nullptr);
            device->SetStreamSource(i, nullptr, 0, 0);
        }
        device->SetIndices(nullptr);
        // A pointer is null here when the test never called the helper that makes that object.
        for (GfxObject* o : std::initializer_list<GfxObject*>{colourProgram, textureProgram, colourDecl, texDecl})
            if (o)
                o->Release();
        // The one object left is the back buffer, which belongs to the device itself.
        EXPECT_EQ(device->LiveCounts().Total(), 1u) << "leaked";
        device.reset();
    }
    system.reset();
}

GfxProgram* GLDeviceTest::ColourProgram()
{
    // EXPECT is used because ASSERT can't appear in a function that returns a value. Compiling at
    // once makes a shader error show up here with its log instead of at a later draw.
    if (!colourProgram) {
        EXPECT_EQ(device->CreateProgram(kColourVS, kColourFS, {}, &colourProgram), GfxResult::Ok);
        std::string log;
        EXPECT_EQ(device->CompileProgram(*colourProgram, &log), GfxResult::Ok) << log;
    }
    return colourProgram;
}

GfxProgram* GLDeviceTest::TextureProgram()
{
    if (!textureProgram) {
        std::vector<GfxUniformDecl> uniforms = {{"image", GfxUniformType::Sampler2D, 1, 1}};
        EXPECT_EQ(device->CreateProgram(kTextureVS, kTextureFS, uniforms, &textureProgram), GfxResult::Ok);
        std::string log;
        EXPECT_EQ(device->CompileProgram(*textureProgram, &log), GfxResult::Ok) << log;
    }
    return textureProgram;
}

GfxVertexDecl* GLDeviceTest::ColourDecl()
{
    if (!colourDecl) {
        // The offsets follow ColourVertex: three floats take 12 bytes, so the colour starts at
        // byte 12.
        const GfxVertexElement e[] = {
            {0, 0, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
            {0, 12, GfxDeclType::Color, 0, GfxDeclUsage::Color, 0},
            GfxDeclEnd,
        };
        device->CreateVertexDeclaration(e, &colourDecl);
    }
    return colourDecl;
}

GfxVertexDecl* GLDeviceTest::TexDecl()
{
    if (!texDecl) {
        const GfxVertexElement e[] = {
            {0, 0, GfxDeclType::Float2, 0, GfxDeclUsage::Position, 0},
            {0, 8, GfxDeclType::Float2, 0, GfxDeclUsage::TexCoord, 0},
            GfxDeclEnd,
        };
        device->CreateVertexDeclaration(e, &texDecl);
    }
    return texDecl;
}

void GLDeviceTest::DrawColourQuad(float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    // Clockwise as seen: top-left, top-right, bottom-left, bottom-right as a strip.
    ColourVertex v[4] = {{x0, y1, z, colour}, {x1, y1, z, colour}, {x0, y0, z, colour}, {x1, y0, z, colour}};
    // Replaces the program and declaration the caller had bound, so a test must set its own again
    // afterwards.
    device->SetProgram(ColourProgram());
    device->SetVertexDeclaration(ColourDecl());
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(ColourVertex)), GfxResult::Ok);
}

void GLDeviceTest::DrawScreenQuad(GfxTexture* texture)
{
    // The size comes from the current target, so the shift fits targets of other sizes too.
    GfxSurface* rt = nullptr;
    device->GetRenderTarget(0, &rt);
    float w = float(rt->GetDesc().width), h = float(rt->GetDesc().height);
    rt->Release();
    // Clip space is 2 units wide, so 1 / w is half a pixel. With w = 64 the quad runs from
    // -1.015625 to 0.984375, half a pixel to the left, and likewise half a pixel up.
    TexVertex v[4] = {{-1 - 1 / w, 1 + 1 / h, 0, 0},
                      {1 - 1 / w, 1 + 1 / h, 1, 0},
                      {-1 - 1 / w, 1 / h - 1, 0, 1},
                      {1 - 1 / w, 1 / h - 1, 1, 1}};
    device->SetProgram(TextureProgram());
    device->SetVertexDeclaration(TexDecl());
    device->SetTexture(0, texture);
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(TexVertex)), GfxResult::Ok);
}

std::vector<uint32_t> GLDeviceTest::ReadTarget(GfxSurface* target)
{
    // GetBackBuffer hands out a reference, so a passed target gets one too and the single Release
    // at the end fits both cases.
    GfxSurface* rt = target;
    if (!rt)
        device->GetBackBuffer(&rt);
    else
        rt->AddRef();
    const GfxSurfaceDesc& d = rt->GetDesc();
    GfxSurface* sys = nullptr;
    std::vector<uint32_t> px;
    // If the system memory surface can't be made, the result stays empty.
    if (GfxOk(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, GfxPool::SystemMem, &sys))) {
        EXPECT_EQ(device->GetRenderTargetData(rt, sys), GfxResult::Ok);
        GfxLockedRect lr;
        sys->LockRect(&lr, nullptr, GfxLock::ReadOnly);
        // Rows are pitch bytes apart, which may be more than width * 4. Pixels are read as 32-bit
        // values, so the target needs a format of that size.
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                px.push_back(reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x]);
        sys->UnlockRect();
        sys->Release();
    }
    rt->Release();
    return px;
}
