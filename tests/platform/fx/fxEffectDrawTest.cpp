/*
 * Draws one small instanced scene through an effect, first on an OpenGL device whose pixels are
 * read back, then on the null device whose call trace is searched. Both runs share
 * DrawInstancedScene, which creates its objects, draws, unbinds and releases them, so the live
 * object count can be checked afterwards. A further test checks that a GLSL compile error is
 * reported against the include file and line it came from.
 */
#include "MapInclude.h"

#include "platform/fx/fxEffect.h"
#include "platform/gfx/gfxNullBackend.h"
#include "platform/gfx/gfxSystem.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace plat;

namespace {

// Clip space spans 2 units over 64 pixels, so one unit is 32 pixels; the sample positions in the
// tests rest on this.
constexpr uint32_t kSize = 64;

// The vertex shader adds the per-instance offset from TexCoord1 to the position. Point filtering
// and clamping keep the two texels from blending, so each half of a quad has one exact colour.
// Tint is left at white and changes nothing.
const char kInstancedEffect[] =
    "float4 Tint = {1, 1, 1, 1};\n"
    "texture Image;\n"
    "sampler ImageSampler = sampler_state {\n"
    "    Texture = <Image>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp;\n"
    "};\n"
    "vertexshader VS {\n"
    "    out vec2 uv;\n"
    "    void main() { gl_Position = vec4(gfx_Position.xy + gfx_TexCoord1.xy, 0.5, 1.0); uv = gfx_TexCoord0.xy; }\n"
    "}\n"
    "pixelshader PS {\n"
    "    in vec2 uv;\n"
    "    void main() { gfx_Color = texture(ImageSampler, uv) * Tint; }\n"
    "}\n"
    "technique Draw {\n"
    "    pass { VertexShader = VS; PixelShader = PS; CullMode = None;\n"
    "           AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 16; }\n"
    "}\n";

struct Vertex {
    float x, y, u, v;
};

// Four instances of a textured quad whose right half is nearly transparent and alpha-tested away.
void DrawInstancedScene(GfxDevice& device)
{
    std::string messages;
    FxEffect* effect = nullptr;
    ASSERT_EQ(FxEffect::CreateFromSource(device, kInstancedEffect, nullptr, nullptr, &effect, &messages), GfxResult::Ok)
        << messages;
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device.CreateTexture(2, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex), GfxResult::Ok);
    GfxLockedRect lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Green with alpha 255 passes the test "greater than 16"; red with alpha 8 fails it, so the
    // right half leaves the clear colour behind.
    const uint32_t texels[2] = {0xFF00FF00u, 0x08FF0000u};
    std::memcpy(lr.bits, texels, sizeof texels);
    tex->UnlockRect(0);
    effect->SetTexture(effect->GetParameterByName(nullptr, "Image"), tex);

