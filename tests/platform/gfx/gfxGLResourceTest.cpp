/*
 * Checks how textures, buffers and targets get their contents to the GPU and back on the GL back
 * end: cube faces, first uploads, dynamic buffers, multisample resolves, depth textures, partial
 * locks and packed vertex data. It also covers textures filled and released on other threads, and
 * a second system on the same window. The tests fill a resource through a lock, a copy or a draw,
 * use it in a draw, and compare pixels from ReadTarget with the data written. Objects a test
 * creates are unbound and released by the test itself, since the fixture only frees its own.
 */
#include "GLDeviceFixture.h"

#include "platform/gfx/gfxFormat.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace plat;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// Two packed floats, 8 bytes, matching the single Float2 element in PositionDecl. Tests pass
// sizeof(Pos) as the stride.
struct Pos {
    float x, y;
};

// The caller owns the returned declaration and must release it before TearDown counts live
// objects.
GfxVertexDecl* PositionDecl(GfxDevice& device)
{
    const GfxVertexElement e[] = {{0, 0, GfxDeclType::Float2, 0, GfxDeclUsage::Position, 0}, GfxDeclEnd};
    GfxVertexDecl* decl = nullptr;
    device.CreateVertexDeclaration(e, &decl);
    return decl;
}

} // namespace

TEST_P(GLDeviceTest, CubeFacesAreChosenAndOrientedLikeTheRenderersData)
{
    // +X is red on its top half (rows first in memory) and blue below; +Y is green.
    GfxTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &cube), GfxResult::Ok);
    for (uint32_t face = 0; face < 6; ++face) {
        GfxLockedRect lr;
        cube->LockCubeRect(GfxCubeFace(face), 0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                // Face 0 is red in rows 0 and 1 and blue in rows 2 and 3, face 2 is green, and the
                // other four are black, so a wrong face or a vertical flip changes the sampled
                // colour.
                uint32_t c = face == 0 ? (y < 2 ? kRed : kBlue) : face == 2 ? kGreen : kBlack;
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = c;
            }
        cube->UnlockCubeRect(GfxCubeFace(face), 0);
    }
    GfxProgram* prog = nullptr;
    device->CreateProgram("void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); }\n",
                          "uniform samplerCube env;\nuniform vec4 dir;\n"
                          "void main() { gfx_Color = texture(env, dir.xyz); }\n",
                          {{"env", GfxUniformType::SamplerCube, 1, 1}, {"dir", GfxUniformType::Float, 4, 1}}, &prog);
    GfxVertexDecl* decl = PositionDecl(*device);
    device->SetProgram(prog);
    device->SetVertexDeclaration(decl);
    device->SetTexture(0, cube);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    // On the +X face the row coordinate is (1 - y / x) / 2. For y = 0.5 that is 0.25, inside the
    // red rows, and for y = -0.5 it is 0.75, inside the blue ones. The fourth component is unused,
    // because the shader reads only dir.xyz.
    struct Case {
        float dir[4];
        uint32_t colour;
    } cases[] = {{{1, 0.5f, 0, 0}, kRed}, {{1, -0.5f, 0, 0}, kBlue}, {{0, 1, 0, 0}, kGreen}, {{-1, 0, 0, 0}, kBlack}};
    const Pos strip[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const Case& c : cases) {
        // The uniform changes between draws with the same program bound, so each draw must pick up
        // the new value.
        prog->SetFloats(prog->FindUniform("dir"), c.dir, 4);
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, strip, sizeof(Pos)), GfxResult::Ok);
        // No clear is needed between cases, because the strip covers the whole target.
        auto px = ReadTarget();
        EXPECT_EQ(Pixel(px, 32, 32), c.colour) << c.dir[0] << "," << c.dir[1] << "," << c.dir[2];
    }
    device->SetTexture(0, nullptr);
    device->SetProgram(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (GfxObject* o : std::initializer_list<GfxObject*>{cube, prog, decl})
        o->Release();
}

