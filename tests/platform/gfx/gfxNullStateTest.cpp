/*
 * Checks the device's state and drawing side: states, samplers, streams, targets, clears, copies
 * and state blocks. Render states are recorded when set, and a draw then sends the backend what
 * differs from the last draw; tests read the outcome from backend->trace, from the counters or
 * through State(). The device holds references to what is bound, and target 0 cannot be empty, so
 * tests unbind objects or put the back buffer back before releasing them. Refused calls answer
 * InvalidCall, and several tests step through such refusals before the valid call.
 */
#include "NullDeviceFixture.h"

#include <algorithm>
#include <cstring>

using namespace plat;

namespace {

bool TraceHas(const std::vector<std::string>& trace, const std::string& line)
{
    return std::find(trace.begin(), trace.end(), line) != trace.end();
}

// Sixteen bytes, position first and colour at offset 12; its size is passed as the stride of
// stream 0.
struct Vertex {
    float x, y, z;
    uint32_t colour;
};

} // namespace

TEST_F(NullDeviceTest, StatesReadBackAndStartAtTheirDefaults)
{
    uint32_t v = 0;
    device->GetRenderState(GfxRS::CullMode, &v);
    EXPECT_EQ(v, GfxCull::CCW);
    device->GetRenderState(GfxRS::ColorWriteEnable, &v);
    EXPECT_EQ(v, GfxColorWrite::All);
    device->SetRenderState(GfxRS::FillMode, GfxFill::Wireframe);
    device->GetRenderState(GfxRS::FillMode, &v);
    EXPECT_EQ(v, GfxFill::Wireframe);
    EXPECT_EQ(device->SetRenderState(GfxRS::Count, 1), GfxResult::InvalidCall);

    // Vertex samplers are numbered from their own base, apart from the pixel samplers; 16 belongs
    // to neither range and is refused below.
    device->SetSamplerState(kGfxVertexSamplerBase + 1, GfxSS::AddressU, GfxAddress::Clamp);
    device->GetSamplerState(kGfxVertexSamplerBase + 1, GfxSS::AddressU, &v);
    EXPECT_EQ(v, GfxAddress::Clamp);
    EXPECT_EQ(device->SetSamplerState(16, GfxSS::AddressU, 1), GfxResult::InvalidCall);

    float plane[4] = {0, 1, 0, -2}, back[4];
    device->SetClipPlane(2, plane);
    device->GetClipPlane(2, back);
    EXPECT_EQ(std::memcmp(plane, back, sizeof plane), 0);
}

TEST_F(NullDeviceTest, DrawsSendOnlyTheStatesThatChanged)
{
    GfxVertexDecl* decl = MakeDecl();
    device->SetVertexDeclaration(decl);
    Vertex tri[3] = {};
    device->BeginScene();
    // The first draw brings the backend up to date. Clearing the trace and noting the counter
    // after it leaves only later changes to be seen.
    ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, sizeof(Vertex)), GfxResult::Ok);
    backend->trace.clear();
    uint32_t changesBefore = backend->appliedStateChanges;

    device->SetRenderState(GfxRS::CullMode, GfxCull::None);
    device->SetRenderState(GfxRS::ZEnable, 1); // unchanged
    device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, sizeof(Vertex));
    // Set away and back between draws: the comparison is made at the draw, against what the
    // backend last got, so nothing is sent.
    device->SetRenderState(GfxRS::CullMode, GfxCull::CW);
    device->SetRenderState(GfxRS::CullMode, GfxCull::None); // back before the draw
    device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, tri, sizeof(Vertex));
    device->EndScene();

    std::vector<std::string> expected = {
        "States rs22=1",
        "Draw memory triangles prims=1 start=0",
        "Draw memory triangles prims=1 start=0",
        "EndScene",
    };
    EXPECT_EQ(backend->trace, expected);
    EXPECT_EQ(backend->appliedStateChanges - changesBefore, 1u);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
}

TEST_F(NullDeviceTest, DrawsNeedADeclarationAndTheirBuffers)
{
    GfxVertexDecl* decl = MakeDecl();
    GfxBuffer *vb = nullptr, *ib = nullptr;
    device->CreateVertexBuffer(64 * sizeof(Vertex), 0, GfxPool::Managed, &vb);
    device->CreateIndexBuffer(12, 0, GfxFormat::Index16, GfxPool::Managed, &ib);

    // Nothing is bound yet. Each step below adds one missing piece and checks that the draw still
    // fails until its own needs are met.
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 1), GfxResult::InvalidCall);
    device->SetVertexDeclaration(decl);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 1), GfxResult::InvalidCall) << "no stream";
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 1), GfxResult::Ok);
    EXPECT_EQ(device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 0, 2), GfxResult::InvalidCall)
        << "no indices";
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 0, 2), GfxResult::Ok);
    // Start 2 plus two triangles of three indices ends at 8, past the six that twelve bytes hold.
    EXPECT_EQ(device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 2, 2), GfxResult::InvalidCall)
        << "past the index buffer";
    // Buffers keep the kind they were created with: indices cannot feed a stream, nor vertices
    // serve as indices.
    EXPECT_EQ(device->SetStreamSource(0, ib, 0, 2), GfxResult::InvalidCall);
    EXPECT_EQ(device->SetIndices(vb), GfxResult::InvalidCall);

    // A draw from memory leaves stream 0 and the indices unbound.
    Vertex quad[4] = {};
    uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(GfxPrimitive::TriangleList, 0, 4, 2, idx, GfxFormat::Index16, quad,
                                             sizeof(Vertex)),
              GfxResult::Ok);
    EXPECT_EQ(device->State().streams[0].buffer, nullptr);
    EXPECT_EQ(device->State().indices, nullptr);
    // Only the caller's reference is left, as the draw from memory made the device give up both
    // bindings.
    EXPECT_EQ(vb->RefCount(), 1u);
    EXPECT_EQ(ib->RefCount(), 1u);

    device->SetVertexDeclaration(nullptr);
    decl->Release();
    vb->Release();
    ib->Release();
}

