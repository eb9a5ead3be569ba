/*
 * Checks how scene sizes are worked out and how the device manages its table of render targets.
 * Slot 0 wraps the back buffer and is always there; other targets take the lowest free slot.
 * UpdateMainRenderTarget reads the scene variables and changes the slot number passed to it, so
 * the tests hand the same mainSlot back on each call, as a frame loop would. The variables outlast
 * a single test, which is why the fixture sets them back to 0.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/device/krConfigVars.h"

TEST(RenderTargetSize, SceneVariablesGiveTheSizesOfTheExamples)
{
    struct Case {
        // Zero takes the back buffer's size, a positive value is a size in pixels and a negative
        // one a percentage. 33 percent of 1024 is 337.92, which goes up to 344, the next multiple
        // of 8.
        int variable, backBuffer, expected;
    } cases[] = {{0, 1024, 1024}, {-50, 1024, 512}, {-33, 1024, 344}, {-100, 768, 768}, {640, 1024, 640}};
    for (const Case& c : cases)
        EXPECT_EQ(KR::SceneTargetSize(c.variable, c.backBuffer), c.expected) << c.variable << " of " << c.backBuffer;
}

class RenderTargets : public NullRenderDevice {
protected:
    void TearDown() override
    {
        vars.Set(KR::cv::kr_SceneWidth, 0);
        vars.Set(KR::cv::kr_SceneHeight, 0);
        NullRenderDevice::TearDown();
    }
    int Create(int w, int h)
    {
        KR::RenderTargetDesc desc;
        desc.width = w;
        desc.height = h;
        return device->CreateRenderTarget(desc);
    }
};

TEST_F(RenderTargets, SlotsAreReusedLowestFirstAndSlotZeroStays)
{
    ASSERT_NE(device->GetRenderTarget(0), nullptr);
    EXPECT_TRUE(device->GetRenderTarget(0)->wrapsBackBuffer);
    const int a = Create(16, 16), b = Create(16, 16), c = Create(16, 16);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    // With 1 and 2 both free, the next target must get 1.
    device->ReleaseRenderTarget(a);
    device->ReleaseRenderTarget(b);
    EXPECT_EQ(Create(8, 8), 1);
    device->ReleaseRenderTarget(0);
    EXPECT_NE(device->GetRenderTarget(0), nullptr) << "the back buffer is never released";

    device->SetRenderTarget(c);
    EXPECT_EQ(device->GetCurrentRenderTarget(), c);
    device->ReleaseRenderTarget(c);
    EXPECT_EQ(device->GetCurrentRenderTarget(), 0) << "releasing the bound target binds the back buffer";
    EXPECT_EQ(KR::s_pDevice->Targets().colour[0], device->GetRenderTarget(0)->colourSurface);
}

TEST_F(RenderTargets, CreationFailureReturnsMinusOneAndRaisesTheFlag)
{
    const int slots = device->GetRenderTargetCount();
    // Makes the device fail the coming creation. The slot count taken before shows that a failed
    // attempt leaves no entry behind.
    KR::s_pDevice->SetFaultPlan({0, 0, 1});
    EXPECT_EQ(Create(16, 16), -1);
    EXPECT_TRUE(device->IsResourceFailure());
    EXPECT_EQ(device->GetRenderTargetCount(), slots);
}

TEST_F(RenderTargets, MainTargetFollowsTheSceneVariables)
{
    int mainSlot = 0;
    device->UpdateMainRenderTarget(mainSlot);
    EXPECT_EQ(mainSlot, 0) << "no scene size: the scene is drawn into the back buffer";
    EXPECT_NE(device->GetRenderTarget(0)->depthSurface, nullptr) << "which gets its own depth buffer";

    // Half of the null device's 1024 x 768 back buffer, hence 512 x 384 below.
    vars.Set(KR::cv::kr_SceneWidth, -50);
    vars.Set(KR::cv::kr_SceneHeight, -50);
    device->UpdateMainRenderTarget(mainSlot);
    ASSERT_GT(mainSlot, 0);
    KR::RenderTarget* scene = device->GetRenderTarget(mainSlot);
    EXPECT_STREQ(scene->name.c_str(), "main_render_target");
    EXPECT_EQ(scene->width, 512);
    EXPECT_EQ(scene->height, 384);
    EXPECT_EQ(device->GetRenderTarget(0)->depthSurface, nullptr) << "the back buffer's depth goes";

    // The slot number alone tells whether the target was kept.
    const int kept = mainSlot;
    device->UpdateMainRenderTarget(mainSlot);
    EXPECT_EQ(mainSlot, kept) << "an unchanged size keeps the target";

    vars.Set(KR::cv::kr_SceneWidth, 0);
    vars.Set(KR::cv::kr_SceneHeight, 0);
    device->UpdateMainRenderTarget(mainSlot);
    EXPECT_EQ(mainSlot, 0);
    EXPECT_EQ(device->GetRenderTarget(kept), nullptr);
}

// A scene size no device serves is refused as it is set; one that this device cannot make is
// reported once and the scene is drawn into the back buffer, without asking again every frame,
// until the variables ask for another size.
TEST_F(RenderTargets, ASceneTargetTheDeviceCannotMakeIsAskedForOnce)
{
    // A refused value leaves the variable as it was.
    EXPECT_FALSE(vars.TrySet(KR::cv::kr_SceneWidth, 100000));
    EXPECT_EQ(KR::cv::kr_SceneWidth.GetValue(), 0);

    int mainSlot = 0;
    vars.Set(KR::cv::kr_SceneWidth, 16384); // wider than the null device's 8192
    device->UpdateMainRenderTarget(mainSlot);
    EXPECT_EQ(mainSlot, 0);
    EXPECT_TRUE(device->IsResourceFailure());
    EXPECT_NE(device->GetRenderTarget(0)->depthSurface, nullptr) << "the back buffer draws the scene with depth";
    // The flag stays up until cleared, so without this the loop could not show that no further
    // attempt is made.
    device->ClearResourceFailure();
    const int slots = device->GetRenderTargetCount();
    for (int frame = 0; frame < 3; ++frame)
        device->UpdateMainRenderTarget(mainSlot);
    EXPECT_FALSE(device->IsResourceFailure()) << "the refused size is not asked for again";
    EXPECT_EQ(mainSlot, 0);
    EXPECT_EQ(device->GetRenderTargetCount(), slots);

    // 800 differs from the refused width, so the device is asked again; the height is still 0 and
    // follows the back buffer.
    vars.Set(KR::cv::kr_SceneWidth, 800);
    device->UpdateMainRenderTarget(mainSlot);
    ASSERT_GT(mainSlot, 0);
    EXPECT_EQ(device->GetRenderTarget(mainSlot)->width, 800);
    EXPECT_FALSE(device->IsResourceFailure());
}
