// The sky's prefetch and switch on the render thread, its blends over game time, and the sprites'
// places, colours and geometry on the band.
#include "KR/dev/TextureFixture.h"

#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/scene/sky/krSky.h"
#include "KR/scene/sky/krSkySprites.h"
#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Writes skies as small DDS files and runs the frames that load them. The sky and the texture
// manager both need their Update each frame: a prefetch ends only when its files have been read in
// the background and taken over here.
class SkyTest : public TextureTest {
protected:
    // Main and top files of a sky, each one level of 16 x 16 texels filled with `fill`.
    void WriteSky(const std::string& name, uint8_t fill)
    {
        // The width decides between the full and the low file names, so the files are named for
        // the null device's own limit.
        const uint32_t width = KR::s_pDevice->GetDeviceCaps().maxTextureWidth;
        Write(KR::SkyMainFile(name, width), textest::DDSFile(plat::GfxFormat::DXT1, 16, 1, fill));
        Write(KR::SkyTopFile(name, width), textest::DDSFile(plat::GfxFormat::DXT1, 16, 1, fill));
    }
    // Frames until the prefetch is over (reads run in the background).
    void RunFrames(KR::SkyCylinder& sky)
    {
        // The count bounds the wait to 2000 frames. Nothing is asserted here, so the tests check
        // the outcome themselves.
        for (int frame = 0; frame < 2000 && !sky.IsPrefetchDone(); ++frame) {
            sky.Update();
            Manager().Update();
            plat::SleepMs(1);
        }
    }
};

} // namespace

// A limit of 4096 reads the full files and 2048 the low ones; in a low top's name, .low comes
// before .top.
TEST(SkyFiles, SmallTextureDevicesReadTheLowFiles)
{
    EXPECT_EQ(KR::SkyMainFile("sky/dawn", 4096), "sky/dawn.dds");
    EXPECT_EQ(KR::SkyTopFile("sky/dawn", 4096), "sky/dawn.top.dds");
    EXPECT_EQ(KR::SkyMainFile("sky/dawn", 2048), "sky/dawn.low.dds");
    EXPECT_EQ(KR::SkyTopFile("sky/dawn", 2048), "sky/dawn.low.top.dds");
}

// Follows one sky object through two skies: a prefetch makes a sky ready, SetSky uses it up, and
// the name changes only with a successful SetSky.
TEST_F(SkyTest, APrefetchedSkyIsSwitchedToOnceAndBlendsInOverItsDuration)
{
    WriteSky("sky/dawn", 1);
    WriteSky("sky/dusk", 2);
    KR::SkyCylinder sky;
    EXPECT_FALSE(sky.SetSky("sky/dawn", 0, 255, true)) << "nothing prefetched";
    EXPECT_EQ(sky.GetName(), "");

    sky.PrefetchStart("sky/dawn");
    EXPECT_FALSE(sky.IsPrefetchDone());
    // No frame has run since the start, so the name stays empty until the files are in.
    EXPECT_EQ(sky.GetPrefetchedName(), "");
    RunFrames(sky);
    ASSERT_TRUE(sky.IsPrefetchDone());
    EXPECT_EQ(sky.GetPrefetchedName(), "sky/dawn");
    // Names are compared without regard to case, so this request starts no new load.
    sky.PrefetchStart("SKY/DAWN");
    EXPECT_TRUE(sky.IsPrefetchDone()) << "the sky already prefetched";

    EXPECT_TRUE(sky.SetSky("sky/dawn", 0, 255, true));
    EXPECT_EQ(sky.GetName(), "sky/dawn");
    // A duration of 0 leaves nothing to blend: alpha is 0 although 255 was passed.
    EXPECT_EQ(sky.GetAlpha(100), 0) << "switched at once";
    EXPECT_FALSE(sky.SetSky("sky/dawn", 0, 255, true)) << "the prefetch was used up";

    sky.PrefetchStart("sky/dusk");
    RunFrames(sky);
    EXPECT_EQ(sky.GetPrefetchedName(), "sky/dusk");
    EXPECT_TRUE(sky.SetSky("sky/dusk", 2000, 128, true));
    EXPECT_EQ(sky.GetName(), "sky/dusk");
    // 1000 of 2000 gives 128 * 1000 / 2000 = 64.
    EXPECT_EQ(sky.GetAlpha(1000), 64) << "half way to 128";
    // Dropping the blend leaves dusk as the current sky and brings alpha to 0 at the same time
    // that gave 64.
    sky.ResetTransition();
    EXPECT_EQ(sky.GetAlpha(1000), 0);
}

// A sky without files does not count as done after 20 frames, and SetSky keeps refusing it.
TEST_F(SkyTest, AMissingSkyStaysRequested)
{
    KR::SkyCylinder sky;
    sky.PrefetchStart("sky/none");
    for (int frame = 0; frame < 20; ++frame) {
        sky.Update();
        Manager().Update();
    }
    EXPECT_FALSE(sky.IsPrefetchDone());
    EXPECT_FALSE(sky.SetSky("sky/none", 0, 255, true));
}