TEST_P(GLDeviceTest, TexturesNewToOneDrawEachReachTheirOwnStage)
{
    // Three one-texel textures never drawn before, each on its own stage.
    GfxTexture* textures[3] = {};
    const uint32_t colours[3] = {kRed, kGreen, kBlue};
    // All three are filled and bound before any draw, so their first use falls into the same draw.
    // Preparing one texture must not disturb what another stage has bound.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &textures[i]),
                  GfxResult::Ok);
        GfxLockedRect lr;
        textures[i]->LockRect(0, &lr, nullptr, 0);
        *static_cast<uint32_t*>(lr.bits) = colours[i];
        textures[i]->UnlockRect(0);
        device->SetTexture(uint32_t(i), textures[i]);
    }
    GfxProgram* prog = nullptr;
    device->CreateProgram("void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); }\n",
                          "uniform sampler2D a;\nuniform sampler2D b;\nuniform sampler2D c;\n"
                          "void main() { gfx_Color = vec4(texture(a, vec2(0.5)).r, texture(b, vec2(0.5)).g,"
                          " texture(c, vec2(0.5)).b, 1.0); }\n",
                          {{"a", GfxUniformType::Sampler2D, 1, 1},
                           {"b", GfxUniformType::Sampler2D, 1, 1},
                           {"c", GfxUniformType::Sampler2D, 1, 1}},
                          &prog);
    // The sampler's place in the uniform list serves as its handle here, so the list order a, b, c
    // has to match stages 0, 1, 2.
    for (int32_t stage = 0; stage < 3; ++stage)
        prog->SetInts(stage, &stage, 1);
    GfxVertexDecl* decl = PositionDecl(*device);
    device->SetProgram(prog);
    device->SetVertexDeclaration(decl);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    const Pos strip[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, strip, sizeof(Pos)), GfxResult::Ok);
    // Each channel comes from a different texture: red from stage 0, green from stage 1, blue from
    // stage 2. If stage 1 read the red texture, green would be 0 and the pixel 0xFFFF00FF.
    EXPECT_EQ(Pixel(ReadTarget(), 32, 32), 0xFFFFFFFFu) << "each stage read its own texture";
    for (uint32_t stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
    device->SetProgram(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (GfxObject* o : std::initializer_list<GfxObject*>{textures[0], textures[1], textures[2], prog, decl})
        o->Release();
}

TEST_P(GLDeviceTest, DynamicBuffersTakeAppendsAndDiscardsBetweenDraws)
{
    GfxBuffer* vb = nullptr;
    // Room for two quads of four vertices: the first half is filled by a discarding lock, the
    // second by an append.
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ColourVertex), GfxUsage::Dynamic | GfxUsage::WriteOnly,
                                         GfxPool::Default, &vb),
              GfxResult::Ok);
    // Writes a full-height quad in strip order: top left, top right, bottom left, bottom right.
    auto quad = [](float x0, float x1, uint32_t colour, ColourVertex* v) {
        v[0] = {x0, 1, 0.5f, colour}, v[1] = {x1, 1, 0.5f, colour}, v[2] = {x0, -1, 0.5f, colour};
        v[3] = {x1, -1, 0.5f, colour};
    };
    device->SetProgram(ColourProgram());
    device->SetVertexDeclaration(ColourDecl());
    device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    void* p;
    vb->Lock(0, 4 * sizeof(ColourVertex), &p, GfxLock::Discard);
    quad(-1, -0.5f, kRed, static_cast<ColourVertex*>(p));
    vb->Unlock();
    device->DrawPrimitive(GfxPrimitive::TriangleStrip, 0, 2);
    // The append starts at vertex 4, byte 64, and leaves the vertices of the first draw untouched,
    // as NoOverwrite promises. The draw after it therefore starts at vertex 4.
    vb->Lock(4 * sizeof(ColourVertex), 4 * sizeof(ColourVertex), &p, GfxLock::NoOverwrite);
    quad(-0.5f, 0, kGreen, static_cast<ColourVertex*>(p));
    vb->Unlock();
    device->DrawPrimitive(GfxPrimitive::TriangleStrip, 4, 2);
    // This reuses the range the red quad was drawn from. Discard has to give new storage or wait,
    // because the earlier draw must still show its old vertices.
    vb->Lock(0, 4 * sizeof(ColourVertex), &p, GfxLock::Discard);
    quad(0, 0.5f, kBlue, static_cast<ColourVertex*>(p));
    vb->Unlock();
    device->DrawPrimitive(GfxPrimitive::TriangleStrip, 0, 2);

    // An indexed draw from memory after them.
    ColourVertex v[4];
    quad(0.5f, 1, kGreen, v);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    // Indices 0, 1, 2 and 2, 1, 3 form the same two triangles as the strip. Vertices and indices
    // come straight from memory, although a vertex buffer is still set on stream 0.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(GfxPrimitive::TriangleList, 0, 4, 2, idx, GfxFormat::Index16, v,
                                             sizeof(ColourVertex)),
              GfxResult::Ok);
    auto px = ReadTarget();
    // Each quad is 0.5 wide in clip space, which is 16 pixels, and is sampled in its middle. Lost
    // or overwritten vertices would change one of the four bands.
    EXPECT_EQ(Pixel(px, 8, 32), kRed);
    EXPECT_EQ(Pixel(px, 24, 32), kGreen);
    EXPECT_EQ(Pixel(px, 40, 32), kBlue);
    EXPECT_EQ(Pixel(px, 56, 32), kGreen);
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_P(GLDeviceTest, MultisampledTargetsResolveIntoPlainOnes)
{
    uint32_t quality = 0;
    // Multisampling is optional, so the test is skipped rather than failed where 4 samples aren't
    // supported.
    if (GfxFailed(system->CheckDeviceMultiSampleType(GfxFormat::A8R8G8B8, GfxMultiSample::Samples4, &quality)))
        GTEST_SKIP() << "no 4x multisampling here";
    GfxSurface* msaa = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, GfxFormat::A8R8G8B8, GfxMultiSample::Samples4, 0, false, &msaa),
              GfxResult::Ok);
    GfxSurface* second = nullptr;
    // The same request with quality 1 must be refused, and second is not released later because
    // nothing was created.
    EXPECT_EQ(
        device->CreateRenderTarget(kSize, kSize, GfxFormat::A8R8G8B8, GfxMultiSample::Samples4, 1, false, &second),
        GfxResult::InvalidCall);
    device->SetRenderTarget(0, msaa);
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    DrawColourQuad(-1, -1, 0, 1, 0.5f, kGreen);
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    // The back buffer becomes the target again before the resolve, so that ReadTarget and later
    // draws use the plain surface.
    device->SetRenderTarget(0, bb);
    ASSERT_EQ(device->StretchRect(msaa, nullptr, bb, nullptr, GfxTextureFilter::None), GfxResult::Ok);
    auto px = ReadTarget();
    // The quad's edge lies at column 32, well away from both samples. All samples of these pixels
    // hold one colour, so averaging them gives it back exactly.
    EXPECT_EQ(Pixel(px, 16, 32), kGreen);
    EXPECT_EQ(Pixel(px, 48, 32), kBlack);
    bb->Release();
    msaa->Release();
}