TEST_F(NullDeviceTest, StreamFrequencyDrawsInstances)
{
    GfxVertexDecl* decl = MakeDecl();
    GfxBuffer *vb = nullptr, *inst = nullptr, *ib = nullptr;
    device->CreateVertexBuffer(4 * sizeof(Vertex), 0, GfxPool::Managed, &vb);
    device->CreateVertexBuffer(5 * 64, 0, GfxPool::Managed, &inst);
    device->CreateIndexBuffer(12, 0, GfxFormat::Index16, GfxPool::Managed, &ib);
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetStreamSource(1, inst, 0, 64);
    device->SetIndices(ib);
    // Stream 0 carries the instance count, 5, and stream 1 advances by one record per instance.
    device->SetStreamSourceFreq(0, GfxStreamFreq::IndexedData | 5);
    device->SetStreamSourceFreq(1, GfxStreamFreq::InstanceData | 1);
    backend->trace.clear();
    ASSERT_EQ(device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0, 0, 4, 0, 2), GfxResult::Ok);
    EXPECT_TRUE(TraceHas(backend->trace, "DrawIndexed triangles prims=2 start=0 base=0 verts=4 instances=5"));
    // Two triangles times five instances; primitives are counted per instance drawn.
    EXPECT_EQ(device->Counters().primitives, 10u);
    EXPECT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleList, 0, 2), GfxResult::InvalidCall)
        << "instances need indices";

    // Frequencies go back to 1 and the bindings are cleared before the releases, so the device
    // keeps no reference to these objects.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
    vb->Release();
    inst->Release();
    ib->Release();
}

TEST_F(NullDeviceTest, SettingATargetResetsViewportAndScissor)
{
    GfxSurface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 8, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, false, &rt),
              GfxResult::Ok);
    device->SetViewport(GfxViewport{2, 2, 10, 10, 0.0f, 1.0f});
    // Binding target 0 discards the viewport set just above and covers the whole 16x8 target.
    ASSERT_EQ(device->SetRenderTarget(0, rt), GfxResult::Ok);
    GfxViewport vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 16u);
    EXPECT_EQ(vp.height, 8u);
    EXPECT_EQ(device->State().scissor.right, 16);
    EXPECT_EQ(device->SetViewport(GfxViewport{0, 0, 32, 8, 0.0f, 1.0f}), GfxResult::InvalidCall);
    // Equal near and far depth is a valid range and must not be mistaken for an empty one.
    EXPECT_EQ(device->SetViewport(GfxViewport{0, 0, 16, 8, 1.0f, 1.0f}), GfxResult::Ok) << "sky depth range";
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), GfxResult::InvalidCall);

    GfxSurface* bb = nullptr;
    // Since target 0 cannot be null, rebinding the back buffer is how rt gets unbound.
    // GetBackBuffer adds a reference, which is released once the binding is made.
    device->GetBackBuffer(&bb);
    device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
}

TEST_F(NullDeviceTest, ClearNeedsTheDepthBufferItNames)
{
    EXPECT_EQ(device->Clear(0, nullptr, GfxClear::ZBuffer, 0, 1.0f, 0), GfxResult::InvalidCall);
    GfxSurface* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 48, GfxFormat::D16, GfxMultiSample::None, 0, false, &ds),
              GfxResult::Ok);
    device->SetDepthStencilSurface(ds);
    EXPECT_EQ(device->Clear(0, nullptr, GfxClear::ZBuffer, 0, 1.0f, 0), GfxResult::Ok);
    EXPECT_EQ(device->Clear(0, nullptr, GfxClear::Stencil, 0, 1.0f, 0), GfxResult::InvalidCall) << "D16 has no stencil";
    device->SetDepthStencilSurface(nullptr);
    ds->Release();
}

