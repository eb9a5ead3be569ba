// The animated water's frames: which file each is, and which one a time shows.
#include "KR/dev/TextureFixture.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <gtest/gtest.h>

namespace {

// Writes a handful of small DXT1 files, points the water variables at them and asks the renderer
// which one a given time shows. A frame is recognised by comparing its texture pointer with the
// one the manager returns for each file name. The frames and the variables are static state shared
// between tests, so each test's teardown releases the frames and puts the variables back.
class WaterAnimation : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Files 0 to 3 serve the four-frame loop; 0, 17 and 34 are the ones shifted mode picks.
        for (int number : {0, 1, 2, 3, 17, 34})
            Write(FileOf(number), textest::DDSFile(plat::GfxFormat::DXT1, 16, 1, uint8_t(number + 1)));
        KR::cv::kr_WaterFilename.Assign("waves/w_");
    }
    void TearDown() override
    {
        // Released before the base teardown, since the static frames would otherwise outlive the
        // fixture that supplied their textures.
        KR::TerrainRenderer::ReleaseWaterAnimation();
        KR::cv::kr_WaterFilename.Assign("Textures/Water/Waves/water_00");
        KR::cv::kr_WaterAnimType.SetValue(0);
        KR::cv::kr_WaterAnimFrames.SetValue(65);
        KR::cv::kr_WaterAnimDuration.SetValue(1300);
        TextureTest::TearDown();
    }
    static std::string FileOf(int number)
    {
        return "waves/w_" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".dds";
    }
    // The number of the file whose frame a time shows; -1 for none.
    int Shown(int32_t time)
    {
        plat::GfxTexture* texture = KR::TerrainRenderer::GetAnimatedWaterTexture(time);
        for (int number : {0, 1, 2, 3, 17, 34})
            if (texture && texture == Manager().GetTexture(
                                          Manager().GetTextureId(KR::TextureLoadMode::Static, FileOf(number).c_str())))
                return number;
        return -1;
    }
};

TEST_F(WaterAnimation, ALoopOfFramesPlaysOverTheDuration)
{
    KR::cv::kr_WaterAnimFrames.SetValue(4);
    KR::cv::kr_WaterAnimDuration.SetValue(1000);
    KR::TerrainRenderer::LoadWaterAnimation();
    const struct {
        int32_t time;
        // Four frames over 1000 ms last 250 ms each, and time wraps: 2750 leaves 750, which is
        // frame 3.
        int file;
    } cases[] = {{0, 0}, {249, 0}, {250, 1}, {999, 3}, {1000, 0}, {2750, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.time), c.file) << c.time;
    KR::cv::kr_WaterAnimDuration.SetValue(0);
    EXPECT_EQ(Shown(5), 0) << "a duration of 0 is taken as 1 ms";
}

TEST_F(WaterAnimation, ShiftedModeStepsThroughThreeFramesOncePerDuration)
{
    KR::cv::kr_WaterAnimType.SetValue(1);
    // Loaded again as the variables changed.
    EXPECT_EQ(Shown(0), 0);
    EXPECT_EQ(Shown(1299), 0);
    EXPECT_EQ(Shown(1300), 17);
    EXPECT_EQ(Shown(2600), 34);
    EXPECT_EQ(Shown(3900), 0);
    // Slot i holds the frame shown after i whole durations, so index 3 is past the end and gives
    // null.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(KR::TerrainRenderer::GetWaterAnimationFrame(i),
                  KR::TerrainRenderer::GetAnimatedWaterTexture(int32_t(i) * 1300));
    EXPECT_EQ(KR::TerrainRenderer::GetWaterAnimationFrame(3), nullptr);
}

} // namespace