TEST(SkySprites, BoxesAndColoursMoveBetweenTheirTimes)
{
    KR::SkySprite sprite;
    sprite.startBox = KSL::Box(KSL::Point(0, 0), KSL::Point(100, 50));
    sprite.endBox = KSL::Box(KSL::Point(1000, 100), KSL::Point(1100, 150));
    sprite.startColour = 0xFF000000;
    sprite.endColour = 0x00FF0000;
    sprite.startTime = 1000;
    sprite.endTime = 2000;
    struct Case {
        int now;
        int minX;
        float fraction;
    };
    // Times outside 1000 to 2000 are clamped: 0 gives the start box and 9000 the end box. At 1500
    // the fraction is 500 / 1000, so the left edge is half of 1000.
    for (const Case& c : {Case{0, 0, 0}, Case{1500, 500, 0.5f}, Case{9000, 1000, 1}}) {
        // Starts outside 0 to 1, so a fraction that was not written cannot pass.
        float fraction = -1;
        const KSL::Box box = KR::SkySpriteBoxAt(sprite, c.now, fraction);
        EXPECT_EQ(box.min.x, c.minX) << c.now;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.now;
    }
    float colour[4];
    // Colours are packed with alpha in the top byte and come out as floats with red at 0 and alpha
    // at 3. Half way, red has risen from 0 and alpha fallen from 1, both to 0.5.
    KR::SkySpriteColourAt(sprite, 0.5f, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.5f) << "red rises";
    EXPECT_FLOAT_EQ(colour[3], 0.5f) << "alpha falls";

    sprite.endTime = sprite.startTime; // no time to move in: the sprite has arrived
    float fraction = 0;
    // Equal times would divide by zero; the fraction is 1 even at 500, before the start time.
    KR::SkySpriteBoxAt(sprite, 500, fraction);
    EXPECT_EQ(fraction, 1.0f);
}

// 4096 units go once around, so a quarter turn is 1024 and one quad spans at most 102.4. The
// function returns triangles: 40 quads are 80 triangles and 240 vertices.
TEST(SkySprites, GeometryTakesAQuadPerTenthOfAQuarterTurn)
{
    std::vector<KR::SkyVertex> vertices;
    EXPECT_EQ(KR::BuildSkySpriteGeometry(KSL::Box(KSL::Point(0, 0), KSL::Point(4096, 512)), vertices), 80);
    ASSERT_EQ(vertices.size(), 240u) << "40 quads around the whole cylinder";
    // The band stands at radius 20 and starts on the x axis. The first two vertices are the lower
    // and upper end of one edge, with heights from the tangents of the two angles.
    EXPECT_NEAR(vertices[0].x, 20.0f, 1e-4f);
    EXPECT_NEAR(vertices[0].z, 20 * std::tan(KR::kSkyLowAngle), 1e-4f);
    EXPECT_NEAR(vertices[1].z, 20 * std::tan(KR::kSkyHighAngle), 1e-4f);
    // A box without width gives no triangles and also empties the vector, which still held the 240
    // vertices of the call before.
    EXPECT_EQ(KR::BuildSkySpriteGeometry(KSL::Box(KSL::Point(7, 0), KSL::Point(7, 512)), vertices), 0);
    EXPECT_TRUE(vertices.empty());
    // 103 / 102.4 is just over 1, so the count rounds up to 2 quads, 4 triangles.
    EXPECT_EQ(KR::BuildSkySpriteGeometry(KSL::Box(KSL::Point(0, 0), KSL::Point(103, 512)), vertices), 4)
        << "103 units need a second quad";
    // A script's box wider than the whole sky covers it once.
    EXPECT_EQ(KR::BuildSkySpriteGeometry(KSL::Box(KSL::Point(-2000000000, 0), KSL::Point(2000000000, 512)), vertices),
              80);
}

TEST_F(SkyTest, TheSpriteBufferLetsTheDeviceReset)
{
    // The sample's own effect is used, found relative to the ENGINE_FIXTURES folder, which has to
    // be set in the environment.
    std::ifstream source(std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/packs/Boot/shaders/KR/Skybox.fx",
                         std::ios::binary);
    const std::string effect((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    // A file that did not open reads as an empty string. The test stops here, before it has set
    // any global that would need undoing.
    ASSERT_FALSE(effect.empty());
    WriteText("shaders/KR/Skybox.fx", effect);
    WriteSky("sky/dawn", 1);
    KR::Shader::InitStateCache(KR::s_pDevice);
    KR::ShaderParams context;
    KR::Shader::SetParameterContext(&context);
    std::unique_ptr<KR::ShaderCache> cache(KR::ShaderCache::Create());
    KR::InitSky();
    KR::SkyCylinder sky;
    sky.PrefetchStart("sky/dawn");
    RunFrames(sky);
    ASSERT_TRUE(sky.SetSky("sky/dawn", 0, 255, true));
    // Start and end box are the same, so the sprite stays in place around the whole sky. Its
    // texture is the sky's main file, which is already written.
    KR::AddSkySprite("sky/dawn.dds", KSL::Box(KSL::Point(0, 0), KSL::Point(4096, 512)),
                     KSL::Box(KSL::Point(0, 0), KSL::Point(4096, 512)), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0);

    sky.Render(&context); // the sprites' vertices go to a buffer in the default pool
    EXPECT_TRUE(device->Reset()) << "the sprite buffer is let go when the device is lost";
    // Drawing again after the reset has to make the buffer anew, and the second reset shows that
    // this one is let go too.
    sky.Render(&context);
    EXPECT_TRUE(device->Reset());

    KR::EraseSkySprites();
    KR::ReleaseSky();
    cache.reset();
    KR::Shader::SetParameterContext(nullptr);
    KR::Shader::InitStateCache(nullptr);
}
