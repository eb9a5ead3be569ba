// Whole frames of the engine on OpenGL in an offscreen window (Mesa's software rasteriser in
// tests), checked through the screenshot the frame writes.
#include "EngineGLFixture.h"

#include "KR/terrain/trTerrain.h"

TEST_F(EngineGL, SceneDrawnThroughItsOwnTargetWithWaterViewsReachesTheScreenshotAndSurvivesAReset)
{
    // With these four settings on, the frame must create the main, reflection and refraction
    // targets whose indices are checked after it.
    vars.Set(KR::cv::kr_SceneWidth, -50);
    vars.Set(KR::cv::kr_SceneHeight, -50);
    vars.Set(KR::cv::kr_WaterReflection, 1);
    vars.Set(KR::cv::kr_WaterRefraction, 1);
    engine->m_pTerrain->SetVisibleWaterLevel(30);
    engine->GetDevice()->SetClearColor(kBlue);

    ASSERT_TRUE(Frame());
    EXPECT_GT(engine->m_nMainTarget, 0);
    EXPECT_GE(engine->m_nReflectionTarget, 0);
    EXPECT_GT(engine->m_nRefractionTarget, 0);
    EXPECT_FALSE(KR::g_bResourceFailure);

    // The request only leaves an order; the file is written by the Frame call that follows, so the
    // pixel is read after that.
    ASSERT_TRUE(engine->RequestScreenshot("shots/frame.png", 0, 0));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ShotPixel("shots/frame.png", 10, 10), kBlue);

    // Adding one to the current value guarantees a change whatever the value was, and CheckDevice
    // then acts on it.
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    ASSERT_TRUE(engine->GetDevice()->CheckDevice());
    EXPECT_FALSE(KR::g_bResourceFailure);
    ASSERT_TRUE(engine->RequestScreenshot("shots/after-reset.png", 0, 0));
    // The first frame after the reset fails and the screenshot request has to outlive it, so the
    // file is read only after the second one.
    EXPECT_FALSE(Frame()) << "the frame built before the reset was flushed";
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ShotPixel("shots/after-reset.png", 50, 40), kBlue);
}

TEST_F(EngineGL, AccumulatedShotEndedFromAnotherThreadIsWrittenByTheNextFrame)
{
    CopySampleShaders();
    vars.Set(KR::cv::kr_UseGPUScreenshotAccumulation, 1);
    engine->GetDevice()->SetClearColor(kBlue);
    KR::RenderDevice* device = engine->GetDevice();
    // Joining at once means the movie has begun before the frame below runs.
    std::thread([device] { device->BeginAAMotionBlurMovie(); }).join();
    ASSERT_TRUE(Frame());
    device->BeginUpsampledScreenshot(1);
    // One frame per requested sample; the three samples match the count later given to
    // EndAAMotionBlurScreenshot.
    for (int i = 0; i < 3; ++i) {
        engine->RequestScreenshotSample(0, 0);
        ASSERT_TRUE(Frame());
    }
    std::thread([device] { EXPECT_FALSE(device->EndAAMotionBlurScreenshot("shots/blur.tga", 3)); }).join();
    EXPECT_FALSE(std::filesystem::exists("shots/blur.tga")) << "only the render thread writes the shot";
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ShotPixel("shots/blur.tga", 10, 10), kBlue);
}
