/*
 * Checks that the GL back end keeps the conventions its callers count on: rows from the top,
 * half-texel placement, winding, depth from 0 to 1, clip planes, alpha and stencil tests,
 * instancing, and copies and resets of targets. Each test sets the state it needs, draws simple
 * shapes in flat or computed colours, reads the target back and compares chosen pixels with values
 * known in advance. The suite is instantiated at the end for both clip setups, so each rule must
 * hold in both. Tests release the objects they create, because the fixture counts what is left.
 */
#include "GLDeviceFixture.h"

#include "platform/gfx/gfxFormat.h"
#include "platform/image/imgPixels.h"

#include <cstring>

using namespace plat;

namespace {

// Packed as alpha, red, green, blue from the top byte down, the same layout ReadTarget returns.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// Mesa's software rasteriser is the reference; exact rules are checked with exact colours.
int ChannelDiff(uint32_t a, uint32_t b)
{
    // Compares the four bytes one by one and keeps the largest gap. For 0xFF100000 and 0xFF0E0300
    // the gaps are 2 in red and 3 in green, so the result is 3.
    int worst = 0;
    for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

} // namespace

TEST_P(GLDeviceTest, ClearFillsTheViewportAndRects)
{
    device->Clear(0, nullptr, GfxClear::Target, kBlue, 1.0f, 0);
    // Right and bottom are exclusive: this covers columns 0 to 7 and rows 0 to 3, which is why (7,
    // 3) is red below while (8, 3) and (0, 4) stay blue.
    GfxRect corner{0, 0, 8, 4};
    device->Clear(1, &corner, GfxClear::Target, kRed, 1.0f, 0);
    auto px = ReadTarget();
    // ReadTarget returns an empty vector on failure, so the size is asserted before any pixel is
    // indexed.
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    EXPECT_EQ(Pixel(px, 0, 0), kRed) << "rectangles count from the top-left corner";
    EXPECT_EQ(Pixel(px, 7, 3), kRed);
    EXPECT_EQ(Pixel(px, 8, 3), kBlue);
    EXPECT_EQ(Pixel(px, 0, 4), kBlue);
    EXPECT_EQ(Pixel(px, 63, 63), kBlue);
    EXPECT_EQ(device->Present(), GfxResult::Ok);
}

TEST_P(GLDeviceTest, RowZeroIsTheTopOfTheImage)
{
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    DrawColourQuad(-1, 0, 1, 1, 0.5f, kGreen); // the upper half of clip space
    auto px = ReadTarget();
    // Clip y maps to row (1 - y) * 32, so y = 0 lands on the border between rows 31 and 32. A
    // flipped image would swap green and black.
    EXPECT_EQ(Pixel(px, 10, 0), kGreen);
    EXPECT_EQ(Pixel(px, 10, 31), kGreen);
    EXPECT_EQ(Pixel(px, 10, 32), kBlack);
    EXPECT_EQ(Pixel(px, 10, 63), kBlack);
}

TEST_P(GLDeviceTest, ScreenQuadsCopyTexelForPixel)
{
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex), GfxResult::Ok);
    GfxLockedRect lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Each texel encodes its own position, so a shift in either direction changes the colour.
    // Texel (5, 3) becomes 0xFF140C06: 5 * 4 = 0x14, 3 * 4 = 0x0C and 5 ^ 3 = 6. The largest
    // product is 63 * 4 = 252, which still fits a byte.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 0xFF);
    tex->UnlockRect(0);
    // Linear filtering shows any half-texel error as a blend of neighbours.
    for (uint32_t f : {GfxSS::MinFilter, GfxSS::MagFilter})
        device->SetSamplerState(0, f, uint32_t(GfxTextureFilter::Linear));
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    DrawScreenQuad(tex);
    auto px = ReadTarget();
    // Mismatches are summed so that a failure reports one count rather than up to 4096 messages.
    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            wrong += Pixel(px, x, y) != (0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 0xFF));
    EXPECT_EQ(wrong, 0);
    // The texture is still bound to stage 0 here. TearDown clears that stage before it counts live
    // objects.
    tex->Release();
}