TEST_P(GLDeviceTest, TexturesMadeAndFilledOnALoaderThreadDrawOnTheDeviceThread)
{
    constexpr int kCount = 16;
    // Sized in advance, so the loader writes into existing slots and the vector never reallocates
    // while two threads use it.
    std::vector<GfxTexture*> made(kCount, nullptr);
    std::atomic<int> ready{0};
    std::thread loader([&] {
        for (int i = 0; i < kCount; ++i) {
            GfxTexture* tex = nullptr;
            if (GfxFailed(device->CreateTexture(8, 8, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex)))
                break;
            // Each level gets the same colour, so the result doesn't depend on which level the
            // sampler picks.
            for (uint32_t level = 0; level < tex->GetLevelCount(); ++level) {
                GfxLockedRect lr;
                tex->LockRect(level, &lr, nullptr, 0);
                GfxSurfaceDesc d;
                tex->GetLevelDesc(level, &d);
                for (uint32_t y = 0; y < d.height; ++y)
                    for (uint32_t x = 0; x < d.width; ++x)
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                            0xFF000000u | uint32_t(i * 16) << 8;
                tex->UnlockRect(level);
            }
            // The pointer is stored before the counter is raised with release order. A thread that
            // sees the new count with acquire order also sees the pointer and the filled texels.
            made[size_t(i)] = tex;
            ready.store(i + 1, std::memory_order_release);
        }
    });
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    for (int i = 0; i < kCount; ++i) {
        // Texture i may be used once ready is at least i + 1, so the first one waits for a count
        // of 1. The loader can still be making later textures while this one is drawn.
        while (ready.load(std::memory_order_acquire) <= i)
            std::this_thread::yield();
        DrawScreenQuad(made[size_t(i)]);
        auto px = ReadTarget();
        // The green channel identifies the texture: i = 3 gives 0xFF003000. The highest value is
        // 15 * 16 = 240, which still fits a byte.
        EXPECT_EQ(Pixel(px, 5, 5), 0xFF000000u | uint32_t(i * 16) << 8) << i;
    }
    loader.join();
    // The last texture drawn is still on stage 0, so it is unbound before the other thread drops
    // the references.
    device->SetTexture(0, nullptr);
    // Releases from another thread free their GL objects at the device's next GL work.
    std::thread releaser([&] {
        for (GfxTexture* t : made)
            t->Release();
    });
    // The join makes sure all releases have happened before the clear below gives the device its
    // next GL work.
    releaser.join();
    device->Clear(0, nullptr, GfxClear::Target, 0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(Pixel(ReadTarget(), 1, 1), 0xFF0000FFu);
}

TEST_P(GLDeviceTest, DepthTexturesCompareOrReadTheirDepth)
{
    // Both formats must give the same answer by different routes. The shadow sampler does the
    // comparison itself, while the INTZ case reads the stored depth and compares it in the shader
    // with step, which yields 1 when the depth is at least the reference.
    struct Case {
        GfxFormat format;
        const char* sampler;
        const char* read;
        GfxUniformType type;
    } cases[] = {
        {GfxFormat::D24S8, "sampler2DShadow", "vec4(texture(depth, vec3(0.5, 0.5, ref.x)))",
         GfxUniformType::Sampler2DShadow},
        {GfxFormat::INTZ, "sampler2D", "vec4(step(ref.x, texture(depth, vec2(0.5)).g))", GfxUniformType::Sampler2D},
    };
    GfxVertexDecl* decl = PositionDecl(*device);
    const Pos strip[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const Case& c : cases) {
        GfxTexture* depthTex = nullptr;
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, GfxUsage::DepthStencil, c.format, GfxPool::Default, &depthTex),
                  GfxResult::Ok);
        GfxSurface* depth = nullptr;
        depthTex->GetSurfaceLevel(0, &depth);
        device->SetDepthStencilSurface(depth);
        device->SetRenderState(GfxRS::CullMode, GfxCull::None);
        // Depth starts at 1.0 and the quad lowers it to 0.5. If the quad's depth never arrived,
        // reference 0.6 would come out lit as well.
        device->Clear(0, nullptr, GfxClear::Target | GfxClear::ZBuffer, kBlack, 1.0f, 0);
        DrawColourQuad(-1, -1, 1, 1, 0.5f, kBlack); // depth 0.5 everywhere
        // The surface has to leave the depth attachment before its texture is sampled, because GL
        // leaves reading an attached image undefined.
        device->SetDepthStencilSurface(nullptr);

        GfxProgram* prog = nullptr;
        // The sampler type and the read expression differ per case, so each round builds its own
        // program and compiles it explicitly to show the log if the assembled text is wrong.
        std::string fs = std::string("uniform ") + c.sampler + " depth;\nuniform vec4 ref;\n" +
                         "void main() { gfx_Color = " + c.read + "; }\n";
        device->CreateProgram("void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); }\n", fs,
                              {{"depth", c.type, 1, 1}, {"ref", GfxUniformType::Float, 4, 1}}, &prog);
        std::string log;
        ASSERT_EQ(device->CompileProgram(*prog, &log), GfxResult::Ok) << log;
        // Set after DrawColourQuad, which leaves its own program and declaration bound.
        device->SetProgram(prog);
        device->SetVertexDeclaration(decl);
        device->SetTexture(0, depthTex);
        for (auto [ref, lit] : {std::pair{0.4f, true}, {0.6f, false}}) {
            const float r[4] = {ref, 0, 0, 0};
            prog->SetFloats(prog->FindUniform("ref"), r, 4);
            device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, strip, sizeof(Pos));
            auto px = ReadTarget();
            // The shader spreads a single 0 or 1 over all four channels, so an unlit pixel is 0
            // including its alpha, not opaque black. With depth 0.5, reference 0.4 is lit and 0.6
            // is not.
            EXPECT_EQ(Pixel(px, 32, 32), lit ? 0xFFFFFFFFu : 0u) << GfxFormatName(c.format) << " ref " << ref;
        }
        // The program and textures belong to this round and are released here. The declaration is
        // shared by both rounds and goes after the loop.
        device->SetTexture(0, nullptr);
        device->SetProgram(nullptr);
        prog->Release();
        depth->Release();
        depthTex->Release();
    }
    device->SetVertexDeclaration(nullptr);
    decl->Release();
}

