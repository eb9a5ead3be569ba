// Accumulated shots on the card, on the null back end: when the objects are made and released,
// and how requests from other threads reach the render thread.
#include "SampleShaders.h"
#include "ShaderFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/screenshots/krScreenshotGpuAccumulation.h"
#include "KR/dev/shaders/krShaderCache.h"

#include <thread>

namespace {

// The test's own thread is the render thread here, and OnOtherThread stands for the rest of the
// game. Live textures are the visible sign of whether the accumulation objects exist.
class GpuShot : public ShaderTest {
protected:
    static constexpr int kW = 8, kH = 6;

    void SetUp() override
    {
        ShaderTest::SetUp();
        device->BeginVideoModeChange();
        ASSERT_TRUE(device->SetVideoMode(false, kW, kH, 32, 0, false));
        device->EndVideoModeChange();
        CopySampleShaders();
        std::filesystem::create_directories("shots");
        cache.reset(KR::ShaderCache::Create());
        device->SetGpuScreenshotAccumulation(std::make_unique<KR::GpuScreenshotAccumulation>());
        vars.Set(KR::cv::kr_UseGPUScreenshotAccumulation, 1);
        // Taken last, so that LiveTextures leaves out what the device and the set-up itself made.
        textures = KR::s_pDevice->LiveCounts().textures;
    }
    void TearDown() override
    {
        // The cache goes before the base class takes down the device it was made on.
        cache.reset();
        ShaderTest::TearDown();
    }
    template <class Call>
    static void OnOtherThread(Call call)
    {
        // Joined at once, so the request is complete before the test goes on and nothing runs in
        // parallel.
        std::thread(call).join();
    }
    uint32_t LiveTextures() const { return KR::s_pDevice->LiveCounts().textures - textures; }
    // What the engine does each frame for accumulated shots.
    void EngineFrame()
    {
        device->BeginAAMotionBlurMovie();
        // A null name brings no request of its own; the call carries out one left by another
        // thread. It stands before the movie's end, which may release the objects holding the sum.
        device->EndAAMotionBlurScreenshot(nullptr, 0);
        device->EndAAMotionBlurMovie();
    }

    std::unique_ptr<KR::ShaderCache> cache;
    uint32_t textures = 0;
};

} // namespace

TEST_F(GpuShot, ObjectsAreMadeAndReleasedOnTheRenderThreadsNextFrame)
{
    device->BeginAAMotionBlurMovie();
    EXPECT_EQ(LiveTextures(), 0u) << "a call on the render thread alone asks for nothing";
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EXPECT_EQ(LiveTextures(), 0u) << "another thread only asks";
    EngineFrame();
    EXPECT_EQ(LiveTextures(), 2u);
    // With no request pending, a whole frame neither makes nor releases anything.
    EngineFrame();
    EXPECT_EQ(LiveTextures(), 2u) << "a second begin makes nothing more";
    // The textures stay until the next frame, since releasing is also left to the render thread.
    OnOtherThread([&] { device->EndAAMotionBlurMovie(); });
    EXPECT_EQ(LiveTextures(), 2u);
    EngineFrame();
    EXPECT_EQ(LiveTextures(), 0u);
}

TEST_F(GpuShot, SamplesCountOnlyOnceTheObjectsExistAndMemoryEndsDoNothing)
{
    device->BeginUpsampledScreenshot(2);
    EXPECT_TRUE(device->IsUpsampledScreenshotActive());
    // The shot is active but nobody asked for the objects, so nothing is drawn. The memory path's
    // End call then fails and leaves the shot active.
    device->AccumulateScreenshotSample(0, 0);
    EXPECT_EQ(KR::s_pDevice->Counters().draws, 0u) << "no objects, no sample";
    EXPECT_FALSE(device->EndUpsampledScreenshot("shots/memory.tga", 1, 1));
    EXPECT_FALSE(std::filesystem::exists("shots/memory.tga"));
    EXPECT_TRUE(device->IsUpsampledScreenshotActive());
}