TEST_P(GLDeviceTest, CompressedTexturesDecodeLikeTheCpuDecoder)
{
    // Red and green are smooth ramps, while blue jumps between neighbours in steps of a seventh,
    // which gives the block encoder uneven input. Alpha is 1 throughout.
    std::vector<float> rgba(kSize * kSize * 4);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        uint32_t x = i % kSize, y = i / kSize;
        rgba[i * 4 + 0] = float(x) / kSize, rgba[i * 4 + 1] = float(y) / kSize;
        rgba[i * 4 + 2] = float((x * y) % 7) / 7.0f, rgba[i * 4 + 3] = 1.0f;
    }
    for (GfxFormat format : {GfxFormat::DXT1, GfxFormat::DXT3, GfxFormat::DXT5}) {
        GfxTexture* tex = nullptr;
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, format, GfxPool::Managed, &tex), GfxResult::Ok);
        GfxLockedRect lr;
        tex->LockRect(0, &lr, nullptr, 0);
        ASSERT_TRUE(
            EncodeSurface(format, rgba.data(), kSize, kSize, static_cast<uint8_t*>(lr.bits), uint32_t(lr.pitch)));
        std::vector<uint8_t> cpu(kSize * kSize * 4);
        // The CPU decodes the very blocks that were just encoded, so encoding loss is the same on
        // both sides and only the decoders are compared. It has to happen before UnlockRect, while
        // lr.bits is still valid.
        DecodeBlocks(format, static_cast<uint8_t*>(lr.bits), kSize, kSize, cpu.data());
        tex->UnlockRect(0);
        device->SetRenderState(GfxRS::CullMode, GfxCull::None);
        DrawScreenQuad(tex);
        auto px = ReadTarget();
        int worst = 0;
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            // The decoder writes bytes in the order R, G, B, A, and they are repacked to match the
            // target. Bytes 1, 2, 3, 255 become 0xFF010203.
            uint32_t expected = uint32_t(cpu[i * 4 + 3]) << 24 | uint32_t(cpu[i * 4]) << 16 |
                                uint32_t(cpu[i * 4 + 1]) << 8 | cpu[i * 4 + 2];
            worst = std::max(worst, ChannelDiff(px[i], expected));
        }
        // Decoders may round interpolated colours differently, so up to 2 steps per channel are
        // accepted.
        EXPECT_LE(worst, 2) << GfxFormatName(format);
        device->SetTexture(0, nullptr);
        tex->Release();
    }
}

TEST_P(GLDeviceTest, CullModesNameTheWindingTheyRemove)
{
    // The quad is clockwise on screen, so culling CCW keeps it and culling CW removes it.
    struct Case {
        uint32_t cull;
        bool visible;
    } cases[] = {{GfxCull::CCW, true}, {GfxCull::CW, false}, {GfxCull::None, true}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
        device->SetRenderState(GfxRS::CullMode, c.cull);
        DrawColourQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen); // clockwise on screen
        auto px = ReadTarget();
        // Comparing two booleans lets one line check both outcomes: green where the quad must
        // show, anything else where it must not.
        EXPECT_EQ(Pixel(px, 32, 32) == kGreen, c.visible) << "cull " << c.cull;
    }
}

