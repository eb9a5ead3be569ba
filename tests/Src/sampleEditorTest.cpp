// The sample's editor as a level designer meets it in the booted game: each probe plays the realm,
// switches the editor on and edits; a run that stops drawing frames is ended after a generous limit
// and fails its test.
#include "ProgramRun.h"
#include "ScreenshotCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The sample run with the probe in a fresh folder of the test's own; the run's log. `data` receives
// the folder where the run kept its files (screenshots among them).
std::string RunEditorProbe(const char* folderName, const char* probe, fs::path& data)
{
    const fs::path folder = testsupport::FreshFolder(folderName);
    const fs::path game = folder / "game";
    testsupport::CopySampleGame(game);
    const fs::path probes = fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes";
    fs::copy_file(probes / probe, game / "probe.lua");
    fs::copy_file(probes / "stages.lua", game / "stages.lua");
    data = folder / "data";
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("ENGINE_TEST_INPUT", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    const pid_t pid = testsupport::StartProgram(game / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return {};
    EXPECT_EQ(testsupport::WaitForProgram(pid), 0) << probe << ": the game ended by itself, with success";
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    return log;
}

// A script that waits for frames with RenderFrame holds the game lock all the while: the editor's
// drawing of each frame must not wait for it.
TEST(SampleEditor, ScriptsWaitForFramesWhileTheEditorIsOn)
{
    fs::path data;
    RunEditorProbe("sample-editor-renderframe", "editrenderframe.lua", data);
}

// The pixels in the box [x0, x1) x [y0, y1) whose colour differs between the two pictures by more
// than the rasteriser's noise.
size_t Differing(const plat::Image& a, const plat::Image& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    size_t count = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t p = testsupport::PixelAt(a, x, y), q = testsupport::PixelAt(b, x, y);
            int d = 0;
            for (int shift : {0, 8, 16})
                d += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
            count += d > 48;
        }
    return count;
}

// The pixels of the minimap's box that differ between two pictures; while the realm is played the
// box is 160 pixels square, 10 from the top right corner.
size_t MinimapDiffering(const plat::Image& a, const plat::Image& b)
{
    const uint32_t x0 = a.Width() - 170, y0 = 10;
    return Differing(a, b, x0, y0, x0 + 160, y0 + 160);
}

// The editor says on the screen that it is on: a status line at the foot of the screen while it is
// on, gone when it is off; a clicked object is marked on the ground round it, and nothing else of
// the view changes.
TEST(SampleEditor, TheScreenShowsTheEditorIsOnAndWhatIsSelected)
{
    fs::path data;
    RunEditorProbe("sample-editor-status", "editstatus.lua", data);
    const fs::path shots = data / "VeltranaOnline";
    const plat::Image played = testsupport::LoadPicture(shots / "played.png");
    const plat::Image editing = testsupport::LoadPicture(shots / "editing.png");
    const plat::Image selected = testsupport::LoadPicture(shots / "selected.png");
    const plat::Image left = testsupport::LoadPicture(shots / "left.png");
    const uint32_t w = played.Width(), h = played.Height();
    ASSERT_GT(h, 100u);
    // The status line's band over the foot of the view: its text changes with the selection.
    const uint32_t line = h - 30;
    EXPECT_GT(Differing(played, editing, 0, line, w, h), size_t(w) * 20) << "the status line is drawn";
    EXPECT_LT(Differing(played, left, 0, line, w, h), size_t(w) / 10) << "and gone when the editor is off";
    EXPECT_GT(Differing(editing, selected, 0, line, w, h), 20u) << "it counts the selection";
    // The frame round the tower; the camp fire in front of it flickers and is left out with it.
    const auto nearTower = [](uint32_t x, uint32_t y) { return x >= 400 && x < 680 && y >= 230 && y < 520; };
    EXPECT_GT(Differing(editing, selected, 400, 230, 680, 520), 100u) << "the selected tower is marked";
    size_t elsewhere = 0;
    for (uint32_t y = 0; y < line; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (!nearTower(x, y))
                elsewhere += Differing(editing, selected, x, y, x + 1, y + 1);
    EXPECT_LT(elsewhere, 200u) << "nothing else of the view changes";
}

// The minimap shows the ground as it shows the objects and as a click on it takes the camera: the
// map's column 0 at the right and its row 0 at the bottom. A hill raised in the near right corner of
// the view, around world (1200, 800) of the 6400 x 6400 vale, changes the minimap's bottom right
// quarter only.
TEST(SampleEditor, TheMinimapShowsARaisedHillWhereTheViewHasIt)
{
    fs::path data;
    RunEditorProbe("sample-editor-minimap", "editminimap.lua", data);
    const fs::path shots = data / "VeltranaOnline";
    const plat::Image before = testsupport::LoadPicture(shots / "minimap-before.png");
    const plat::Image after = testsupport::LoadPicture(shots / "minimap-after.png");
    // The minimap's box while the realm is played: 160 pixels square, 10 from the top right corner.
    const uint32_t x0 = before.Width() - 170, y0 = 10, half = 80;
    EXPECT_GT(Differing(before, after, x0 + half, y0 + half, x0 + 2 * half, y0 + 2 * half), 30u)
        << "the hill shows in the bottom right quarter";
    for (const auto& [qx, qy] : {std::pair{0u, 0u}, std::pair{half, 0u}, std::pair{0u, half}})
        EXPECT_LT(Differing(before, after, x0 + qx, y0 + qy, x0 + qx + half, y0 + qy + half), 10u)
            << "quarter at " << qx << ", " << qy;
}

// One water stroke on the pond's shore grows the pond and changes nothing else: the vale's hollow
// holds the flood inside the map (the probe checks the border's water points stay dry), so the
// horizon draws no sea and the sky and far hills are as before.
TEST(SampleEditor, OneWaterStrokeAtTheShoreGrowsOnlyThePond)
{
    fs::path data;
    RunEditorProbe("sample-editor-water", "editwater.lua", data);
    const fs::path shots = data / "VeltranaOnline";
    const plat::Image dry = testsupport::LoadPicture(shots / "dry.png");
    const plat::Image flooded = testsupport::LoadPicture(shots / "flooded.png");
    // The sky above the far beacons, where a sea beyond the map's far edge would show.
    const uint32_t horizon = 220;
    ASSERT_GT(dry.Height(), horizon);
    EXPECT_LT(Differing(dry, flooded, 0, 0, dry.Width(), horizon), 50u) << "the horizon is as before";
}

// A sand stroke beside the tower and its undo: the minimap shows the sand where the stroke laid it
// and, once the stroke is undone, is as it was before it.
TEST(SampleEditor, TheMinimapShowsASandStrokeAndItsUndo)
{
    fs::path data;
    RunEditorProbe("sample-editor-paint", "editpaint.lua", data);
    const fs::path shots = data / "VeltranaOnline";
    const plat::Image unpainted = testsupport::LoadPicture(shots / "unpainted.png");
    const plat::Image painted = testsupport::LoadPicture(shots / "painted.png");
    const plat::Image undone = testsupport::LoadPicture(shots / "undone.png");
    EXPECT_GT(MinimapDiffering(unpainted, painted), 20u) << "the sand shows on the minimap";
    EXPECT_LT(MinimapDiffering(unpainted, undone), 5u) << "and is gone once the stroke is undone";
}

// The tower dragged away with the selection brush and put back with Ctrl-Z: the minimap shows its
// marker where the tower stands each time, and back in its place the marker is as it was.
TEST(SampleEditor, TheMinimapFollowsATowerDraggedAwayAndPutBack)
{
    fs::path data;
    RunEditorProbe("sample-editor-move", "editmove.lua", data);
    const fs::path shots = data / "VeltranaOnline";
    const plat::Image standing = testsupport::LoadPicture(shots / "standing.png");
    const plat::Image dropped = testsupport::LoadPicture(shots / "dropped.png");
    const plat::Image putBack = testsupport::LoadPicture(shots / "putback.png");
    EXPECT_GT(MinimapDiffering(standing, dropped), 20u) << "the marker moves with the tower";
    EXPECT_LT(MinimapDiffering(standing, putBack), 5u) << "and is as it was once the tower is back";
}

// Every ground brush at the sizes a designer can type (0, 1, the largest integer, a negative one),
// clicked over the middle of the view and over the map's edge and undone at once: the game goes on
// and each undo gives the ground back (the probe compares the vale before and after).
TEST(SampleEditor, GroundBrushesAtExtremeSizesAreUndoneWhole)
{
    fs::path data;
    RunEditorProbe("sample-editor-extremes", "editextremes.lua", data);
}

// A stroke held while the realm is saved and the camera flies, then an undo in the realm entered
// from the save: the game goes on and the undo touches nothing of the entered realm.
TEST(SampleEditor, SavingAndFlyingDuringAStrokeAndUndoingAfterAChangeOfRealm)
{
    fs::path data;
    RunEditorProbe("sample-editor-sequences", "editsequences.lua", data);
}

} // namespace
