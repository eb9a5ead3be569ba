/*
 * Drives the device through loss, refused resets and recovery, and through creation calls that
 * fail on demand. A GfxFaultPlan is set first and scripts what later calls answer;
 * InjectDeviceLoss then puts the device in the lost state, and a successful Reset is what brings
 * it back. Reset succeeds only once the caller has let go of its default-pool objects, state
 * blocks and back buffer references, so one test is a sequence in which each release removes one
 * obstacle.
 */
#include "NullDeviceFixture.h"

using namespace plat;

TEST_F(NullDeviceTest, InjectedLossReportsLostThenNotReset)
{
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::Ok);
    GfxFaultPlan plan;
    // Two checks answer DeviceLost and the third answers DeviceNotReset.
    plan.lostChecks = 2;
    device->SetFaultPlan(plan);
    device->InjectDeviceLoss();
    EXPECT_TRUE(device->IsLost());
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceNotReset);
    // DeviceNotReset means only that a Reset may now be tried; presenting still fails until one
    // succeeds.
    EXPECT_EQ(device->Present(), GfxResult::DeviceLost);
    // Drawing while lost is quietly dropped.
    EXPECT_EQ(device->Clear(0, nullptr, GfxClear::Target, 0, 1.0f, 0), GfxResult::Ok);
    EXPECT_EQ(device->Counters().clears, 0u);

    ASSERT_EQ(device->Reset(device->PresentParams()), GfxResult::Ok);
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::Ok);
    EXPECT_EQ(device->Present(), GfxResult::Ok);
}

TEST_F(NullDeviceTest, ResetRefusesWhileDefaultPoolObjectsLive)
{
    GfxSurface* rt = nullptr;
    GfxTexture *managed = nullptr, *dynamic = nullptr;
    GfxStateBlock* block = nullptr;
    device->CreateRenderTarget(16, 16, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, false, &rt);
    device->CreateTexture(16, 16, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &managed);
    device->CreateTexture(16, 16, 1, GfxUsage::Dynamic, GfxFormat::A8R8G8B8, GfxPool::Default, &dynamic);
    device->CreateStateBlock(GfxStateBlockType::All, &block);
    device->SetRenderTarget(0, rt);
    device->SetTexture(0, managed);
    device->InjectDeviceLoss();

    EXPECT_EQ(device->Reset(device->PresentParams()), GfxResult::InvalidCall);
    // This drops only the caller's reference while the target stays bound to slot 0. The device's
    // own bindings do not block the final Reset, which succeeds although nothing here unbinds
    // them.
    rt->Release();
    EXPECT_EQ(device->Reset(device->PresentParams()), GfxResult::InvalidCall) << "dynamic texture";
    dynamic->Release();
    EXPECT_EQ(device->Reset(device->PresentParams()), GfxResult::InvalidCall) << "state block";
    block->Release();

    // A caller's reference to the back buffer counts too.
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    EXPECT_EQ(device->Reset(device->PresentParams()), GfxResult::InvalidCall);
    bb->Release();

    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceNotReset);
    ASSERT_EQ(device->Reset(device->PresentParams()), GfxResult::Ok);
    // Managed objects survive; every binding and state is back at its default.
    EXPECT_EQ(managed->RefCount(), 1u);
    EXPECT_EQ(device->State().textures[0], nullptr);
    managed->Release();
}

// A back buffer larger than the device can make is refused and the device stays as it was.
TEST_F(NullDeviceTest, ResetRefusesABackBufferBeyondTheLargestTexture)
{
    const GfxPresentParams kept = device->PresentParams();
    const uint32_t largest = device->GetDeviceCaps().maxTextureWidth;
    // One side at a time is pushed one past the limit, then both at a size whose texel count
    // overflows 32 bits.
    for (const auto& [width, height] : {std::pair{largest + 1, 16u}, {16u, largest + 1}, {2147483647u, 2147483647u}}) {
        GfxPresentParams pp = kept;
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        EXPECT_EQ(device->Reset(pp), GfxResult::InvalidCall) << width << " x " << height;
        EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::Ok);
        EXPECT_EQ(device->PresentParams().backBufferWidth, kept.backBufferWidth);
    }
}

TEST_F(NullDeviceTest, ResetAppliesNewSizeAndFailsOnRequest)
{
    GfxFaultPlan plan;
    // The first Reset fails and leaves a device that was not lost before needing a reset; the
    // second, with the same parameters, goes through.
    plan.failingResets = 1;
    device->SetFaultPlan(plan);
    GfxPresentParams pp = device->PresentParams();
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 16;
    EXPECT_EQ(device->Reset(pp), GfxResult::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), GfxResult::DeviceNotReset);
    ASSERT_EQ(device->Reset(pp), GfxResult::Ok);
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    EXPECT_EQ(bb->GetDesc().width, 32u);
    EXPECT_EQ(device->State().viewport.height, 16u);
    bb->Release();
}

TEST_F(NullDeviceTest, CreationFailsOnTheRequestedCall)
{
    GfxFaultPlan plan;
    // The count starts at 1 and covers one call: the second creation fails, the third works again.
    plan.failCreateAt = 2;
    device->SetFaultPlan(plan);
    GfxBuffer *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, GfxPool::Managed, &a), GfxResult::Ok);
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, GfxPool::Managed, &b), GfxResult::OutOfVideoMemory);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, GfxPool::Managed, &c), GfxResult::Ok);
    a->Release();
    c->Release();
}