TEST_P(GLDeviceTest, DepthRunsFromZeroToOneThroughTheViewportRange)
{
    GfxSurface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, GfxFormat::D24S8, GfxMultiSample::None, 0, false, &depth),
              GfxResult::Ok);
    device->SetDepthStencilSurface(depth);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    device->SetRenderState(GfxRS::ZFunc, GfxCmp::Less);
    device->Clear(0, nullptr, GfxClear::Target | GfxClear::ZBuffer, kBlack, 1.0f, 0);
    // With a depth range of -1 to 1 this quad would be visible, since -0.25 lies inside it. It
    // only vanishes if clipping starts at 0.
    DrawColourQuad(-1, -1, 0, 1, -0.25f, kRed); // behind the near plane: clipped
    DrawColourQuad(0, -1, 1, 1, 0.5f, kGreen);
    // Covers the lower right quarter, where 0.6 is not less than the stored 0.5, so green stays.
    // The next quad covers the upper right quarter, where 0.4 passes and blue replaces green.
    DrawColourQuad(0, -1, 1, 0, 0.6f, kBlue); // behind the green one
    DrawColourQuad(0, 0, 1, 1, 0.4f, kBlue);  // in front of it
    auto px = ReadTarget();
    EXPECT_EQ(Pixel(px, 10, 32), kBlack);
    EXPECT_EQ(Pixel(px, 48, 48), kGreen);
    EXPECT_EQ(Pixel(px, 48, 16), kBlue);

    // A viewport squeezed to depth 1 (the sky) draws behind everything and fails LESS there.
    device->Clear(0, nullptr, GfxClear::Target | GfxClear::ZBuffer, kBlack, 1.0f, 0);
    // With both ends of the range at 1, any quad depth becomes 1.0, equal to the cleared value.
    // LESS then rejects the red quad over the whole target, and LESSEQUAL lets the green one
    // through on the left half.
    device->SetViewport(GfxViewport{0, 0, kSize, kSize, 1.0f, 1.0f});
    DrawColourQuad(-1, -1, 1, 1, 0.0f, kRed);
    device->SetRenderState(GfxRS::ZFunc, GfxCmp::LessEqual);
    DrawColourQuad(-1, -1, 0, 1, 0.0f, kGreen);
    px = ReadTarget();
    EXPECT_EQ(Pixel(px, 48, 32), kBlack);
    EXPECT_EQ(Pixel(px, 16, 32), kGreen);
    // The surface is taken off the device before its last reference in this test is dropped.
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
}

TEST_P(GLDeviceTest, ClipPlanesWorkInClipSpace)
{
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    // The plane keeps points where x * 1 + y * 0 + z * 0 + w * 0 is not negative, which is the
    // right half. The centre of pixel 16 has x of about -0.48 and is cut, while pixel 48 has about
    // 0.52 and stays.
    const float keepRight[4] = {1, 0, 0, 0};
    device->SetClipPlane(0, keepRight);
    device->SetRenderState(GfxRS::ClipPlaneEnable, 1);
    DrawColourQuad(-1, -1, 1, 1, 0.5f, kGreen);
    device->SetRenderState(GfxRS::ClipPlaneEnable, 0);
    auto px = ReadTarget();
    EXPECT_EQ(Pixel(px, 16, 32), kBlack);
    EXPECT_EQ(Pixel(px, 48, 32), kGreen);

    // The same program drawn again with the plane off clips nothing.
    DrawColourQuad(-1, -1, 1, 1, 0.5f, kRed);
    px = ReadTarget();
    // This pixel was black in the first picture, so red here shows that the plane no longer
    // applies.
    EXPECT_EQ(Pixel(px, 16, 32), kRed);
}

TEST_P(GLDeviceTest, AlphaTestComparesTheEightBitAlpha)
{
    // The quad's alpha is 0x10, which is 16. Greater fails against 16 but passes against 15, and
    // Equal passes at 16, so an error of a single step in the comparison would show.
    struct Case {
        uint32_t func, ref;
        bool drawn;
    } cases[] = {{GfxCmp::Greater, 16, false},
                 {GfxCmp::Greater, 15, true},
                 {GfxCmp::Equal, 16, true},
                 {GfxCmp::Less, 16, false},
                 {GfxCmp::Never, 0, false}};
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    for (const Case& c : cases) {
        device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
        device->SetRenderState(GfxRS::AlphaTestEnable, 1);
        device->SetRenderState(GfxRS::AlphaFunc, c.func);
        device->SetRenderState(GfxRS::AlphaRef, c.ref);
        DrawColourQuad(-1, -1, 1, 1, 0.5f, 0x1000FF00u);
        auto px = ReadTarget();
        // The expected value includes the alpha byte, so a drawn pixel must reach the target
        // unchanged.
        EXPECT_EQ(Pixel(px, 32, 32) == 0x1000FF00u, c.drawn) << c.func << " " << c.ref;
    }
    device->SetRenderState(GfxRS::AlphaTestEnable, 0);
}

