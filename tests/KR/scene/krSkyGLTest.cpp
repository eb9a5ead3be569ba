// The sample's sky effect drawing the sky on OpenGL at two times of day: a day sky prefetched and
// switched to, then a night sky; looking level at the horizon the band shows the main texture and
// the top of the frame the top cap's.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"

#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/sky/krSky.h"
#include "platform/sys/sysThread.h"

namespace {

// A 16 x 16 DXT1 file of one RGB565 colour.
void WriteSolidDDS(const std::string& path, uint16_t colour)
{
    // The magic and the header take 4 + 124 bytes; fields not written below stay zero.
    std::vector<uint8_t> file(128, 0);
    // Stores a 32-bit value lowest byte first, the order a DDS file uses, whatever the order of
    // the machine.
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::copy_n("DDS ", 4, file.begin());
    put(4, 124);
    // The flags name the fields filled in: caps, height, width, pixel format and linear size. That
    // size is 16 blocks of 8 bytes, 128 in all.
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put(12, 16);
    put(16, 16);
    put(20, 16 * 8);
    put(28, 1);
    put(76, 32);
    put(80, 0x4);
    put(84, uint32_t(plat::GfxFormat::DXT1));
    // 16 x 16 texels make 4 x 4 blocks. Each holds the colour, low byte first, a second colour of
    // 0 and index bits of 0, which pick the first colour for all its texels.
    for (int block = 0; block < 16; ++block)
        file.insert(file.end(), {uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0, 0, 0});
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Sets up the engine globals the sky draws with, around a parameter context and a shader cache of
// its own. A filled cache also tells TearDown that those globals were set.
class GLSky : public GLDevice {
protected:
    void SetUp() override
    {
        GLDevice::SetUp();
        // The base may skip or fail without a usable device. Returning here leaves the cache
        // empty, so TearDown leaves the globals alone.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        KR::g_pBufferDevice = KR::s_pDevice;
        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::Shader::SetParameterContext(&context);
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        cache.reset(KR::ShaderCache::Create());
        // Looking along +y with z up, 90 degrees across and up, near 1, far 100.
        const float a = 100.0f / 99.0f;
        // The view swaps y and z: a point (0, 10, 3) lands at height 3 and depth 10. The
        // projection then gives depth (a * z - a) / z, which is 0 at z = 1 and 1 at z = 100.
        context.SetMatrix(KR::ShaderMatrix::View, {{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}});
        context.SetMatrix(KR::ShaderMatrix::Projection, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, a, 1, 0, 0, -a, 0}});
        KR::InitSky();
    }
    void TearDown() override
    {
        // Undone in reverse: the sky and the shaders go while the texture manager and the device
        // pointers they were made with still stand.
        if (cache) {
            KR::ReleaseSky();
            cache.reset();
            KR::TextureManager::Destroy();
            KR::Shader::SetParameterContext(nullptr);
            KR::Shader::InitStateCache(nullptr);
            KR::g_pBufferDevice = nullptr;
        }
        GLDevice::TearDown();
    }

    // Runs frames until the background reads are done, at most 2000 with a millisecond's sleep in
    // each, so a sky that never arrives fails on its name instead of hanging.
    void Prefetch(KR::SkyCylinder& sky, const char* name)
    {
        sky.PrefetchStart(name);
        for (int frame = 0; frame < 2000 && !sky.IsPrefetchDone(); ++frame) {
            sky.Update();
            KR::g_pTextureManager->Update();
            plat::SleepMs(1);
        }
        ASSERT_EQ(sky.GetPrefetchedName(), name);
    }
    plat::Image Draw(KR::SkyCylinder& sky, const char* shot)
    {
        // The grey matches no expected colour, so a part of the frame the sky leaves open shows up
        // as a failure.
        device->SetClearColor(0xFF808080u);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        sky.Render(&context);
        device->EndScene();
        EXPECT_TRUE(device->SaveScreenshot(0, 0, shot));
        return ReadBack(shot);
    }

    KR::ShaderParams context;
    std::unique_ptr<KR::ShaderCache> cache;
};

} // namespace

TEST_F(GLSky, DayAndNightSkiesShowTheirBandAndTopCap)
{
    // The file names depend on the device's largest texture width, so the files are written under
    // the names made from the width of this device.
    const uint32_t width = KR::s_pDevice->GetDeviceCaps().maxTextureWidth;
    WriteSolidDDS(KR::SkyMainFile("sky/day", width), 0x001F);   // blue band
    WriteSolidDDS(KR::SkyTopFile("sky/day", width), 0xFFFF);    // white top
    WriteSolidDDS(KR::SkyMainFile("sky/night", width), 0xF800); // red band
    WriteSolidDDS(KR::SkyTopFile("sky/night", width), 0x07E0);  // green top
    KR::SkyCylinder sky;
    struct Time {
        const char* sky;
        const char* shot;
        uint32_t band, top;
    };
    // Pure RGB565 channels expand to full 8-bit ones, so the pixels can be compared exactly. The
    // night sky is drawn by the same object and so has to replace the day's.
    for (const Time& t :
         {Time{"sky/day", "shots/day.png", kBlue, 0xFFFFFFFFu}, Time{"sky/night", "shots/night.png", kRed, kGreen}}) {
        ASSERT_NO_FATAL_FAILURE(Prefetch(sky, t.sky));
        // With a duration of 0 there is no blend, and a single frame shows the new sky alone.
        ASSERT_TRUE(sky.SetSky(t.sky, 0, 255, true));
        const plat::Image shot = Draw(sky, t.shot);
        EXPECT_EQ(Pixel(shot, kWidth / 2, kHeight / 2), t.band) << t.shot << ": the horizon";
        EXPECT_EQ(Pixel(shot, kWidth / 2, 1), t.top) << t.shot << ": 45 degrees up, above the band";
        EXPECT_EQ(Pixel(shot, 1, kHeight / 2), t.band) << t.shot << ": 45 degrees to the left";
    }
}