TEST_P(GLDeviceTest, OnePixelReadBackAndUpdatesIntoTargetTextures)
{
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    // With exclusive right and bottom edges this is the single pixel (10, 20). The same rectangle
    // later selects the source of the copy.
    GfxRect pixel{10, 20, 11, 21};
    device->Clear(1, &pixel, GfxClear::Target, 0xFF123456u, 1.0f, 0);
    GfxSurface *bb = nullptr, *one = nullptr;
    device->GetBackBuffer(&bb);
    // The true argument asks for a lockable target, which the LockRect below depends on.
    ASSERT_EQ(device->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, true, &one),
              GfxResult::Ok);
    // Copies one pixel from a 64x64 surface into a 1x1 one. Wrong row order would fetch black from
    // another row.
    ASSERT_EQ(device->StretchRect(bb, &pixel, one, nullptr, GfxTextureFilter::Point), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(one->LockRect(&lr, nullptr, GfxLock::ReadOnly), GfxResult::Ok);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.bits), 0xFF123456u);
    one->UnlockRect();

    // A texture that is also a target, filled only by updates from system memory.
    GfxTexture *atlas = nullptr, *staging = nullptr;
    ASSERT_EQ(
        device->CreateTexture(kSize, kSize, 1, GfxUsage::RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, &atlas),
        GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &staging),
              GfxResult::Ok);
    staging->LockRect(0, &lr, nullptr, 0);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = x < 32 ? kRed : kBlue;
    staging->UnlockRect(0);
    // Source and destination agree in size, format and level count. The lock is over by now, so
    // the update sees the finished texels.
    ASSERT_EQ(device->UpdateTexture(staging, atlas), GfxResult::Ok);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    DrawScreenQuad(atlas);
    auto px = ReadTarget();
    EXPECT_EQ(Pixel(px, 5, 5), kRed);
    EXPECT_EQ(Pixel(px, 50, 60), kBlue);
    device->SetTexture(0, nullptr);
    for (GfxObject* o : std::initializer_list<GfxObject*>{bb, one, atlas, staging})
        o->Release();
}