TEST_P(GLDeviceTest, StencilReferenceMarksAndSelects)
{
    GfxSurface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, GfxFormat::D24S8, GfxMultiSample::None, 0, false, &depth),
              GfxResult::Ok);
    device->SetDepthStencilSurface(depth);
    // The last argument clears the stencil to 0, so unmarked pixels can't equal the reference 5.
    device->Clear(0, nullptr, GfxClear::Target | GfxClear::ZBuffer | GfxClear::Stencil, kBlack, 1.0f, 0);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    // With the depth test off, the stencil alone decides what is drawn.
    device->SetRenderState(GfxRS::ZEnable, 0);
    device->SetRenderState(GfxRS::StencilEnable, 1);
    device->SetRenderState(GfxRS::StencilFunc, GfxCmp::Always);
    device->SetRenderState(GfxRS::StencilPass, GfxStencilOp::Replace);
    device->SetRenderState(GfxRS::StencilRef, 5);
    // With colour writes off, the first quad leaves only its stencil mark, so no red can reach the
    // picture.
    device->SetRenderState(GfxRS::ColorWriteEnable, 0);
    DrawColourQuad(-1, -1, 0, 0, 0.5f, kRed); // bottom-left quarter gets 5
    device->SetRenderState(GfxRS::ColorWriteEnable, GfxColorWrite::All);
    // The reference is still 5, now used for comparing instead of writing. Only marked pixels
    // pass, and Keep leaves the marks as they are.
    device->SetRenderState(GfxRS::StencilFunc, GfxCmp::Equal);
    device->SetRenderState(GfxRS::StencilPass, GfxStencilOp::Keep);
    DrawColourQuad(-1, -1, 1, 1, 0.5f, kGreen);
    device->SetRenderState(GfxRS::StencilEnable, 0);
    auto px = ReadTarget();
    // Clip y from -1 to 0 covers rows 32 to 63, so the marked quarter holds (16, 48). The other
    // two samples lie to its right and above it.
    EXPECT_EQ(Pixel(px, 16, 48), kGreen);
    EXPECT_EQ(Pixel(px, 48, 48), kBlack);
    EXPECT_EQ(Pixel(px, 16, 16), kBlack);
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
}

TEST_P(GLDeviceTest, InstancesReadTheirOwnStream)
{
    // One small quad in stream 0, four offsets in stream 1.
    struct V {
        float x, y, z;
        uint32_t colour;
    } quad[4] = {{-0.2f, 0.2f, 0.5f, kGreen},
                 {0.2f, 0.2f, 0.5f, kGreen},
                 {-0.2f, -0.2f, 0.5f, kGreen},
                 {0.2f, -0.2f, 0.5f, kGreen}};
    // Offset (-0.5, 0.5) puts a quad's centre at pixel (16, 16). Its half width of 0.2 is 6.4
    // pixels, so the four quads stay apart and the middle of the target stays black.
    float offsets[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GfxBuffer *vb = nullptr, *inst = nullptr, *ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, GfxUsage::WriteOnly, GfxPool::Managed, &vb), GfxResult::Ok);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof offsets, GfxUsage::WriteOnly, GfxPool::Managed, &inst), GfxResult::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, GfxFormat::Index16, GfxPool::Managed, &ib), GfxResult::Ok);
    void* p;
    vb->Lock(0, 0, &p, 0), std::memcpy(p, quad, sizeof quad), vb->Unlock();
    inst->Lock(0, 0, &p, 0), std::memcpy(p, offsets, sizeof offsets), inst->Unlock();
    ib->Lock(0, 0, &p, 0), std::memcpy(p, indices, sizeof indices), ib->Unlock();
    // The offset has usage index 1, which the shader sees as gfx_TexCoord1. It comes from stream
    // 1, with 8 bytes per instance.
    const GfxVertexElement e[] = {
        {0, 0, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
        {0, 12, GfxDeclType::Color, 0, GfxDeclUsage::Color, 0},
        {1, 0, GfxDeclType::Float2, 0, GfxDeclUsage::TexCoord, 1},
        GfxDeclEnd,
    };
    GfxVertexDecl* decl = nullptr;
    device->CreateVertexDeclaration(e, &decl);
    GfxProgram* prog = nullptr;
    device->CreateProgram("out vec4 colour;\n"
                          "void main() { gl_Position = vec4(gfx_Position.xy + gfx_TexCoord1.xy, 0.5, 1.0);"
                          " colour = gfx_Color0; }\n",
                          "in vec4 colour;\nvoid main() { gfx_Color = colour; }\n", {}, &prog);
    device->SetProgram(prog);
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, sizeof(V));
    device->SetStreamSource(1, inst, 0, 8);
    // Stream 0 repeats the indexed quad for 4 instances, and stream 1 moves on by one element per
    // instance instead of per vertex.
    device->SetStreamSourceFreq(0, GfxStreamFreq::IndexedData | 4);
    device->SetStreamSourceFreq(1, GfxStreamFreq::InstanceData | 1);
    device->SetIndices(ib);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 0, 2), GfxResult::Ok);
    // Frequencies go back to 1 so that later draws on this device are not instanced.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    auto px = ReadTarget();
    for (auto [x, y] : {std::pair{16u, 16u}, {48u, 16u}, {16u, 48u}, {48u, 48u}})
        EXPECT_EQ(Pixel(px, x, y), kGreen) << x << "," << y;
    EXPECT_EQ(Pixel(px, 32, 32), kBlack);
    // The streams, indices, program and declaration are unbound first, then this test's references
    // are released, since the fixture only frees its own objects.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetProgram(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (GfxObject* o : std::initializer_list<GfxObject*>{vb, inst, ib, decl, prog})
        o->Release();
}