TEST_F(NullDeviceTest, ClearRectanglesReachingPastTheTargetAreClipped)
{
    GfxSurface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, true, &rt), GfxResult::Ok);
    device->SetRenderTarget(0, rt);
    device->Clear(0, nullptr, GfxClear::Target, 0xFF000000, 1.0f, 0);
    // Clipped to 4x4, the first becomes 0,0 to 2,2 and the second 3,3 to 4,4. The third starts at
    // row 10, below the target, so nothing is left of it and the call still answers Ok.
    GfxRect rects[] = {{-100, -100, 2, 2}, {3, 3, 1000, 1000}, {-5, 10, 50, 20}};
    EXPECT_EQ(device->Clear(3, rects, GfxClear::Target, 0xFFFFFFFF, 1.0f, 0), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(rt->LockRect(&lr, nullptr, GfxLock::ReadOnly), GfxResult::Ok);
    auto at = [&](int x, int y) { return static_cast<const uint32_t*>(lr.bits)[y * lr.pitch / 4 + x]; };
    EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(1, 1), 0xFFFFFFFFu);
    // Right and bottom edges are exclusive: 2,2 lies just outside the first rectangle and keeps
    // the first clear's black.
    EXPECT_EQ(at(2, 2), 0xFF000000u);
    EXPECT_EQ(at(3, 3), 0xFFFFFFFFu);
    rt->UnlockRect();
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
}

TEST_F(NullDeviceTest, TargetsClearStretchAndReadBack)
{
    GfxSurface *rt = nullptr, *small = nullptr, *sys = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, false, &rt),
              GfxResult::Ok);
    ASSERT_EQ(device->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, true, &small),
              GfxResult::Ok);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(1, 1, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &sys), GfxResult::Ok);
    device->SetRenderTarget(0, rt);
    GfxRect corner{4, 4, 8, 8};
    device->Clear(0, nullptr, GfxClear::Target, 0xFF102030, 1.0f, 0);
    device->Clear(1, &corner, GfxClear::Target, 0xFFAABBCC, 1.0f, 0);

    // Texel 5,6 lies inside the corner clear. Ignoring the source offset would read 0xFF102030
    // from 0,0 instead, and point filtering keeps the colour exact.
    GfxRect pick{5, 6, 6, 7};
    ASSERT_EQ(device->StretchRect(rt, &pick, small, nullptr, GfxTextureFilter::Point), GfxResult::Ok);
    // The copy needs equal sizes, which is why the 1x1 target is read through a 1x1 surface and
    // the 8x8 one is refused below.
    ASSERT_EQ(device->GetRenderTargetData(small, sys), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, GfxLock::ReadOnly), GfxResult::Ok);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.bits), 0xFFAABBCCu);
    sys->UnlockRect();
    // The lockable 1x1 target reads directly too.
    ASSERT_EQ(small->LockRect(&lr, nullptr, GfxLock::ReadOnly), GfxResult::Ok);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.bits), 0xFFAABBCCu);
    small->UnlockRect();
    EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), GfxResult::InvalidCall) << "not lockable";
    EXPECT_EQ(device->GetRenderTargetData(rt, sys), GfxResult::InvalidCall) << "size differs";

    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
    small->Release();
    sys->Release();
}

TEST_F(NullDeviceTest, UpdateTextureCopiesEveryLevelFromSystemMemory)
{
    GfxTexture *src = nullptr, *dst = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, GfxFormat::L8, GfxPool::SystemMem, &src), GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, GfxFormat::L8, GfxPool::Default, &dst), GfxResult::Ok);
    for (uint32_t level = 0; level < src->GetLevelCount(); ++level) {
        GfxLockedRect lr;
        src->LockRect(level, &lr, nullptr, 0);
        // Each of the four levels, 8x8 to 1x1, gets its own value, 10 to 13, so a level copied to
        // the wrong place shows.
        static_cast<uint8_t*>(lr.bits)[0] = uint8_t(10 + level);
        src->UnlockRect(level);
    }
    ASSERT_EQ(device->UpdateTexture(src, dst), GfxResult::Ok);
    for (uint32_t level = 0; level < dst->GetLevelCount(); ++level)
        EXPECT_EQ(dst->Level(0, level)->CpuBits()[0], 10 + level);
    // The direction is fixed: a default-pool source and a system-memory destination are refused.
    EXPECT_EQ(device->UpdateTexture(dst, src), GfxResult::InvalidCall);
    src->Release();
    dst->Release();
}

TEST_F(NullDeviceTest, StateBlocksCaptureAndApply)
{
    GfxTexture* tex = nullptr;
    device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex);
    device->SetRenderState(GfxRS::AlphaRef, 16);
    device->SetTexture(1, tex);
    GfxStateBlock* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(GfxStateBlockType::All, &block), GfxResult::Ok);
    // One reference each for the caller, the binding in slot 1 and the block.
    EXPECT_EQ(tex->RefCount(), 3u) << "the device and the block hold it";

    device->SetRenderState(GfxRS::AlphaRef, 99);
    device->SetTexture(1, nullptr);
    block->Apply();
    uint32_t v;
    device->GetRenderState(GfxRS::AlphaRef, &v);
    EXPECT_EQ(v, 16u);
    EXPECT_EQ(device->State().textures[1], tex);

    device->SetTexture(1, nullptr);
    // Capture overwrites the saved values with the current ones. Slot 1 is empty now, so the block
    // lets the texture go and the count falls to 1.
    block->Capture();
    EXPECT_EQ(tex->RefCount(), 1u);
    block->Release();
    tex->Release();
}