TEST_F(GpuShot, AnEndRequestFromAnotherThreadIsWrittenOnTheNextFrame)
{
    // A file left by an earlier run would spoil the checks for existence below.
    std::filesystem::remove("shots/gpu.tga");
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EngineFrame();
    device->BeginUpsampledScreenshot(1);
    for (int i = 0; i < 3; ++i)
        device->AccumulateScreenshotSample(0, 0);
    // False means here that nothing has been written yet; the name and the sample count are kept
    // for the render thread.
    OnOtherThread([&] { EXPECT_FALSE(device->EndAAMotionBlurScreenshot("shots/gpu.tga", 3)); });
    EXPECT_FALSE(std::filesystem::exists("shots/gpu.tga"));
    EXPECT_TRUE(device->IsUpsampledScreenshotActive());
    EngineFrame();
    ASSERT_TRUE(std::filesystem::exists("shots/gpu.tga"));
    // An 18-byte TGA header and 8 x 6 pixels of 3 bytes: 18 + 144 = 162.
    EXPECT_EQ(std::filesystem::file_size("shots/gpu.tga"), 18u + kW * kH * 3);
    EXPECT_FALSE(device->IsUpsampledScreenshotActive());

    // The bad name is noted without an error and turned down when the frame handles it, by which
    // time a new shot is active and must survive.
    OnOtherThread([&] { device->EndAAMotionBlurScreenshot("../outside.tga", 3); });
    device->BeginUpsampledScreenshot(1);
    EngineFrame();
    EXPECT_TRUE(device->IsUpsampledScreenshotActive()) << "a refused name keeps the shot";
}

TEST_F(GpuShot, AResetLosesTheObjectsAndTheNextBeginMakesThemAgain)
{
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EngineFrame();
    device->BeginUpsampledScreenshot(1);
    ASSERT_EQ(LiveTextures(), 2u);
    // A reset cannot succeed while default pool objects are alive, so the accumulation has to let
    // go of its textures first. The sum is lost with them, and a new request is needed to get them
    // back.
    ASSERT_TRUE(device->Reset()) << "nothing of the shot is left in the default pool";
    EXPECT_EQ(LiveTextures(), 0u);
    EXPECT_FALSE(device->IsUpsampledScreenshotActive()) << "the shot went with its sum";
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EngineFrame();
    EXPECT_EQ(LiveTextures(), 2u);
}

TEST_F(GpuShot, WithoutItsEffectNoObjectsAreKept)
{
    // The shader files go after SetUp has made the cache, so the effect is missing at the moment
    // the objects are to be made.
    std::filesystem::remove_all("shaders");
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EngineFrame();
    EXPECT_EQ(LiveTextures(), 0u);
    device->BeginUpsampledScreenshot(1);
    device->AccumulateScreenshotSample(0, 0);
    EXPECT_FALSE(device->EndAAMotionBlurScreenshot("shots/none.tga", 1));
}

TEST_F(GpuShot, ADeviceWithoutTheAccumulationMakesNoShotOnTheCard)
{
    // The variable still asks for card accumulation, yet there is none to use. The device does not
    // fall back to memory: the shot never becomes active.
    device->SetGpuScreenshotAccumulation(nullptr);
    OnOtherThread([&] { device->BeginAAMotionBlurMovie(); });
    EngineFrame();
    device->BeginUpsampledScreenshot(1);
    device->AccumulateScreenshotSample(0, 0);
    EXPECT_EQ(LiveTextures(), 0u);
    EXPECT_FALSE(device->IsUpsampledScreenshotActive());
    EXPECT_FALSE(device->EndAAMotionBlurScreenshot("shots/unset.tga", 1));
    EXPECT_FALSE(std::filesystem::exists("shots/unset.tga"));
    EXPECT_TRUE(device->Reset());
}