TEST_P(GLDeviceTest, LockedAreasUploadAloneInPlainAndCompressedLevels)
{
    for (GfxFormat format : {GfxFormat::A8R8G8B8, GfxFormat::DXT1}) {
        GfxTexture* tex = nullptr;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, format, GfxPool::Managed, &tex), GfxResult::Ok);
        // Level filled red, drawn once so that it lives on the GPU.
        GfxLockedRect lr;
        tex->LockRect(0, &lr, nullptr, 0);
        // A DXT1 block covers 4x4 texels in 8 bytes, so a 16x16 level has 4 rows of 4 blocks, and
        // the pitch steps over a row of blocks. The plain format has 16 rows of 16 texels.
        for (uint32_t row = 0; row < (format == GfxFormat::DXT1 ? 4u : 16u); ++row)
            for (uint32_t i = 0; i < (format == GfxFormat::DXT1 ? 4u : 16u); ++i) {
                uint8_t* at = static_cast<uint8_t*>(lr.bits) + row * lr.pitch;
                if (format == GfxFormat::DXT1) {
                    const uint8_t redBlock[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
                    std::memcpy(at + i * 8, redBlock, 8);
                } else {
                    reinterpret_cast<uint32_t*>(at)[i] = kRed;
                }
            }
        tex->UnlockRect(0);
        device->SetRenderState(GfxRS::CullMode, GfxCull::None);
        // Without this draw the level might first be uploaded after the second lock, as a whole,
        // and the partial path would go untested.
        DrawScreenQuad(tex);
        // Only the top-right quarter becomes blue.
        GfxRect quarter{8, 0, 16, 8};
        // lr.bits now points at the corner of the locked area, so the loops count from 0. The
        // pitch is still used to get from row to row.
        tex->LockRect(0, &lr, &quarter, 0);
        for (uint32_t row = 0; row < (format == GfxFormat::DXT1 ? 2u : 8u); ++row)
            for (uint32_t i = 0; i < (format == GfxFormat::DXT1 ? 2u : 8u); ++i) {
                uint8_t* at = static_cast<uint8_t*>(lr.bits) + row * lr.pitch;
                if (format == GfxFormat::DXT1) {
                    const uint8_t blueBlock[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
                    std::memcpy(at + i * 8, blueBlock, 8);
                } else {
                    reinterpret_cast<uint32_t*>(at)[i] = kBlue;
                }
            }
        tex->UnlockRect(0);
        DrawScreenQuad(tex);
        auto px = ReadTarget();
        // The 16 texels are stretched over 64 pixels, so pixel (48, 8) shows texel (12, 2) inside
        // the quarter. Texels (2, 2) and (12, 12) lie outside it and must still be red.
        EXPECT_EQ(Pixel(px, 48, 8), kBlue) << GfxFormatName(format);
        EXPECT_EQ(Pixel(px, 8, 8), kRed) << GfxFormatName(format);
        EXPECT_EQ(Pixel(px, 48, 48), kRed) << GfxFormatName(format);
        device->SetTexture(0, nullptr);
        tex->Release();
    }
}

