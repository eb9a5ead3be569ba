// Whole frames of the engine on OpenGL in an offscreen window (Mesa's software rasteriser in
// tests), checked through the screenshot the frame writes.
#include "EngineFixture.h"

#include "KR/dev/SampleShaders.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/krDeviceScript.h"
#include "KR/scene/krEngine.h"
#include "KR/support/KrVars.h"
#include "KGE/map/geTerrain.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgFile.h"
#include "platform/window/winWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

class EngineGL : public ::testing::Test {
protected:
    static constexpr uint32_t kBlue = 0xFF0000FFu;

    void SetUp() override
    {
        KSL::Terminal::SetWindowBackend(plat::CreateSdlWindow());
        if (!krtest::StartEngine(96, 64)) {
            krtest::StopEngine();
            GTEST_SKIP() << "no OpenGL window";
        }
        engine = KR::g_pEngine;
        ASSERT_STRNE(KR::g_pGfxSystem->BackendName(), "null");
        ASSERT_TRUE(engine->PostInit());
        ASSERT_TRUE(engine->LateInit());
        engine->SetTerrain(nullptr, &terrain);
        std::filesystem::remove_all("shots");
        std::filesystem::create_directories("shots");
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
    }
    void TearDown() override
    {
        krtest::StopEngine();
        KSL::FS::Shutdown();
        for (KGE::LuaVar* variable :
             {static_cast<KGE::LuaVar*>(&KR::cv::kr_WaterReflection),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_WaterRefraction), static_cast<KGE::LuaVar*>(&KR::cv::kr_SceneWidth),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_SceneHeight)})
            vars.Set(*variable, 0);
        KR::ApplyRenderSettings();
    }

    bool Frame()
    {
        KR::ApplyRenderSettings();
        std::thread builder([this] { engine->RenderFrame(); });
        builder.join();
        const uint32_t presented = KR::g_PresentCount;
        engine->RenderFrame();
        return KR::g_PresentCount != presented;
    }

    uint32_t ShotPixel(const char* path, uint32_t x, uint32_t y)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        plat::Image image;
        std::string error;
        EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &error)) << error;
        if (image.Width() <= x || image.Height() <= y)
            return 0;
        return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x];
    }

    KR::Engine* engine = nullptr;
    krtest::ScriptValues vars;
    KGE::Terrain terrain;
};

} // namespace

TEST_F(EngineGL, SceneDrawnThroughItsOwnTargetWithWaterViewsReachesTheScreenshotAndSurvivesAReset)
{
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

    ASSERT_TRUE(engine->RequestScreenshot("shots/frame.png", 0, 0));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ShotPixel("shots/frame.png", 10, 10), kBlue);

    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    ASSERT_TRUE(engine->GetDevice()->CheckDevice());
    EXPECT_FALSE(KR::g_bResourceFailure);
    ASSERT_TRUE(engine->RequestScreenshot("shots/after-reset.png", 0, 0));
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
    std::thread([device] { device->BeginAAMotionBlurMovie(); }).join();
    ASSERT_TRUE(Frame());
    device->BeginUpsampledScreenshot(1);
    for (int i = 0; i < 3; ++i) {
        engine->RequestScreenshotSample(0, 0);
        ASSERT_TRUE(Frame());
    }
    std::thread([device] { EXPECT_FALSE(device->EndAAMotionBlurScreenshot("shots/blur.tga", 3)); }).join();
    EXPECT_FALSE(std::filesystem::exists("shots/blur.tga")) << "only the render thread writes the shot";
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ShotPixel("shots/blur.tga", 10, 10), kBlue);
}
