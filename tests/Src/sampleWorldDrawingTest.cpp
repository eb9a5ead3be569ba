// The world's drawing in the booted sample, played by probe scripts the way a scripter would: states
// a script leaves behind and settings at the ends of their range must leave a game that draws on and
// quits cleanly.
#include "ProgramRun.h"
#include "ScreenshotCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the sample with the probe in a fresh folder of its own; a game that does not end within the
// limit is killed and counted as hung. Returns the run's log; its files are in `data`.
std::string RunProbe(const char* folderName, const char* probe, fs::path* data = nullptr)
{
    const fs::path folder = testsupport::FreshFolder(folderName);
    const fs::path game = folder / "game";
    const fs::path probes = fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes";
    testsupport::CopySampleGame(game);
    fs::copy_file(probes / probe, game / "probe.lua");
    fs::copy_file(probes / "stages.lua", game / "stages.lua");
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    const pid_t pid = testsupport::StartProgram(game / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    if (pid <= 0) {
        ADD_FAILURE() << probe << ": the game did not start";
        return {};
    }
    EXPECT_EQ(testsupport::WaitForProgram(pid), 0) << probe << ": the game ended by itself, with success";
    if (data)
        *data = folder / "data" / "VeltranaOnline";
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    return log;
}

TEST(SampleWorldDrawing, ARoadLockAScriptNeverLetsGoStopsNeitherTheFramesNorTheQuit)
{
    const std::string log = RunProbe("sample-roadlock", "roadlock.lua");
    EXPECT_NE(log.find("LockRoadSystem(true) was never followed by LockRoadSystem(false)"), std::string::npos)
        << "the hold left behind is logged";
}

} // namespace

namespace {

TEST(SampleWorldDrawing, AFlyingCameraWithItsEyeOnItsTargetKeepsItsView)
{
    RunProbe("sample-flyeye", "flyeye.lua");
}

} // namespace

namespace {

// The engine's own text: with kr.RenderStatistics on, the device's statistics are printed under
// the frame counter, white with a black shadow, and stay there when the scripts have the interface
// recorded again before the next print.
TEST(SampleWorldDrawing, TheRenderStatisticsArePrintedUnderTheFrameCounter)
{
    fs::path pictures;
    RunProbe("sample-renderstats", "renderstats.lua", &pictures);
    const plat::Image off = testsupport::LoadPicture(pictures / "off.png");
    for (const char* shot : {"on.png", "kept.png"}) {
        const plat::Image on = testsupport::LoadPicture(pictures / shot);
        ASSERT_EQ(off.Width(), on.Width());
        const auto white = [](uint32_t pixel) { return (pixel & 0xF0F0F0) == 0xF0F0F0; };
        size_t written = 0;
        for (uint32_t y = 90; y < 130; ++y)
            for (uint32_t x = 5; x < 400; ++x)
                written += white(testsupport::PixelAt(on, x, y)) && !white(testsupport::PixelAt(off, x, y));
        EXPECT_GT(written, 200u) << shot << ": the statistics' two lines of text";
    }
}

} // namespace

namespace {

// Settings of the world's drawing at the ends of their range: grass buffers and slots past what a
// slot addresses (once an allocation failure that ended the game), then the distance modifier at 0
// and a baked blend that starts where it ends (once no ground at all). Frames go on and the ground
// is still drawn.
TEST(SampleWorldDrawing, SettingsAtTheEndsOfTheirRangeLeaveTheGroundDrawn)
{
    fs::path pictures;
    RunProbe("sample-worldsettings", "worldsettings.lua", &pictures);
    const plat::Image plain = testsupport::LoadPicture(pictures / "plain.png");
    const plat::Image near = testsupport::LoadPicture(pictures / "near.png");
    ASSERT_EQ(plain.Width(), near.Width());
    // The grass in front of the road, where nothing moves: the same ground in both.
    size_t differing = 0, compared = 0;
    for (uint32_t y = 520; y < 640; ++y)
        for (uint32_t x = 150; x < 850; ++x, ++compared) {
            const uint32_t a = testsupport::PixelAt(plain, x, y), b = testsupport::PixelAt(near, x, y);
            int d = 0;
            for (int shift : {0, 8, 16})
                d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            differing += d > 60;
        }
    EXPECT_LT(differing, compared / 20) << differing << " of " << compared << " pixels of the ground differ";
}

} // namespace

namespace {

// Every camera's script functions at the ends of their range: eyes on their targets, points at the
// ends of the 32-bit range, times and angles of 2^31 - 1 and INT_MIN. Each view drawn keeps a
// direction and the frames go on.
TEST(SampleWorldDrawing, CamerasKeepAViewWhateverTheScriptsGiveThem)
{
    RunProbe("sample-cameraextremes", "cameraextremes.lua");
}

} // namespace

namespace {

// Roads whose splines lie at the ends of the 32-bit range or on one spot, and every road function
// given such points, distances and masks: the game draws on and ends cleanly.
TEST(SampleWorldDrawing, RoadsAtTheEndsOfTheRangeAreDrawnQueriedAndDestroyed)
{
    RunProbe("sample-roadextremes", "roadextremes.lua");
}

} // namespace

namespace {

// Particles placed at the ends of the 32-bit range and hundreds over, the particle settings at
// their ends with the definitions reloaded through them, labels at such points: the game draws on
// and ends cleanly.
TEST(SampleWorldDrawing, ParticlesAndLabelsAtTheEndsOfTheirRangeLeaveAGameThatDrawsOn)
{
    RunProbe("sample-particleextremes", "particleextremes.lua");
}

} // namespace

namespace {

// The terrain's drawing settings at 0, -1 and 2^31 - 1 in turn while the realm draws: frames go on
// through each and the game ends cleanly.
TEST(SampleWorldDrawing, TerrainSettingsAtTheEndsOfTheirRangeLeaveAGameThatDrawsOn)
{
    RunProbe("sample-terrainsettings", "terrainsettings.lua");
}

} // namespace
