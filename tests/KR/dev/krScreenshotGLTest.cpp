// Screenshots of real frames: the device on OpenGL in an offscreen window (Mesa's software
// rasteriser in tests), written through the engine's file system and read back.
#include "GLDeviceFixture.h"
#include "SampleShaders.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/screenshots/krScreenshotGpuAccumulation.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "platform/gfx/gfxRenderStates.h"

#include <cstdlib>
#include <thread>

namespace {

class GLScreenshot : public GLDevice {
protected:
    // Both objects belong to the device, so they are released before the base class takes it down.
    // They are null in tests that draw nothing.
    void TearDown() override
    {
        if (program)
            program->Release();
        if (declaration)
            declaration->Release();
        GLDevice::TearDown();
    }

    // A colour quad over the left half of the frame.
    void DrawLeftHalf(uint32_t colour)
    {
        const char vs[] = "out vec4 colour;\nvoid main() { gl_Position = gfx_Position; colour = gfx_Color0; }\n";
        const char fs[] = "in vec4 colour;\nvoid main() { gfx_Color = colour; }\n";
        ASSERT_EQ(KR::s_pDevice->CreateProgram(vs, fs, {}, &program), plat::GfxResult::Ok);
        // The offsets must match Vertex below: three floats take bytes 0 to 11, the colour starts
        // at 12, and the stride is 16.
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
            {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            plat::GfxDeclEnd,
        };
        ASSERT_EQ(KR::s_pDevice->CreateVertexDeclaration(elements, &declaration), plat::GfxResult::Ok);
        // In clip space x runs from -1 to 1, so -1 to 0 is the left half. Four vertices in strip
        // order make the two triangles.
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        } quad[4] = {{-1, 1, 0.5f, colour}, {0, 1, 0.5f, colour}, {-1, -1, 0.5f, colour}, {0, -1, 0.5f, colour}};
        // Without culling the winding of the strip does not matter.
        KR::s_pDevice->SetRenderState(plat::GfxRS::CullMode, plat::GfxCull::None);
        KR::s_pDevice->SetProgram(program);
        KR::s_pDevice->SetVertexDeclaration(declaration);
        // A failed ASSERT leaves this function but not the test that called it, which then goes on
        // to its own checks.
        ASSERT_EQ(KR::s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  plat::GfxResult::Ok);
        // Unbound here, so the device does not go on using objects that TearDown releases.
        KR::s_pDevice->SetProgram(nullptr);
        KR::s_pDevice->SetVertexDeclaration(nullptr);
    }

    // Filled by DrawLeftHalf and released in TearDown. Call DrawLeftHalf once in a test, since
    // these hold one pair of objects.
    plat::GfxProgram* program = nullptr;
    plat::GfxVertexDecl* declaration = nullptr;
};

} // namespace

TEST_F(GLScreenshot, ClearedFrameIsWrittenInEachFormat)
{
    device->SetClearColor(kBlue & 0x00FFFFFFu); // what was presented is opaque whatever the alpha
    device->BeginScene();
    device->Clear(KR::ClearFlags::kColour);
    device->EndScene();
    // The format comes from the extension, whatever its case, and a size of 0 x 0 means the size
    // of the frame. An extension without a writer, as .gif below, fails and leaves no file.
    for (const char* name : {"shots/clear.png", "shots/clear.TGA", "shots/clear.bmp"}) {
        ASSERT_TRUE(device->SaveScreenshot(0, 0, name)) << name;
        plat::Image image = ReadBack(name);
        ASSERT_EQ(image.Width(), uint32_t(kWidth)) << name;
        ASSERT_EQ(image.Height(), uint32_t(kHeight));
        EXPECT_EQ(Pixel(image, 0, 0), kBlue) << name;
        EXPECT_EQ(Pixel(image, kWidth - 1, kHeight - 1), kBlue) << name;
    }
    EXPECT_FALSE(device->SaveScreenshot(0, 0, "shots/clear.gif"));
    EXPECT_FALSE(std::filesystem::exists("shots/clear.gif"));
}

