#pragma once
// The interface renderer started the way the engine starts it: a render device (the null back end,
// or OpenGL in an offscreen window for pixel tests), the texture manager and the shader cache over
// a scratch root that holds the sample game's effects and the files tests write. The test's thread
// is the render thread.
#include "KR/dev/SampleShaders.h"
#include "KR/dev/ScratchRootFS.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/support/KrVars.h"
#include "KR/ui/krUIL.h"
#include "KR/ui/krUILState.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgTGA.h"
#include "platform/sys/sysThread.h"
#include "platform/window/winNullWindow.h"
#include "platform/window/winWindow.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

constexpr const char* kRoot = "scratch/ui/";

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    krtest::WriteScratchFile(kRoot, path, bytes.data(), bytes.size());
}

// A 32-bit TGA of the pixels (ARGB, rows top down).
inline void WriteImage(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> file;
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height, true, &file);
    WriteFile(path, file);
}

inline void WriteImage(const std::string& path, uint32_t width, uint32_t height, uint32_t colour)
{
    WriteImage(path, width, height, std::vector<uint32_t>(size_t(width) * height, colour));
}

} // namespace uitest

class InterfaceTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160, kHeight = 120;

    // Pixel tests draw on OpenGL.
    virtual bool UsesGL() const { return false; }

    void SetUp() override
    {
        KR::g_bResourceFailure = false;
        if (UsesGL()) {
            KSL::Terminal::SetWindowBackend(plat::CreateSdlWindow());
            if (!RenderWindow::Init("interface test", kWidth, kHeight, 0))
                GTEST_SKIP() << "no window: " << SDL_GetError();
        }
        device = std::make_unique<KR::RenderDevice>();
        ASSERT_TRUE(device->Init(kWidth, kHeight, 0, 0));
        ASSERT_NO_FATAL_FAILURE(krtest::MountScratchRoot(uitest::kRoot));
        const char* fixtures = std::getenv("ENGINE_FIXTURES");
        ASSERT_NE(fixtures, nullptr);
        std::filesystem::copy(std::filesystem::path(fixtures) / "../../sample/packs/Boot/shaders",
                              std::string(uitest::kRoot) + "shaders", std::filesystem::copy_options::recursive);
        m_savedRenderThread = KR::g_RenderThreadId;
        KR::g_RenderThreadId = plat::CurrentThreadId();
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        KR::Shader::InitStateCache(KR::s_pDevice);
        cache.reset(KR::ShaderCache::Create());
        KR::g_pBufferDevice = KR::s_pDevice;
        uitest::WriteImage("common/ui/system/white4x4.tga", 4, 4, 0xFFFFFFFFu);
        KR::UIL::Init();
    }
    void TearDown() override
    {
        KR::UIL::Shutdown();
        KR::g_pBufferDevice = nullptr;
        cache.reset();
        KR::Shader::InitStateCache(nullptr);
        KR::TextureManager::Destroy();
        KR::g_RenderThreadId = m_savedRenderThread;
        KSL::FS::Shutdown();
        device.reset();
        if (UsesGL())
            KSL::Terminal::Done();
        KR::g_bResourceFailure = false;
    }

    KR::UIL::State& State() { return KR::UIL::g_State; }

    // One drawn frame: the interface's render step between a cleared scene's begin and end.
    void Frame(uint32_t clear = 0xFF000000u)
    {
        device->SetClearColor(clear);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        KR::UIL::Render();
        device->EndScene();
    }

    // The frame's pixels (ARGB), read back through a screenshot.
    plat::Image Screenshot()
    {
        std::filesystem::create_directories(std::string(uitest::kRoot) + "shots");
        EXPECT_TRUE(device->SaveScreenshot(0, 0, "shots/frame.tga")) << "the back buffer as it is";
        std::vector<uint8_t> bytes;
        const std::string path = std::string(uitest::kRoot) + "shots/frame.tga";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file) {
            std::fseek(file, 0, SEEK_END);
            bytes.resize(size_t(std::ftell(file)));
            std::fseek(file, 0, SEEK_SET);
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
        }
        plat::Image image;
        EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image));
        return image;
    }

    static uint32_t Pixel(const plat::Image& image, int x, int y)
    {
        return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x] | 0xFF000000u;
    }

    std::unique_ptr<KR::RenderDevice> device;
    std::unique_ptr<KR::ShaderCache> cache;
    krtest::ScriptValues vars;

private:
    uint32_t m_savedRenderThread = 0;
};

class InterfaceGLTest : public InterfaceTest {
protected:
    bool UsesGL() const override { return true; }
};
