/*
 * Takes accumulated screenshots in main memory on the null device and reads the files back from
 * disk. A shot runs from BeginUpsampledScreenshot through pairs of a drawn frame and
 * AccumulateScreenshotSample to one of the End calls, which writes the file and ends the shot. The
 * fixture turns card accumulation off and shrinks the screen to 8 x 6, so every expected pixel can
 * be worked out by hand.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/image/imgFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class UpsampledShot : public NullRenderDevice {
protected:
    static constexpr int kW = 8, kH = 6;

    void SetUp() override
    {
        NullRenderDevice::SetUp();
        vars.Set(KR::cv::kr_UseGPUScreenshotAccumulation, 0);
        device->BeginVideoModeChange();
        ASSERT_TRUE(device->SetVideoMode(false, kW, kH, 32, 0, false));
        device->EndVideoModeChange();
        std::filesystem::create_directories("shots");
        KSL::RCPtr<KSL::IFileSystem> root;
        // A null result means success here.
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
    }
    void TearDown() override
    {
        // The variable outlives the fixture, so card accumulation is turned on again for whatever
        // runs next.
        vars.Set(KR::cv::kr_UseGPUScreenshotAccumulation, 1);
        KSL::FS::Shutdown();
        NullRenderDevice::TearDown();
    }
    void Frame(uint32_t colour)
    {
        device->SetClearColor(colour);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        device->EndScene();
    }
    plat::Image Load(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        plat::Image image;
        EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image)) << path;
        return image;
    }
    static uint32_t Pixel(const plat::Image& image, uint32_t x, uint32_t y)
    {
        // The pitch is in bytes, so the row is found before the cast to 32-bit pixels.
        return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x];
    }
};

} // namespace

TEST_F(UpsampledShot, AFactorBeyondWhatAnImageFileHoldsStartsNoShot)
{
    // On a screen 8 wide, 10000 asks for 80000 columns, beyond the 16-bit size fields of a TGA;
    // 0x7FFFFFFF times 8 would overflow 32 bits as well.
    for (int factor : {10000, 0x7FFFFFFF}) {
        device->BeginUpsampledScreenshot(factor);
        EXPECT_FALSE(device->IsUpsampledScreenshotActive()) << factor;
        device->AccumulateScreenshotSample(0, 0);
        EXPECT_FALSE(device->EndUpsampledScreenshot("shots/huge.tga", 1, 1)) << factor;
    }
    EXPECT_FALSE(std::filesystem::exists("shots/huge.tga"));
}

TEST_F(UpsampledShot, OneSampleEachGivesAnImageFactorTimesTheScreen)
{
    device->BeginUpsampledScreenshot(2);
    ASSERT_TRUE(device->IsUpsampledScreenshotActive());
    const uint32_t colours[4] = {0xFF100000u, 0xFF002000u, 0xFF000030u, 0xFF404040u};
    for (int i = 0; i < 4; ++i) {
        Frame(colours[i]);
        // Sample (sx, sy) fills pixel (2x + sx, 2y + sy) for each screen pixel (x, y). Pixel (3,
        // 3) is thus screen pixel (1, 1) of sample (1, 1), the fourth colour.
        device->AccumulateScreenshotSample(i % 2, i / 2);
    }
    ASSERT_TRUE(device->EndUpsampledScreenshot("shots/big.tga", 1, 0));
    EXPECT_FALSE(device->IsUpsampledScreenshotActive());
    plat::Image image = Load("shots/big.tga");
    ASSERT_EQ(image.Width(), uint32_t(2 * kW));
    ASSERT_EQ(image.Height(), uint32_t(2 * kH));
    EXPECT_EQ(Pixel(image, 0, 0) & 0xFFFFFF, 0x100000u);
    EXPECT_EQ(Pixel(image, 1, 0) & 0xFFFFFF, 0x002000u);
    EXPECT_EQ(Pixel(image, 0, 1) & 0xFFFFFF, 0x000030u);
    EXPECT_EQ(Pixel(image, 3, 3) & 0xFFFFFF, 0x404040u);
}

TEST_F(UpsampledShot, SeveralSamplesAverageBackToTheScreenSize)
{
    device->BeginUpsampledScreenshot(2);
    for (int i = 0; i < 4; ++i) {
        // Two black and two 0x204060 samples average to 0x102030: in red, (0 + 0x20 + 0 + 0x20) /
        // 4 = 0x10.
        Frame(i % 2 ? 0xFF204060u : 0xFF000000u);
        device->AccumulateScreenshotSample(i % 2, i / 2);
    }
    ASSERT_TRUE(device->EndUpsampledScreenshot("shots/averaged.tga", 4, 1));
    plat::Image image = Load("shots/averaged.tga");
    ASSERT_EQ(image.Width(), uint32_t(kW));
    EXPECT_EQ(Pixel(image, kW - 1, kH - 1) & 0xFFFFFF, 0x102030u);
    EXPECT_FALSE(device->EndUpsampledScreenshot("shots/again.tga", 1, 1)) << "the buffer is gone";
    EXPECT_FALSE(std::filesystem::exists("shots/again.tga"));
}

TEST_F(UpsampledShot, MotionBlurAveragesItsSamplesAndRefusedNamesKeepTheShot)
{
    device->BeginUpsampledScreenshot(1);
    Frame(0xFF000010u);
    device->AccumulateScreenshotSample(0, 0);
    Frame(0xFF000030u);
    // The same position again adds to the sum: 0x10 + 0x30 = 0x40, and over 2 samples that is
    // 0x20.
    device->AccumulateScreenshotSample(0, 0);
    // The name leads out of the root and is refused before the sum is touched, so the next call
    // can still write the shot.
    EXPECT_FALSE(device->EndAAMotionBlurScreenshot("../blur.tga", 2));
    EXPECT_TRUE(device->IsUpsampledScreenshotActive()) << "a refused name loses nothing";
    ASSERT_TRUE(device->EndAAMotionBlurScreenshot("shots/blur.tga", 2));
    plat::Image image = Load("shots/blur.tga");
    ASSERT_EQ(image.Width(), uint32_t(kW));
    EXPECT_EQ(Pixel(image, 1, 1) & 0xFFFFFF, 0x000020u);
}
