// The frames a player sees first in the booted sample, as the engine writes them for a test: the
// loading picture from the very first frame until the menu is up, and after Play the realm whole on
// the first frame that shows it.
#include "ProgramRun.h"
#include "ScreenshotCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// How many frames of each series the engine writes.
constexpr int kCapturedFrames = 24;

// The share of pixels (in thousandths) that differ from the stored picture by more than the
// comparison's tolerance.
size_t DifferingPerMille(const plat::Image& shot, const plat::Image& expected)
{
    const auto [differing, compared] =
        testsupport::CountDifferingPixels(shot, expected, [](uint32_t, uint32_t) { return false; });
    return compared ? differing * 1000 / compared : 1000;
}

bool IsLoadingPicture(const plat::Image& shot, const plat::Image& loading)
{
    return DifferingPerMille(shot, loading) < 10;
}

// The share of pixels (in thousandths) darker than 0x10 in every channel: a frame nothing was drawn in.
size_t BlackPerMille(const plat::Image& shot)
{
    size_t black = 0, all = 0;
    for (uint32_t y = 0; y < shot.Height(); ++y)
        for (uint32_t x = 0; x < shot.Width(); ++x, ++all)
            if ((testsupport::PixelAt(shot, x, y) & 0xF0F0F0u) == 0)
                ++black;
    return all ? black * 1000 / all : 1000;
}

TEST(SampleFirstFrames, TheLoadingPictureFromTheFirstFrameAndTheRealmWholeOnItsFirstFrame)
{
    const fs::path folder = testsupport::FreshFolder("first_frames");
    const fs::path game = testsupport::SampleWithProbe(folder, "firstframes.lua");
    setenv("VELTRANA_CAPTURE_FRAMES", std::to_string(kCapturedFrames).c_str(), 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("VELTRANA_CAPTURE_FRAMES");
    ASSERT_EQ(run.status, 0) << run.progress;
    EXPECT_NE(testsupport::ReadProgramLog(folder).find("probe: ok"), std::string::npos)
        << testsupport::ReadProgramLog(folder);

    const plat::Image loading =
        testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "loading.png");
    // The boot's frames: the loading picture from the first one on; once it goes, the menu, never a
    // black or empty window.
    bool menuUp = false;
    for (int k = 1; k <= kCapturedFrames; ++k) {
        const plat::Image shot = testsupport::LoadPicture(game / ("frame-first-" + std::to_string(k) + ".png"));
        const bool isLoading = IsLoadingPicture(shot, loading);
        if (k == 1) {
            EXPECT_TRUE(isLoading) << "the first frame shows the loading picture";
        }
        menuUp = menuUp || !isLoading;
        if (menuUp) {
            EXPECT_LT(BlackPerMille(shot), 500u) << "frame " << k << " after the loading picture shows the menu";
        }
    }

    // After Play: the loading picture until the realm is whole; the first frame that shows the realm
    // shows what the settled view shows.
    const plat::Image settled = testsupport::LoadPicture(folder / "data" / "VeltranaOnline" / "settled.png");
    int firstShown = 0;
    for (int k = 1; k <= kCapturedFrames && !firstShown; ++k) {
        const plat::Image shot = testsupport::LoadPicture(game / ("frame-scene-" + std::to_string(k) + ".png"));
        if (!IsLoadingPicture(shot, loading)) {
            firstShown = k;
            // The walker walks, the fire flickers and the water waves between the two.
            EXPECT_LT(DifferingPerMille(shot, settled), 30u) << "scene frame " << k << " is the realm whole";
        }
    }
    EXPECT_NE(firstShown, 0) << "the realm is shown within " << kCapturedFrames << " frames of Play";
}

} // namespace