TEST_P(GLDeviceTest, TargetsCopyStretchAndSurviveAReset)
{
    GfxTexture* targetTex = nullptr;
    ASSERT_EQ(
        device->CreateTexture(32, 32, 1, GfxUsage::RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, &targetTex),
        GfxResult::Ok);
    GfxSurface* level = nullptr;
    targetTex->GetSurfaceLevel(0, &level);
    device->SetRenderTarget(0, level);
    device->Clear(0, nullptr, GfxClear::Target, kRed, 1.0f, 0);
    // The top right quarter of the 32x32 target. One odd corner lets the checks notice a copy
    // flipped either way.
    GfxRect quarter{16, 0, 32, 16};
    device->Clear(1, &quarter, GfxClear::Target, kBlue, 1.0f, 0);
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    // The back buffer becomes the target again, so that the texture is free to be a copy source
    // and later to be sampled.
    device->SetRenderTarget(0, bb);
    ASSERT_EQ(device->StretchRect(level, nullptr, bb, nullptr, GfxTextureFilter::Point), GfxResult::Ok);
    auto px = ReadTarget();
    // The copy doubles the size, so pixel (50, 10) comes from texel (25, 5) inside the blue
    // quarter, while (10, 10) comes from (5, 5) and (50, 40) from (25, 20), both red.
    EXPECT_EQ(Pixel(px, 10, 10), kRed);
    EXPECT_EQ(Pixel(px, 50, 10), kBlue);
    EXPECT_EQ(Pixel(px, 50, 40), kRed);

    // Sampling the target as a texture gives the same picture.
    device->Clear(0, nullptr, GfxClear::Target, kBlack, 1.0f, 0);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    DrawScreenQuad(targetTex);
    px = ReadTarget();
    EXPECT_EQ(Pixel(px, 50, 10), kBlue);
    EXPECT_EQ(Pixel(px, 10, 50), kRed);
    device->SetTexture(0, nullptr);

    // A reset refuses while the target lives, then works and the device draws again.
    bb->Release();
    level->Release();
    // The surface references are gone at this point, so targetTex is what makes the first Reset
    // return InvalidCall. Once it is released, the same call succeeds.
    device->InjectDeviceLoss();
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceLost);
    EXPECT_EQ(device->Reset(device->PresentParams()), GfxResult::InvalidCall);
    targetTex->Release();
    ASSERT_EQ(device->Reset(device->PresentParams()), GfxResult::Ok);
    device->Clear(0, nullptr, GfxClear::Target, kGreen, 1.0f, 0);
    px = ReadTarget();
    EXPECT_EQ(Pixel(px, 63, 63), kGreen);
}

// Runs each TEST_P of GLDeviceTest linked into the program twice, including those defined
// elsewhere, so a second instantiation would repeat them. False keeps forceClipFallback off and is
// named ClipControl; true turns it on and is named DepthRemap.
INSTANTIATE_TEST_SUITE_P(ClipSetup, GLDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("DepthRemap") : std::string("ClipControl");
                         });