TEST_P(GLDeviceTest, AnotherSystemForAdapterQueriesLeavesTheDeviceDrawing)
{
    auto other = GfxSystem::CreateGL(s_window);
    ASSERT_NE(other, nullptr);
    GfxAdapterIdentity id;
    other->GetAdapterIdentifier(&id);
    EXPECT_NE(id.vendorId, 0x10DEu);
    EXPECT_NE(id.vendorId, 0x1002u);
    EXPECT_GT(other->VideoMemoryBytes(), 0u);
    // The second system is still alive here, so this shows that creating and querying it leaves
    // the first device able to clear and read its own target.
    device->Clear(0, nullptr, GfxClear::Target, kGreen, 1.0f, 0);
    EXPECT_EQ(Pixel(ReadTarget(), 3, 3), kGreen);
}

TEST_P(GLDeviceTest, PackedAttributesArriveUnscaledOrNormalisedAsDeclared)
{
    // Members sit at bytes 0, 4 and 8, the offsets given in the declaration below, and the whole
    // vertex takes 12 bytes.
    struct Packed {
        int16_t x, y;      // Short2: raw integers
        uint8_t ub[4];     // UByte4: raw integers
        uint8_t colour[4]; // Color: B, G, R, A bytes, normalised
    };
    const Packed quad[4] = {{-100, 100, {0, 255, 0, 255}, {255, 0, 0, 255}},
                            {100, 100, {0, 255, 0, 255}, {255, 0, 0, 255}},
                            {-100, -100, {0, 255, 0, 255}, {255, 0, 0, 255}},
                            {100, -100, {0, 255, 0, 255}, {255, 0, 0, 255}}};
    const GfxVertexElement e[] = {
        {0, 0, GfxDeclType::Short2, 0, GfxDeclUsage::Position, 0},
        {0, 4, GfxDeclType::UByte4, 0, GfxDeclUsage::BlendIndices, 0},
        {0, 8, GfxDeclType::Color, 0, GfxDeclUsage::Color, 0},
        GfxDeclEnd,
    };
    GfxVertexDecl* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(e, &decl), GfxResult::Ok);
    GfxProgram* prog = nullptr;
    // The shader undoes the raw scales itself. Positions of 100 divided by 100 reach the clip
    // edges, and bytes of 255 divided by 255 give 1. Had the bytes been normalised already, the
    // second division would leave about 0.004, nearly black.
    device->CreateProgram("out vec4 a; out vec4 b;\n"
                          "void main() { gl_Position = vec4(gfx_Position.xy / 100.0, 0.5, 1.0);"
                          " a = gfx_BlendIndices / 255.0; b = gfx_Color0; }\n",
                          "in vec4 a; in vec4 b;\n"
                          "void main() { gfx_Color = gl_FragCoord.x < 32.0 ? a : b; }\n",
                          {}, &prog);
    std::string log;
    ASSERT_EQ(device->CompileProgram(*prog, &log), GfxResult::Ok) << log;
    device->SetProgram(prog);
    device->SetVertexDeclaration(decl);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, quad, sizeof(Packed)), GfxResult::Ok);
    auto px = ReadTarget();
    // The left half shows the raw bytes and the right half the colour. Sampling opposite corners
    // also proves that the quad fills the whole target, which it wouldn't if the positions were
    // normalised on arrival.
    EXPECT_EQ(Pixel(px, 0, 0), kGreen) << "unnormalised bytes divided by 255 in the shader";
    EXPECT_EQ(Pixel(px, 63, 63), kBlue) << "colour bytes keep their B, G, R, A order";
    device->SetProgram(nullptr);
    device->SetVertexDeclaration(nullptr);
    prog->Release();
    decl->Release();
}
