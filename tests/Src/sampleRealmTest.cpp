// The sample game played through its real boot: it enters its realm, places its objects and moves
// them; a probe script places and attaches an object, moves the tower, saves, spoils the world,
// loads the save and compares what it finds with what it saved. Another follows the walker on its
// way round the pond, another edits the ground, another plays and looks at the realm's ground, and
// another looks at the editor's brush outline.
#include "ScreenshotCompare.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The assembled game copied into a folder of the test's own, with the probe beside the program.
fs::path GameWithProbe(const fs::path& folder, const char* probe)
{
    const fs::path game = folder / "game";
    fs::copy(fs::path(PROGRAM_PATH).parent_path(), game, fs::copy_options::recursive);
    fs::copy_file(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes" / probe, game / "probe.lua");
    return game;
}

int RunGame(const fs::path& program, const fs::path& data)
{
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    unsetenv("VELTRANA_PROBE");
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Log(const fs::path& data)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator(data / "VeltranaOnline" / "logs"))
        text += testsupport::ReadFile(entry.path());
    return text;
}

} // namespace

TEST(SampleRealm, ObjectsArePlacedMovedAttachedSavedAndLoaded)
{
    const fs::path folder = testsupport::FreshFolder("sample-realm");
    const fs::path game = GameWithProbe(folder, "realm.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // The realm's files and the entity pack were all there: nothing was missing.
    EXPECT_EQ(log.find("Missing realm"), std::string::npos);
    EXPECT_EQ(log.find("Packs/Entities.dat:"), std::string::npos);
    EXPECT_NE(log.find("Save game succeeded"), std::string::npos);
}

// The walker is sent across the pond by the realm's pathfinder: its route turns round the water, it
// stands on passable ground at every frame and reaches the far side.
TEST(SampleRealm, TheWalkerWalksAFoundPathAroundThePond)
{
    const fs::path folder = testsupport::FreshFolder("sample-walk");
    const fs::path game = GameWithProbe(folder, "walk.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// The sample switches into its editor while playing; the editor's functions flood a hollow and copy
// a piece of ground, and undo takes both back.
TEST(SampleRealm, TheEditorShapesTheGroundAndUndoesIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit");
    const fs::path game = GameWithProbe(folder, "edit.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// Played, the sample shows its realm from the strategy camera: hills of grass, sand round the pond
// and the water in it, the tower with its banner and the walker under the realm's sky, drawn through
// the engine's frames on the GL back end, and in the top right corner the minimap with the realm's
// ground seen from above and the tower on it, as in the stored picture.
TEST(SampleRealm, PlayingShowsTheGroundWithItsLayersAndWater)
{
    const fs::path folder = testsupport::FreshFolder("sample-ground");
    const fs::path game = GameWithProbe(folder, "ground.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "ground.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] =
        testsupport::CountDifferingPixels(shot, expected, [](uint32_t, uint32_t) { return false; });
    // Texture filtering may differ a little between versions of the software rasteriser.
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
    // Beyond the ground the sky's band is drawn in place of the cleared background.
    for (uint32_t y : {20u, 200u}) {
        const uint32_t sky = testsupport::PixelAt(shot, 400, y);
        EXPECT_GT(sky & 0xFF, ((sky >> 16) & 0xFF) + 16) << "blue sky at row " << y << ": " << std::hex << sky;
    }
}

// With levels of detail on, the whole vale is one coarse block: its ground and the water of its
// patches are drawn from the block's vertices, as in the stored picture.
TEST(SampleRealm, LevelsOfDetailDrawTheValeAsOneBlock)
{
    const fs::path folder = testsupport::FreshFolder("sample-lod");
    const fs::path game = GameWithProbe(folder, "lod.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "lod.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] =
        testsupport::CountDifferingPixels(shot, expected, [](uint32_t, uint32_t) { return false; });
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
}

// An influence grid the scripts hand over is laid over the ground in its palette's colours and shown
// on the minimap, as in the stored picture.
TEST(SampleRealm, TheInfluenceGridColoursTheGroundAndTheMinimap)
{
    const fs::path folder = testsupport::FreshFolder("sample-influence");
    const fs::path game = GameWithProbe(folder, "influence.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected =
        testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "influence.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] =
        testsupport::CountDifferingPixels(shot, expected, [](uint32_t, uint32_t) { return false; });
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
}

// In the editor the brush's outline is drawn over the ground in its own pure green, a colour
// nothing else of the realm shows.
TEST(SampleRealm, TheEditorDrawsTheBrushOutlineOnTheGround)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit-cursor");
    const fs::path game = GameWithProbe(folder, "editcursor.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const auto outlinePixels = [](const plat::Image& shot) {
        int count = 0;
        for (uint32_t y = 0; y < shot.Height(); ++y)
            for (uint32_t x = 0; x < shot.Width(); ++x) {
                const uint32_t p = testsupport::PixelAt(shot, x, y);
                count += ((p >> 8) & 0xFF) >= 200 && ((p >> 16) & 0xFF) < 100 && (p & 0xFF) < 100;
            }
        return count;
    };
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image played = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "ground.png");
    EXPECT_EQ(outlinePixels(played), 0);
    EXPECT_GT(outlinePixels(shot), 50);
}

// In the editor the move gizmo moves a selected walker and undo puts it back; the gizmo's red x and
// blue z arrows stand round the walker in the screenshot, colours nothing else of the realm shows.
TEST(SampleRealm, TheEditorsMoveGizmoMovesTheSelectionAndIsDrawnRoundIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit-gizmo");
    const fs::path game = GameWithProbe(folder, "editgizmo.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // Pixels whose channel at `shift` (16 red, 0 blue) is strong while the other two are dark.
    const auto pure = [](const plat::Image& shot, int shift) {
        int count = 0;
        for (uint32_t y = 0; y < shot.Height(); ++y)
            for (uint32_t x = 0; x < shot.Width(); ++x) {
                const uint32_t p = testsupport::PixelAt(shot, x, y);
                bool matches = true;
                for (int s : {0, 8, 16})
                    matches &= s == shift ? ((p >> s) & 0xFF) > 150 : ((p >> s) & 0xFF) < 40;
                count += matches;
            }
        return count;
    };
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image played = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "ground.png");
    for (int shift : {16, 0}) {
        EXPECT_EQ(pure(played, shift), 0) << shift;
        EXPECT_GT(pure(shot, shift), 50) << shift;
    }
}
