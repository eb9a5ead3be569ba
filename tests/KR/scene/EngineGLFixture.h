/*
 * Runs each test against a started engine at 96 by 64 pixels and turns what it draws into colours
 * a test can compare. Shot requests a screenshot, runs Frame and decodes the file written; Pixel
 * and Near then check single pixels. Frame applies the render settings, builds on a second thread
 * and draws on the test's own, in that order. The engine, the file-system root and the render
 * variables are global, so TearDown stops the first two and zeroes the variables it lists.
 */
#pragma once
// The engine on OpenGL in an offscreen window (Mesa's software rasteriser in tests), with a
// file-system root in the working folder; frames are checked through the screenshots they write.
#include "EngineFixture.h"

#include "KR/dev/SampleShaders.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/support/KrVars.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgFile.h"
#include "platform/window/winWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

class EngineGL : public ::testing::Test {
protected:
    static constexpr uint32_t kBlue = 0xFF0000FFu;

    // A red point light at (x, y, z) metres reaching 12 metres, in the renderer's light list.
    static void AddRedLight(float x, float y, float z)
    {
        KR::PointLight light;
        light.state = 0;
        light.radius = 12;
        // The reciprocal of the radius, 1/12 for 12 metres, so the two change together.
        light.intensity = 1.0f / 12.0f;
        light.position[0] = x;
        light.position[1] = y;
        light.position[2] = z;
        light.colourA[0] = light.current[0] = 1;
        KR::g_ObjectLights.push_back(light);
    }

    void SetUp() override
    {
        KSL::Terminal::SetWindowBackend(plat::CreateSdlWindow());
        if (!krtest::StartEngine(96, 64)) {
            // A failed start still leaves an engine in g_pEngine, so it goes before the skip; the
            // member engine stays null, which derived fixtures test.
            krtest::StopEngine();
            GTEST_SKIP() << "no OpenGL window";
        }
        engine = KR::g_pEngine;
        ASSERT_STRNE(KR::g_pGfxSystem->BackendName(), "null");
        ASSERT_TRUE(engine->PostInit());
        ASSERT_TRUE(engine->LateInit());
        engine->SetTerrain(nullptr, &terrain);
        // Emptied so that a screenshot left by an earlier test cannot be read as this one's.
        std::filesystem::remove_all("shots");
        std::filesystem::create_directories("shots");
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
    }
    // Also runs after a skip or a fatal failure in SetUp, where StopEngine returns at once if no
    // engine is left.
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
        // Counted after the build has been joined, so only a present made by the draw below makes
        // the result true.
        const uint32_t presented = KR::g_PresentCount;
        engine->RenderFrame();
        return KR::g_PresentCount != presented;
    }

    // A screenshot of the next frame, read back.
    plat::Image Shot(const char* name)
    {
        const std::string path = std::string("shots/") + name;
        // Requested before the frame that is to write it. The checks are EXPECTs because ASSERTs
        // need a function returning void.
        EXPECT_TRUE(engine->RequestScreenshot(path.c_str(), 0, 0));
        EXPECT_TRUE(Frame());
        return ReadImage(path.c_str());
    }

    static plat::Image ReadImage(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        plat::Image image;
        std::string error;
        EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &error)) << error;
        return image;
    }

    // Gives 0 outside the image. Rows are found by the pitch in bytes: with a pitch of 384, pixel
    // (5, 2) lies at byte 768 + 20.
    static uint32_t Pixel(const plat::Image& image, uint32_t x, uint32_t y)
    {
        if (image.Width() <= x || image.Height() <= y)
            return 0;
        return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x];
    }

    uint32_t ShotPixel(const char* path, uint32_t x, uint32_t y) { return Pixel(ReadImage(path), x, y); }

    // Colours compared channel by channel within the rasteriser's rounding.
    static ::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 2)
    {
        // With tolerance 2, 0xFF0002FF passes for kBlue and 0xFF0003FF does not.
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
            if (std::abs(a - e) > tolerance) {
                char text[64];
                std::snprintf(text, sizeof text, "0x%08x is not 0x%08x", actual, expected);
                return ::testing::AssertionFailure() << text;
            }
        }
        return ::testing::AssertionSuccess();
    }

    KR::Engine* engine = nullptr;
    krtest::ScriptValues vars;
    // The engine is given this object's address; as a member it outlives the engine, which
    // TearDown deletes.
    KGE::Terrain terrain;
};