    const Vertex quad[4] = {{-0.2f, 0.2f, 0, 0}, {0.2f, 0.2f, 1, 0}, {-0.2f, -0.2f, 0, 1}, {0.2f, -0.2f, 1, 1}};
    // One clip-space centre per instance, in the four quadrants.
    const float offsets[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    // The two triangles share the edge between corners 1 and 2.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GfxBuffer *vb = nullptr, *inst = nullptr, *ib = nullptr;
    device.CreateVertexBuffer(sizeof quad, GfxUsage::WriteOnly, GfxPool::Managed, &vb);
    device.CreateVertexBuffer(sizeof offsets, GfxUsage::WriteOnly, GfxPool::Managed, &inst);
    device.CreateIndexBuffer(sizeof indices, GfxUsage::WriteOnly, GfxFormat::Index16, GfxPool::Managed, &ib);
    void* p;
    vb->Lock(0, 0, &p, 0), std::memcpy(p, quad, sizeof quad), vb->Unlock();
    inst->Lock(0, 0, &p, 0), std::memcpy(p, offsets, sizeof offsets), inst->Unlock();
    ib->Lock(0, 0, &p, 0), std::memcpy(p, indices, sizeof indices), ib->Unlock();
    // Stream 0 holds position at byte 0 and texture coordinates at byte 8, matching Vertex with
    // its 16 byte stride. Stream 1 holds only the 8 byte offset, read as TexCoord1.
    const GfxVertexElement elements[] = {
        {0, 0, GfxDeclType::Float2, 0, GfxDeclUsage::Position, 0},
        {0, 8, GfxDeclType::Float2, 0, GfxDeclUsage::TexCoord, 0},
        {1, 0, GfxDeclType::Float2, 0, GfxDeclUsage::TexCoord, 1},
        GfxDeclEnd,
    };
    GfxVertexDecl* decl = nullptr;
    device.CreateVertexDeclaration(elements, &decl);

    device.BeginScene();
    device.Clear(0, nullptr, GfxClear::Target, 0xFF000000u, 1.0f, 0);
    device.SetVertexDeclaration(decl);
    device.SetStreamSource(0, vb, 0, sizeof(Vertex));
    device.SetStreamSource(1, inst, 0, 8);
    // Stream 0 carries the instance count, 4, and is read by index for each of them; stream 1
    // moves on by one element per instance. Without the second call the offsets would not be
    // stepped per instance.
    device.SetStreamSourceFreq(0, GfxStreamFreq::IndexedData | 4);
    device.SetStreamSourceFreq(1, GfxStreamFreq::InstanceData | 1);
    device.SetIndices(ib);
    uint32_t passes = 0;
    // With these flags End does not put the device back, so the pass's states, program and texture
    // stay set. The unbinding below and the AlphaRef check on the null device both depend on that.
    effect->Begin(&passes, FxBegin::DoNotSaveState | FxBegin::DoNotSaveShaderState | FxBegin::DoNotSaveSamplerState);
    for (uint32_t i = 0; i < passes; ++i) {
        effect->BeginPass(i);
        EXPECT_EQ(device.DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 0, 2), GfxResult::Ok);
        effect->EndPass();
    }
    effect->End();
    device.EndScene();

    // The frequencies go back to 1 so that later draws are not instanced, and every binding is
    // cleared before the objects are released, since a device that still held one would upset the
    // live count.
    device.SetStreamSourceFreq(0, 1);
    device.SetStreamSourceFreq(1, 1);
    device.SetStreamSource(0, nullptr, 0, 0);
    device.SetStreamSource(1, nullptr, 0, 0);
    device.SetIndices(nullptr);
    device.SetVertexDeclaration(nullptr);
    device.SetProgram(nullptr);
    device.SetTexture(0, nullptr);
    for (GfxObject* o : std::initializer_list<GfxObject*>{vb, inst, ib, decl, tex})
        o->Release();
    effect->Release();
}

// Copies the back buffer into a system memory surface, which the CPU can lock, and returns its
// pixels row by row, so pixel (x, y) is at y * kSize + x. The surfaces are released here to keep
// the leak check exact.
std::vector<uint32_t> ReadBackBuffer(GfxDevice& device)
{
    GfxSurface *bb = nullptr, *sys = nullptr;
    device.GetBackBuffer(&bb);
    device.CreateOffscreenPlainSurface(kSize, kSize, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &sys);
    EXPECT_EQ(device.GetRenderTargetData(bb, sys), GfxResult::Ok);
    GfxLockedRect lr;
    sys->LockRect(&lr, nullptr, GfxLock::ReadOnly);
    // The pixels must be copied out before UnlockRect, after which the locked pointer is no longer
    // valid.
    std::vector<uint32_t> px(static_cast<uint32_t*>(lr.bits), static_cast<uint32_t*>(lr.bits) + kSize * kSize);
    sys->UnlockRect();
    sys->Release();
    bb->Release();
    return px;
}

