#pragma once
// A device on the GL back end, drawing into a 64x64 back buffer of a hidden window (SDL's
// offscreen driver in tests: Mesa's software rasteriser), with helpers to draw and read pixels.
#include "platform/gfx/gfxGLBackend.h"
#include "platform/gfx/gfxSystem.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

class GLDeviceTest : public ::testing::TestWithParam<bool> {
protected:
    static constexpr uint32_t kSize = 64;

    // One window and one context per clip setup serve the whole suite; each test makes its own
    // device on them.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Position (clip space, w = 1) and colour per vertex.
    struct ColourVertex {
        float x, y, z;
        uint32_t colour;
    };
    // Position and texture coordinate per vertex.
    struct TexVertex {
        float x, y, u, v;
    };

    plat::GfxProgram* ColourProgram();
    plat::GfxProgram* TextureProgram();
    plat::GfxVertexDecl* ColourDecl();
    plat::GfxVertexDecl* TexDecl();
    void DrawColourQuad(float x0, float y0, float x1, float y1, float z, uint32_t colour);
    // The renderer's full-screen quad, shifted by the half texel the way it shifts it.
    void DrawScreenQuad(plat::GfxTexture* texture);
    // The back buffer (or another target) read into A8R8G8B8 pixels, row 0 on top.
    std::vector<uint32_t> ReadTarget(plat::GfxSurface* target = nullptr);
    uint32_t Pixel(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) const { return px[y * kSize + x]; }

    static SDL_Window* s_window;
    static std::shared_ptr<plat::GfxGLBackend> s_backends[2];
    std::unique_ptr<plat::GfxSystem> system;
    std::unique_ptr<plat::GfxDevice> device;
    plat::GfxProgram* colourProgram = nullptr;
    plat::GfxProgram* textureProgram = nullptr;
    plat::GfxVertexDecl* colourDecl = nullptr;
    plat::GfxVertexDecl* texDecl = nullptr;
};
