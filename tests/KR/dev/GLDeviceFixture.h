/*
 * Sets up the window, render device and file root for each test and helps it compare pixels of
 * saved screenshots. A skip or failed assertion leaves only this SetUp, so a derived fixture must
 * check for both before it goes on.
 */
#pragma once
// The render device on OpenGL in an offscreen window (Mesa's software rasteriser in tests), with a
// file-system root in the working folder; frames are checked through screenshots read back.
#include "KR/dev/device/krRenderDevice.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgFile.h"
#include "platform/window/winWindow.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class GLDevice : public ::testing::Test {
protected:
    // Colours are 0xAARRGGBB, matching what Pixel returns: blue has alpha FF and only the lowest
    // byte set.
    static constexpr uint32_t kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u;
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override
    {
        KSL::Terminal::SetWindowBackend(plat::CreateSdlWindow());
        if (!RenderWindow::Init("GL test", kWidth, kHeight, 0))
            GTEST_SKIP() << "no window: " << SDL_GetError();
        device = std::make_unique<KR::RenderDevice>();
        ASSERT_TRUE(device->Init(kWidth, kHeight, 0, 0));
        // Pixel checks mean nothing on the null backend, so falling back to it must fail here.
        ASSERT_STRNE(KR::g_pGfxSystem->BackendName(), "null");
        // Pictures from an earlier run must not be mistaken for new ones.
        std::filesystem::remove_all("shots");
        std::filesystem::create_directories("shots");
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
    }
    void TearDown() override
    {
        // The device goes first, while the window it draws to still exists.
        device.reset();
        KSL::FS::Shutdown();
        KSL::Terminal::Done();
    }

    plat::Image ReadBack(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A missing
        // file gives no bytes and is reported by the failed load below.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        plat::Image image;
        std::string error;
        EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &error))
            << path << ": " << error;
        return image;
    }

    static uint32_t Pixel(const plat::Image& image, uint32_t x, uint32_t y)
    {
        // The pitch is in bytes, so the row is added before the cast: with a pitch of 256, pixel
        // (3, 2) lies at 2 * 256 + 3 * 4 = 524. Expects 32-bit pixels and a position inside the
        // image.
        return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x];
    }

    std::unique_ptr<KR::RenderDevice> device;
};