TEST_F(GLScreenshot, DrawnFrameKeepsItsLayoutAndScalesOnRequest)
{
    device->SetClearColor(kBlue);
    device->BeginScene();
    device->Clear(KR::ClearFlags::kColour);
    DrawLeftHalf(kGreen);
    device->EndScene();

    ASSERT_TRUE(device->SaveScreenshot(0, 0, "shots/drawn.png"));
    plat::Image image = ReadBack("shots/drawn.png");
    ASSERT_EQ(image.Width(), uint32_t(kWidth));
    // The samples sit two pixels from the corners and from the middle, so a mirrored picture or a
    // shifted edge would show.
    EXPECT_EQ(Pixel(image, 2, 2), kGreen);
    EXPECT_EQ(Pixel(image, kWidth / 2 - 2, kHeight - 2), kGreen);
    EXPECT_EQ(Pixel(image, kWidth / 2 + 2, 2), kBlue);
    EXPECT_EQ(Pixel(image, kWidth - 2, kHeight - 2), kBlue);

    ASSERT_TRUE(device->SaveScreenshot(32, 24, "shots/small.jpg"));
    plat::Image small = ReadBack("shots/small.jpg");
    EXPECT_EQ(small.Width(), 32u);
    EXPECT_EQ(small.Height(), 24u);
    // JPEG is lossy, so the dominant channel is compared with a threshold and not for equality.
    // Columns 4 and 28 lie well away from the colour edge at 16.
    const uint32_t left = Pixel(small, 4, 12), right = Pixel(small, 28, 12);
    EXPECT_GT((left >> 8) & 0xFF, 200u) << std::hex << left;
    EXPECT_GT(right & 0xFF, 200u) << std::hex << right;
}

TEST_F(GLScreenshot, CardAccumulationAveragesItsSamples)
{
    // The order counts: the effect's files must be in place and the state cache and shader cache
    // must exist before the accumulation can make its objects.
    CopySampleShaders();
    KR::Shader::InitStateCache(KR::s_pDevice);
    std::unique_ptr<KR::ShaderCache> cache(KR::ShaderCache::Create());
    ASSERT_TRUE(KR::cv::kr_UseGPUScreenshotAccumulation);
    device->SetGpuScreenshotAccumulation(std::make_unique<KR::GpuScreenshotAccumulation>());
    // Beginning takes two calls: one from another thread asks for the objects, and the next one on
    // the render thread makes them. Either alone would leave no objects to add samples to.
    std::thread([&] { device->BeginAAMotionBlurMovie(); }).join();
    device->BeginAAMotionBlurMovie();
    device->BeginUpsampledScreenshot(1);

    const uint32_t colours[4] = {0xFF102030u, 0xFF304050u, 0xFF506070u, 0xFF708090u};
    for (int i = 0; i < 4; ++i) {
        device->SetClearColor(colours[i]);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        if (i == 0) {
            // Marks one corner of the first frame alone. The bottom left is checked as well, so an
            // image written upside down would fail.
            const plat::GfxRect topLeft{0, 0, kWidth / 2, kHeight / 2};
            KR::s_pDevice->Clear(1, &topLeft, plat::GfxClear::Target, kGreen, 1.0f, 0);
        }
        device->EndScene();
        // Each sample goes to the same position at factor 1, so the four frames are summed pixel
        // for pixel.
        device->AccumulateScreenshotSample(0, 0);
    }
    ASSERT_TRUE(device->EndAAMotionBlurScreenshot("shots/card.tga", 4));
    EXPECT_FALSE(device->IsUpsampledScreenshotActive());
    // Ending needs the same pair of calls. The objects go while the shader cache and state cache
    // they were made with are still there.
    std::thread([&] { device->EndAAMotionBlurMovie(); }).join();
    device->EndAAMotionBlurMovie();
    cache.reset();
    KR::Shader::InitStateCache(nullptr);

    plat::Image image = ReadBack("shots/card.tga");
    ASSERT_EQ(image.Width(), uint32_t(kWidth));
    ASSERT_EQ(image.Height(), uint32_t(kHeight));
    auto expectNear = [](uint32_t actual, uint32_t expected, const char* where) {
        // Alpha is left out, and one step of rounding is allowed in each of the other channels.
        for (int shift : {0, 8, 16}) {
            const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - e), 1) << where << std::hex << " " << actual << " vs " << expected;
        }
    };
    // The red values 0x10, 0x30, 0x50 and 0x70 sum to 0x100, and a quarter of that is 0x40; green
    // and blue give 0x50 and 0x60 likewise.
    expectNear(Pixel(image, kWidth - 2, kHeight - 2), 0x405060u, "bottom right");
    expectNear(Pixel(image, 2, kHeight - 2), 0x405060u, "bottom left");
    // Here the first sample is green and not 0x102030. Red is (0 + 0x30 + 0x50 + 0x70) / 4 = 0x3C,
    // green (0xFF + 0x40 + 0x60 + 0x80) / 4 = 135.75, which rounds to 0x88, and blue (0 + 0x50 +
    // 0x70 + 0x90) / 4 = 0x54.
    expectNear(Pixel(image, 2, 2), 0x3C8854u, "top left");
}