// Gives each test a hidden OpenGL window, a graphics system on it and a device with a 64 by 64
// back buffer.
class EffectGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("fx test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string error;
        system = GfxSystem::CreateGL(window, GfxSettings{}, &error);
        ASSERT_NE(system, nullptr) << error;
        GfxPresentParams pp;
        pp.backBufferWidth = pp.backBufferHeight = kSize;
        ASSERT_EQ(system->CreateDevice(pp, &device), GfxResult::Ok);
    }
    void TearDown() override
    {
        // The device is null when SetUp stopped early, and TearDown still runs then. With the
        // test's own objects released, a count of 1 is expected.
        if (device) {
            EXPECT_EQ(device->LiveCounts().Total(), 1u) << "leaked";
        }
        // Torn down in reverse order of creation: the device was made by the system, and the
        // system draws to the window.
        device.reset();
        system.reset();
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window = nullptr;
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
};

} // namespace

TEST_F(EffectGLTest, TexturedInstancedAlphaTestedGeometryThroughAnEffect)
{
    DrawInstancedScene(*device);
    auto px = ReadBackBuffer(*device);
    // Instance centres sit at (16, 16), (48, 16), (16, 48), (48, 48); each quad spans 13 pixels.
    for (auto [cx, cy] : {std::pair{16u, 16u}, {48u, 16u}, {16u, 48u}, {48u, 48u}}) {
        // A quad reaches 0.2 * 32 = 6.4 pixels from its centre, so 4 pixels left or right lies
        // well inside one half, clear of both the middle seam and the outer edge.
        EXPECT_EQ(px[cy * kSize + cx - 4], 0xFF00FF00u) << "opaque half at " << cx << "," << cy;
        EXPECT_EQ(px[cy * kSize + cx + 4], 0xFF000000u) << "alpha-tested half at " << cx << "," << cy;
    }
    // The quads end near pixel 22 and start again near 42, so the middle of the image shows only
    // the clear colour.
    EXPECT_EQ(px[32 * kSize + 32], 0xFF000000u);
    EXPECT_EQ(device->Present(), GfxResult::Ok);
}

TEST_F(EffectGLTest, GlslErrorsNameTheEffectFileAndLine)
{
    MapInclude include;
    // The undefined name is on the fifth line of the include: three lines of vertex shader, the
    // pixelshader line, then its main.
    include.files["broken.fh"] = "vertexshader VS {\n void main() { gl_Position = gfx_Position; }\n}\n"
                                 "pixelshader PS {\n void main() { gfx_Color = undefinedThing; }\n}\n";
    const char source[] =
        "float4 Tint;\n#include \"broken.fh\"\ntechnique T { pass { VertexShader = VS; PixelShader = PS; } }\n";
    FxEffect* effect = nullptr;
    std::string messages;
    EXPECT_EQ(FxEffect::CreateFromSource(*device, source, nullptr, &include, &effect, &messages), GfxResult::Fail);
    EXPECT_EQ(effect, nullptr);
    // A search from position 0 that must match at 0 is a prefix test; the rest of the message is
    // the GLSL compiler's own wording and varies by driver.
    EXPECT_EQ(messages.rfind("broken.fh(5): ", 0), 0u) << messages;
}

TEST(EffectNullTest, TheSameCallsRunOnTheNullDevice)
{
    // Kept as a shared pointer so that the test can read the trace the system's calls leave in it.
    auto backend = std::make_shared<GfxNullBackend>(GfxSettings{});
    GfxSystem system(backend);
    GfxPresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = kSize;
    std::unique_ptr<GfxDevice> device;
    ASSERT_EQ(system.CreateDevice(pp, &device), GfxResult::Ok);
    DrawInstancedScene(*device);
    // Matches the start of a trace line only, so text after the prefix does not matter.
    auto has = [&](const std::string& prefix) {
        return std::any_of(backend->trace.begin(), backend->trace.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("DrawIndexed triangles prims=2 start=0 base=0 verts=4 instances=4"));
    EXPECT_TRUE(has("Clear flags=1 colour=ff000000"));
    // Still the value set by the effect's pass, because Begin was told not to save state.
    EXPECT_EQ(device->State().renderStates[GfxRS::AlphaRef], 16u);
    EXPECT_EQ(device->LiveCounts().Total(), 1u);
}
