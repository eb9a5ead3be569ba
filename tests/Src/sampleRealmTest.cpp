// The sample game played through its real boot: it enters its realm, places its objects and moves
// them; a probe script places and attaches an object, moves the tower, saves, spoils the world,
// loads the save and compares what it finds with what it saved. Another follows the walker on its
// way round the pond, another edits the ground, another plays and looks at the realm's ground, and
// another looks at the editor's brush outline.
#include "ScreenshotCompare.h"
#include "platform/image/imgDDS.h"
#include "ProgramRun.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <spawn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the sample; `meanwhile`, when given, is asked as the run goes until it answers true or the run
// ends: the test's own part in what the probe plays.
int RunGame(const fs::path& program, const fs::path& data, const std::function<bool()>& meanwhile = {})
{
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fs::path(data).parent_path() / "config").c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    // The probes play the user through the terminal's input.
    setenv("ENGINE_TEST_INPUT", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    unsetenv("VELTRANA_PROBE");
    if (spawned != 0)
        return -1;
    // The test's part is taken as the run goes, while the run is watched as any other.
    bool taken = !meanwhile;
    return testsupport::WaitForProgram(pid, testsupport::kStallSeconds, [&] {
        taken = taken || meanwhile();
        return false;
    });
}

std::string Log(const fs::path& data)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator(data / "VeltranaOnline" / "logs"))
        text += testsupport::ReadFile(entry.path());
    return text;
}

// The sample run with the probe in a fresh folder of the test's own, the probe's verdict checked:
// the run's log, and in `data` where the run kept its files.
std::string RunProbe(const char* folderName, const char* probe, fs::path& data,
                     const std::function<bool(const fs::path& game)>& meanwhile = {})
{
    const fs::path folder = testsupport::FreshFolder(folderName);
    const fs::path game = testsupport::SampleWithProbe(folder, probe);
    data = folder / "data";
    const std::function<bool()> part = meanwhile ? [&] { return meanwhile(game); } : std::function<bool()>();
    if (RunGame(game / "VeltranaOnline", data, part) != 0) {
        ADD_FAILURE() << probe << ": the run failed";
        return {};
    }
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    return log;
}

// The pixels of the box [x0, x1) x [y0, y1) of the picture that match.
template <class Match>
size_t CountPixels(const plat::Image& shot, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Match match)
{
    size_t count = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            count += match(testsupport::PixelAt(shot, x, y)) ? 1 : 0;
    return count;
}

uint32_t Red(uint32_t pixel)
{
    return (pixel >> 16) & 0xFF;
}

// The tower as the played realm shows it, which the camp fire's flickering light brightens from
// frame to frame: left out where screenshots are compared with stored pictures.
bool FireLitTower(uint32_t x, uint32_t y)
{
    return x >= 490 && x < 590 && y >= 290 && y < 420;
}

uint32_t Green(uint32_t pixel)
{
    return (pixel >> 8) & 0xFF;
}

uint32_t Blue(uint32_t pixel)
{
    return pixel & 0xFF;
}

// The colour the sample gives the editor's snap spots, which nothing else of the realm shows.
bool Magenta(uint32_t pixel)
{
    return Red(pixel) > 200 && Blue(pixel) > 200 && Green(pixel) < 60;
}

} // namespace

TEST(SampleRealm, ObjectsArePlacedMovedAttachedSavedAndLoaded)
{
    const fs::path folder = testsupport::FreshFolder("sample-realm");
    const fs::path game = testsupport::SampleWithProbe(folder, "realm.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // The realm's files, the entity pack and every texture the engine asks for were all there:
    // nothing was missing.
    EXPECT_EQ(log.find("Missing realm"), std::string::npos);
    EXPECT_EQ(log.find("Packs/Entities.dat:"), std::string::npos);
    EXPECT_EQ(log.find("is missing: no file"), std::string::npos) << log;
    EXPECT_NE(log.find("Save game succeeded"), std::string::npos);
}

// The scripts ask the sample's entities about their states, moments, steps, spots and surfaces, by
// entity name and through a placed object.
TEST(SampleRealm, ScriptsReadTheEntitiesStatesSpotsAndSurfaces)
{
    const fs::path folder = testsupport::FreshFolder("sample-entities");
    const fs::path game = testsupport::SampleWithProbe(folder, "entities.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// A save made after a world change names roads of the realm that was left: loading it shapes the
// roads the loaded realm has and reports no script error.
TEST(SampleRealm, ASaveMadeAfterAWorldChangeLoadsCleanly)
{
    const fs::path folder = testsupport::FreshFolder("sample-worldsave");
    const fs::path game = testsupport::SampleWithProbe(folder, "worldsave.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("Road_SetMasks"), std::string::npos) << log;
}

// Lockstep play rests on every machine computing the same ticks: one scripted session, driven by the
// synchronous random generator, logs the same hash of its objects and the generator at every tick
// whether it draws through the graphics device or the null device.
TEST(SampleRealm, ASessionRunsTheSameTicksWithAndWithoutTheGraphicsDevice)
{
    const auto ticks = [](const char* name, bool nullDevice) {
        const fs::path folder = testsupport::FreshFolder(name);
        const fs::path game = testsupport::SampleWithProbe(folder, "determinism.lua");
        if (nullDevice)
            setenv("ENGINE_WINDOW", "null", 1);
        const int status = RunGame(game / "VeltranaOnline", folder / "data");
        unsetenv("ENGINE_WINDOW");
        EXPECT_EQ(status, 0) << name;
        std::vector<std::string> lines;
        const std::string log = Log(folder / "data");
        for (size_t at = log.find("tick "); at != std::string::npos; at = log.find("tick ", at + 1))
            lines.push_back(log.substr(at, log.find_first_of("\r\n", at) - at));
        return lines;
    };
    const std::vector<std::string> drawn = ticks("sample-determinism-gl", false);
    const std::vector<std::string> null = ticks("sample-determinism-null", true);
    ASSERT_EQ(drawn.size(), 120u);
    EXPECT_EQ(drawn, null);
}

// The walker is sent across the pond by the realm's pathfinder: its route turns round the water, it
// stands on passable ground at every frame and reaches the far side.
TEST(SampleRealm, TheWalkerWalksAFoundPathAroundThePond)
{
    const fs::path folder = testsupport::FreshFolder("sample-walk");
    const fs::path game = testsupport::SampleWithProbe(folder, "walk.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// The sample switches into its editor while playing; the editor's functions flood a hollow and copy
// a piece of ground, and undo takes both back.
// A walker of the probe's own is sent by every form of the path functions: it steps at the pace of
// its walking state, claims its end with the sample's marker, and the placement and reachability
// queries answer at once for far points and huge margins. Wrong calls are reported in the Part's words.
TEST(SampleRealm, PathFunctionsAnswerEveryFormAndReportWrongCalls)
{
    const fs::path folder = testsupport::FreshFolder("sample-paths");
    const fs::path game = testsupport::SampleWithProbe(folder, "paths.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    for (const char* report : {"FindPath: no destination elements.", "Invalid number of arguments - 5 expected, got 1",
                               "arg 2 - 'point' expected, got 'boolean'", "\"units\" is not a table",
                               "offset turned by the angle lies beyond the integers"})
        EXPECT_NE(log.find(report), std::string::npos) << report;
    EXPECT_EQ(log.find("no class \"Destlock\""), std::string::npos);
}

// Under a turned strategy camera the dragged selection rectangle turns with the view and selects the
// walkers inside it.
TEST(SampleRealm, TheSelectionRectangleTurnsWithTheCamera)
{
    const fs::path folder = testsupport::FreshFolder("sample-dragrect");
    const fs::path game = testsupport::SampleWithProbe(folder, "dragrect.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
}

TEST(SampleRealm, TheEditorShapesTheGroundAndUndoesIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit");
    const fs::path game = testsupport::SampleWithProbe(folder, "edit.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // Every hook the editor calls is the sample's own.
    EXPECT_EQ(log.find("a nil value"), std::string::npos) << log;
}

// The booted game registers the whole object library: every object method, every lifetime and
// query function (the query functions the same as globals and as methods) and every constant.
TEST(SampleRealm, TheObjectLibraryIsRegisteredWhole)
{
    fs::path data;
    RunProbe("sample-objectlibrary", "objectlibrary.lua", data);
}

// Every script function that writes the ground's types, and those that load its heights and water
// from files or a grid, do so while the realm is drawn, each between frames, and read back what they
// wrote (the frame builder reads the shown types under the terrain's type lock and the heights under
// the height write locks, which the writers take).
TEST(SampleRealm, ScriptsWriteTheGroundWhileItIsDrawn)
{
    fs::path data;
    RunProbe("sample-groundwrites", "groundwrites.lua", data);
}

// The sample's editor played through the terminal's input as a level designer plays it: keys choose
// the brushes, the left button strokes, Ctrl-Z undoes, Ctrl-S saves the realm, which is entered
// again from its new folder with the ground as it was edited.
TEST(SampleRealm, TheEditorIsPlayedThroughItsKeysAndStrokesAndSavesTheRealm)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit-strokes");
    const fs::path game = testsupport::SampleWithProbe(folder, "editstroke.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    EXPECT_NE(log.find("The realm was saved to AppData/Realms/Greenvale"), std::string::npos);
    EXPECT_EQ(log.find("a nil value"), std::string::npos) << log;
    for (const char* file : {"Greenvale.terrain", "Greenvale.visible.terrain", "Greenvale.type", "Greenvale.water",
                             "Greenvale.grid.land", "mapdata.lua"})
        EXPECT_TRUE(fs::exists(data / "VeltranaOnline" / "Realms" / "Greenvale" / file)) << file;

    // The next start plays the saved realm.
    fs::copy_file(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes" / "savedrealm.lua", game / "probe.lua",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string again = testsupport::ReadProgramLog(folder);
    EXPECT_NE(again.find("probe: ok"), std::string::npos) << again;
    EXPECT_EQ(again.find("probe: failed"), std::string::npos);
}

// The sample's keys in the realm: P pauses and resumes, F5 saves, F9 loads, F12 takes a screenshot.
TEST(SampleRealm, TheRealmsKeysPauseSaveLoadAndTakeAScreenshot)
{
    fs::path data;
    RunProbe("sample-realm-keys", "realmkeys.lua", data);
}

// Files changed while the game runs are taken up as the game maker expects: each named in the log
// with what became of it. A class defined then counts as the class it derives from (see
// hotreload.lua).
TEST(SampleRealm, ChangedScriptsPicturesAndMeshesAreTakenUpWhileTheGameRuns)
{
    fs::path data;
    // Asked by the probe, the tower's mesh gets a first coordinate that is not a number: it follows
    // the 64 bytes of the header.
    const auto damageTheMesh = [&](const fs::path& game) {
        if (!fs::exists(data / "VeltranaOnline" / "damage-the-tower-mesh"))
            return false;
        const float nan = std::nanf("");
        std::fstream mesh(game / "Entities" / "Tower" / "tower.smsh", std::ios::binary | std::ios::in | std::ios::out);
        mesh.seekp(64 + 4);
        mesh.write(reinterpret_cast<const char*>(&nan), sizeof nan);
        return true;
    };
    const std::string log = RunProbe("sample-hot-reload", "hotreload.lua", data, damageTheMesh);
    const std::string damaged = "Mesh 'Entities/Tower/tower.smsh' is damaged: vertex 0 holds a number that is not "
                                "finite (NaN or infinity); what is drawn with it is not drawn\n";
    EXPECT_NE(log.find(damaged), std::string::npos) << log;
    EXPECT_EQ(log.find(damaged), log.rfind(damaged)) << "named once";
    for (const char* line : {"Data/KGE/Global/objects.lua was changed and is run again\n",
                             "Data/KGE/Global/menu.lua was changed and is run again\n",
                             "Data/KGE/Global/editor.lua was changed and is run again\n",
                             "Data/KGE/Global/realm.lua was changed: the game reads it at its next start\n",
                             "Data/Particles/puff.tga was changed and is read again\n",
                             "Entities/Tower/tower.smsh was changed: the entities drawn with it are made again\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("gone.lua"), std::string::npos) << log;
}

// The selection brush drags the tower under the mouse through the terminal's input, selects it
// where it is dropped, and Ctrl-Z puts it back under its name. While it is dragged alone its snap
// spot is marked in the magenta its name carries.
TEST(SampleRealm, TheEditorDragsTheTowerAndUndoesTheDrag)
{
    fs::path data;
    const std::string log = RunProbe("sample-edit-drag", "editdrag.lua", data);
    EXPECT_EQ(log.find("a nil value"), std::string::npos) << log;
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    EXPECT_GT(CountPixels(shot, 0, 0, shot.Width(), shot.Height(), Magenta), 10u);
}

// The meadow's tufts live packed in the grass: the pick under the mouse finds none until the editor's
// selection filter names them, then turns the tufts round the cursor into objects, finds one, and a
// click of the selection brush selects it; a filter without them packs them back.
TEST(SampleRealm, GrassBakedTuftsArePickedAndSelectedWhenTheFilterNamesThem)
{
    const fs::path folder = testsupport::FreshFolder("sample-pickbaked");
    const fs::path game = testsupport::SampleWithProbe(folder, "pickbaked.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// The terrain cursor's debug view: a white wire sphere on the open ground under the mouse, where the
// realm without the view shows none, and with the mouse on the tower a red one round the tower.
TEST(SampleRealm, TheTerrainCursorViewMarksTheGroundAndThePickedTower)
{
    const fs::path folder = testsupport::FreshFolder("sample-cursormarker");
    const fs::path game = testsupport::SampleWithProbe(folder, "cursormarker.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "plain.png");
    const plat::Image marker = testsupport::LoadPicture(data / "VeltranaOnline" / "marker.png");
    const plat::Image tower = testsupport::LoadPicture(data / "VeltranaOnline" / "tower.png");
    ASSERT_EQ(plain.Width(), marker.Width());
    ASSERT_EQ(plain.Width(), tower.Width());
    const auto white = [](uint32_t pixel) { return Red(pixel) >= 0xE0 && Green(pixel) >= 0xE0 && Blue(pixel) >= 0xE0; };
    const auto strongRed = [](uint32_t pixel) { return Red(pixel) >= 0xC0 && Green(pixel) < 0x60 && Blue(pixel) < 0x60; };
    // Pixels of the box that show the colour in `shown` and not in the plain picture.
    const auto added = [&](const plat::Image& shown, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, auto colour) {
        size_t count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                count += colour(testsupport::PixelAt(shown, x, y)) && !colour(testsupport::PixelAt(plain, x, y));
        return count;
    };
    EXPECT_GE(added(marker, 360, 530, 440, 610, white), 150u) << "the wire sphere under the cursor";
    EXPECT_LT(added(marker, 100, 500, 340, 640, white), 5u) << "nothing beside it";
    EXPECT_GE(added(tower, 460, 290, 600, 410, strongRed), 400u) << "the red sphere round the tower";
}

// The editor's object groups travel with a save: two walkers grouped before the save are grouped
// again after it is loaded over a world where their group was broken up.
TEST(SampleRealm, ObjectGroupsAreSavedAndLoaded)
{
    const fs::path folder = testsupport::FreshFolder("sample-groups");
    const fs::path game = testsupport::SampleWithProbe(folder, "editgroups.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// A realm folder without its grid files: the log says in one line which realm could not be entered
// and why, the game stays on its menu when asked to play, and the headless run ends without the
// screenshot it takes of a realm.
TEST(SampleRealm, ARealmWithoutItsGridFilesIsLoggedAndTheRunEnds)
{
    const fs::path folder = testsupport::FreshFolder("sample-no-grids");
    const fs::path game = folder / "game";
    testsupport::CopySampleGame(game);
    for (const auto& entry : fs::directory_iterator(game / "Data" / "Realms" / "Greenvale"))
        if (entry.path().filename() != "mapdata.lua")
            fs::remove(entry.path());
    std::ofstream(game / "probe.lua") << "Smoke.play = true\n";
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("realm Data/Realms/Greenvale/: Realm Error -> Missing realm-heightmap file."), std::string::npos)
        << log;
    EXPECT_EQ(log.find("no realm with a terrain is loaded"), std::string::npos) << "the sample populates no realm";
    // No picture of the menu passes for the realm: tools/run --smoke fails without one.
    EXPECT_FALSE(fs::exists(data / "VeltranaOnline" / "smoke.png"));
    EXPECT_NE(log.find("The realm was not entered: no screenshot is taken"), std::string::npos);
}

// Scripts ask for the debug drawing of an object's render data: the tower's blocking surfaces are
// filled over its foot and its collision box is outlined in red round it, in the frame's picture
// with the interface, until the scripts clear them; past 4096 requests shown a request is refused
// with the reason, and those shown stay. With kr.TerrainAABB the terrain's blocks are outlined in
// the colour of their level.
TEST(SampleRealm, TheDebugDrawingShowsTheTowersSurfacesAndCollisionBox)
{
    const fs::path folder = testsupport::FreshFolder("sample-debugdraw");
    const fs::path game = testsupport::SampleWithProbe(folder, "debugdraw.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    const std::string full = "at most 4096 debug drawings are shown at once: DbgClearObjectDebug() clears them";
    const size_t refused = log.find(full);
    EXPECT_NE(refused, std::string::npos) << log;
    EXPECT_EQ(log.find(full, refused + 1), std::string::npos) << "only the request past the bound";
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "plain.png");
    const plat::Image drawn = testsupport::LoadPicture(data / "VeltranaOnline" / "drawn.png");
    ASSERT_EQ(plain.Width(), drawn.Width());
    const auto strongRed = [](uint32_t pixel) { return Red(pixel) >= 0xC0 && Green(pixel) < 0x60 && Blue(pixel) < 0x60; };
    size_t changed = 0, redLines = 0;
    for (uint32_t y = 290; y < 420; ++y)
        for (uint32_t x = 480; x < 580; ++x) {
            const uint32_t a = testsupport::PixelAt(plain, x, y), b = testsupport::PixelAt(drawn, x, y);
            const int d = std::abs(int(Red(a)) - int(Red(b))) + std::abs(int(Green(a)) - int(Green(b))) +
                          std::abs(int(Blue(a)) - int(Blue(b)));
            changed += d > 60;
            redLines += strongRed(b) && !strongRed(a);
        }
    EXPECT_GE(changed, 600u) << "the filled surfaces cover the tower's foot";
    EXPECT_GE(redLines, 100u) << "the collision box's red outline";
    const plat::Image cleared = testsupport::LoadPicture(data / "VeltranaOnline" / "cleared.png");
    size_t left = 0;
    for (uint32_t y = 290; y < 420; ++y)
        for (uint32_t x = 480; x < 580; ++x)
            left += strongRed(testsupport::PixelAt(cleared, x, y)) && !strongRed(testsupport::PixelAt(plain, x, y));
    EXPECT_LT(left, 20u) << "cleared, nothing is drawn";
    // kr.TerrainAABB outlines each block of two patches in blue.
    const plat::Image blocks = testsupport::LoadPicture(data / "VeltranaOnline" / "blocks.png");
    ASSERT_EQ(blocks.Width(), cleared.Width());
    const auto strongBlue = [](uint32_t pixel) { return Blue(pixel) >= 0xC0 && Red(pixel) < 0x60 && Green(pixel) < 0x60; };
    size_t blueLines = 0;
    for (uint32_t y = 0; y < blocks.Height(); ++y)
        for (uint32_t x = 0; x < blocks.Width(); ++x)
            blueLines += strongBlue(testsupport::PixelAt(blocks, x, y)) && !strongBlue(testsupport::PixelAt(cleared, x, y));
    EXPECT_GE(blueLines, 200u) << "the blocks' blue outlines";
}

// With the occlusion debug switches on, the outlines the culling tested are drawn over the realm in
// the colour of their answer.
TEST(SampleRealm, TheOcclusionDebugSwitchesDrawTheTestedOutlines)
{
    const fs::path folder = testsupport::FreshFolder("sample-occlusion");
    const fs::path game = testsupport::SampleWithProbe(folder, "occlusion.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "plain.png");
    const plat::Image shown = testsupport::LoadPicture(data / "VeltranaOnline" / "shown.png");
    ASSERT_EQ(plain.Width(), shown.Width());
    // Seen outlines are magenta, hidden ones red: colours the realm does not show.
    const auto outline = [](uint32_t pixel) {
        return Red(pixel) >= 0xE0 && Green(pixel) < 0x40 && (Blue(pixel) >= 0xE0 || Blue(pixel) < 0x40);
    };
    size_t before = 0, after = 0;
    for (uint32_t y = 0; y < plain.Height(); ++y)
        for (uint32_t x = 0; x < plain.Width(); ++x) {
            before += outline(testsupport::PixelAt(plain, x, y));
            after += outline(testsupport::PixelAt(shown, x, y));
        }
    EXPECT_GE(after, before + 100) << before << " outline pixels before, " << after << " after";
}

// The tower's hot reload, asked for on every frame while frames are built and drawn, never stops the
// game nor draws from freed data; the tower is drawn again from its files.
TEST(SampleRealm, ReloadingAnEntityWhileFramesAreBuiltRedrawsIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-reload");
    const fs::path game = testsupport::SampleWithProbe(folder, "reload.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok, 10 reloads"), std::string::npos) << log;
    const plat::Image before = testsupport::LoadPicture(data / "VeltranaOnline" / "before.png");
    const plat::Image after = testsupport::LoadPicture(data / "VeltranaOnline" / "after.png");
    ASSERT_EQ(before.Width(), after.Width());
    // The tower's shaded walls are grey, which neither the grass nor the sand behind them is; after
    // the reload they are there again, changed by no more than the fire's flicker.
    const auto grey = [](uint32_t pixel) {
        const int r = int(Red(pixel)), g = int(Green(pixel)), b = int(Blue(pixel));
        return std::max({r, g, b}) - std::min({r, g, b}) < 0x18;
    };
    size_t walls = 0, kept = 0, changed = 0;
    for (uint32_t y = 310; y < 390; ++y)
        for (uint32_t x = 505; x < 560; ++x) {
            const uint32_t a = testsupport::PixelAt(before, x, y), b = testsupport::PixelAt(after, x, y);
            walls += grey(a);
            kept += grey(a) && grey(b);
            changed += std::abs(int(Red(a)) - int(Red(b))) + std::abs(int(Green(a)) - int(Green(b))) +
                           std::abs(int(Blue(a)) - int(Blue(b))) >
                       0x60;
        }
    EXPECT_GE(walls, 1500u) << "the tower before the reload";
    EXPECT_GE(kept, walls * 9 / 10);
    EXPECT_LT(changed, 200u);
}

// The player's L key shows the landmarks' names: "Watchtower" in the labels' font, in its yellow,
// over the tower, where the plain realm shows none.
TEST(SampleRealm, TheLKeyShowsTheTowersNameOverIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-labels");
    const fs::path game = testsupport::SampleWithProbe(folder, "labels.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "plain.png");
    const plat::Image named = testsupport::LoadPicture(data / "VeltranaOnline" / "named.png");
    ASSERT_EQ(plain.Width(), named.Width());
    size_t glyphs = 0;
    for (uint32_t y = 290; y < 320; ++y)
        for (uint32_t x = 470; x < 600; ++x) {
            const uint32_t a = testsupport::PixelAt(plain, x, y), b = testsupport::PixelAt(named, x, y);
            const int change = std::abs(int(Red(a)) - int(Red(b))) + std::abs(int(Blue(a)) - int(Blue(b)));
            glyphs += Red(b) >= 0xC0 && Green(b) >= 0xA0 && Blue(b) < 0xA0 && change > 40;
        }
    EXPECT_GE(glyphs, 120u) << "the name's letters over the tower";
}

// A click on the played minimap takes the strategy camera to the ground clicked.
TEST(SampleRealm, AClickOnTheMinimapTakesTheCameraThere)
{
    const fs::path folder = testsupport::FreshFolder("sample-minimap");
    const fs::path game = testsupport::SampleWithProbe(folder, "minimap.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
}

// Value pairs and sizes that break arithmetic, called as a script would in the played realm: the
// game answers each exactly or with an error and ends cleanly (see values.lua).
TEST(SampleRealm, ValuesThatBreakArithmeticAreAnsweredAndTheGameEndsCleanly)
{
    fs::path data;
    RunProbe("sample-values", "values.lua", data);
}

// A script that moves the strategy camera, then places a Max and a third-person camera, reads each
// new view back from the getters once a frame shows it.
TEST(SampleRealm, TheCameraGettersGiveTheViewOfTheDrawnFrame)
{
    fs::path data;
    RunProbe("sample-cameraview", "cameraview.lua", data);
}

// Played, the sample shows its realm from the strategy camera: hills of grass, sand round the pond
// and the water in it, the tower with its banner, the fire in front of it, the walker with its
// trail, the brick road running out into a dirt track, the meadow beside the tower and the beacons
// on the far rim under the realm's sky, drawn through the engine's frames on the GL back end, and in
// the top right corner the minimap with the realm's ground seen from above and the tower on it, as
// in the stored picture.
TEST(SampleRealm, PlayingShowsTheRealmWithItsWaterGrassRoadAndBillboards)
{
    const fs::path folder = testsupport::FreshFolder("sample-ground");
    const fs::path game = testsupport::SampleWithProbe(folder, "ground.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "ground.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] = testsupport::CountDifferingPixels(shot, expected, FireLitTower);
    // Texture filtering may differ a little between versions of the software rasteriser.
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
    // Beyond the ground the sky's band is drawn in place of the cleared background.
    for (uint32_t y : {20u, 200u}) {
        const uint32_t sky = testsupport::PixelAt(shot, 400, y);
        EXPECT_GT(sky & 0xFF, Red(sky) + 16) << "blue sky at row " << y << ": " << std::hex << sky;
    }
    // What moves or waves is counted rather than compared: the fire's flames, far brighter in red
    // than the grass and the tower's walls behind them; the walker's orange trail on the grass behind
    // it, wherever on its way the walker is; the pond's water, bluer than the sand round it.
    // The flames are yellow where the tower's walls only redden in their light; each puff is born
    // on the ground the realm answers for it, so that they burn above the ground, not inside it.
    const size_t flames = CountPixels(shot, 510, 380, 550, 420,
                                      [](uint32_t pixel) { return Red(pixel) >= 0xF0 && Green(pixel) >= 0xC0; });
    EXPECT_GE(flames, 60u) << "a fire burns in front of the tower";
    const size_t trail = CountPixels(shot, 560, 380, 720, 440, [](uint32_t pixel) {
        return Red(pixel) >= 0xB0 && Red(pixel) >= Green(pixel) + 0x30 && Blue(pixel) < 0x70;
    });
    EXPECT_GE(trail, 30u) << "the walker leaves a trail";
    const size_t water = CountPixels(shot, 360, 315, 440, 345, [](uint32_t pixel) { return Blue(pixel) > Red(pixel); });
    EXPECT_GE(water, 800u) << "water in the pond";
    // The meadow's tufts, lighter than the grass of the ground between them.
    EXPECT_GE(CountPixels(shot, 585, 340, 750, 400, [](uint32_t pixel) { return Green(pixel) > 0xB0; }), 200u)
        << "a meadow beside the tower";
    // The brick road across the vale in front of the tower (below the camp fire); its west end is a
    // transition from the dirt track at its free end into the road texture's bricks.
    const auto brick = [](uint32_t pixel) { return Red(pixel) > Green(pixel) + 50 && Red(pixel) > Blue(pixel) + 50; };
    EXPECT_GT(CountPixels(shot, 400, 445, 620, 485, brick), 6000u) << "the road covers that stretch of the ground";
    EXPECT_LT(CountPixels(shot, 248, 452, 268, 478, brick), 100u) << "dirt at the transition's free end";
    EXPECT_GT(CountPixels(shot, 340, 452, 380, 478, brick), 500u) << "bricks where the transition meets the road";
    // The beacons on the far rim, beyond their models' fade distance: each a flat grey picture from
    // the billboard atlas, where a model would show its lit top and shaded sides. The atlas ships
    // block-compressed, which keeps a grey's red and blue in 5 bits and its green in 6.
    const auto flatGrey = [](uint32_t pixel) {
        const uint32_t high = std::max({Red(pixel), Green(pixel), Blue(pixel)});
        const uint32_t low = std::min({Red(pixel), Green(pixel), Blue(pixel)});
        return high - low <= 4 && Red(pixel) >= 0x70 && Red(pixel) < 0x90;
    };
    for (const uint32_t left : {305u, 440u, 580u, 658u}) {
        EXPECT_GE(CountPixels(shot, left, 235, left + 40, 280, flatGrey), 600u) << "a beacon's picture at " << left;
        EXPECT_EQ(CountPixels(shot, left, 225, left + 40, 290, [](uint32_t pixel) { return Red(pixel) >= 0xD0; }), 0u)
            << "no model's lit top at " << left;
    }
}

// The guard beside the tower is a skinned model playing its wave: with the clocks stopped, the probe
// shows it close up with the arm down and half way through the wave. The arm moves between the two,
// and the guard casts its shadow on the grass by its feet in both.
TEST(SampleRealm, TheGuardWavesAndCastsAShadow)
{
    const fs::path folder = testsupport::FreshFolder("sample-unit");
    const fs::path game = testsupport::SampleWithProbe(folder, "unit.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image down = testsupport::LoadPicture(data / "VeltranaOnline" / "down.png");
    const plat::Image up = testsupport::LoadPicture(data / "VeltranaOnline" / "up.png");
    ASSERT_EQ(down.Width(), up.Width());
    ASSERT_EQ(down.Height(), up.Height());
    const auto guard = [](uint32_t pixel) { return Red(pixel) >= ((pixel >> 8) & 0xFF) + 0x30 && Red(pixel) < 0xD0; };
    // Grass out of the sun: far darker than the lit grass, still green.
    const auto shadow = [](uint32_t pixel) {
        const uint32_t green = (pixel >> 8) & 0xFF;
        return green >= Red(pixel) + 0x10 && green > (pixel & 0xFF) + 0x10 && green < 0x60;
    };
    for (const plat::Image* shot : {&down, &up}) {
        EXPECT_GE(CountPixels(*shot, 440, 300, 560, 420, guard), 300u) << "the guard is drawn";
        EXPECT_GE(CountPixels(*shot, 400, 370, 520, 420, shadow), 150u) << "its shadow lies by its feet";
    }
    size_t moved = 0;
    for (uint32_t y = 300; y < 420; ++y)
        for (uint32_t x = 440; x < 560; ++x) {
            const uint32_t a = testsupport::PixelAt(down, x, y), b = testsupport::PixelAt(up, x, y);
            moved += Red(a) != Red(b) && (Red(a) > Red(b) ? Red(a) - Red(b) : Red(b) - Red(a)) > 32;
        }
    EXPECT_GE(moved, 300u) << "the arm is raised";
}

// The camp fire is a light: seen close, the tower's walls above the flames and the guard beside
// them are warmer with the fire's light than once the fire is hidden.
TEST(SampleRealm, TheCampFireLightsTheTowerBehindIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-firelight");
    const fs::path game = testsupport::SampleWithProbe(folder, "firelight.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image lit = testsupport::LoadPicture(data / "VeltranaOnline" / "lit.png");
    const plat::Image hidden = testsupport::LoadPicture(data / "VeltranaOnline" / "hidden.png");
    ASSERT_EQ(lit.Width(), hidden.Width());
    ASSERT_EQ(lit.Height(), hidden.Height());
    size_t warmer = 0;
    for (uint32_t y = 120; y < 330; ++y)
        for (uint32_t x = 410; x < 620; ++x) {
            const uint32_t a = testsupport::PixelAt(lit, x, y), b = testsupport::PixelAt(hidden, x, y);
            const int red = int(Red(a)) - int(Red(b)), blue = int(a & 0xFF) - int(b & 0xFF);
            warmer += red >= 16 && red >= blue + 12;
        }
    EXPECT_GE(warmer, 2000u) << "the walls glow orange over the fire";
    // The skinned guard beside the fire takes its light too: its red coat is redder with the fire.
    size_t warmerGuard = 0;
    for (uint32_t y = 350; y < 450; ++y)
        for (uint32_t x = 630; x < 690; ++x) {
            const uint32_t a = testsupport::PixelAt(lit, x, y), b = testsupport::PixelAt(hidden, x, y);
            const bool coat = Red(b) >= Green(b) + 16 && Red(b) >= Blue(b) + 16 && Red(a) >= Green(a) + 16;
            const int red = int(Red(a)) - int(Red(b)), blue = int(Blue(a)) - int(Blue(b));
            warmerGuard += coat && red >= 10 && red >= blue + 8;
        }
    EXPECT_GE(warmerGuard, 1000u) << "the guard is lit by the fire";
}

// F9 sets the game's clocks back to the time of the save: the camp fire made again by the load
// burns at once, rather than waiting, without flames, until the clock comes back to the time the
// fire was last seen.
TEST(SampleRealm, TheCampFireBurnsAtOnceInAGameLoadedWithF9)
{
    fs::path data;
    RunProbe("sample-loaded-fire", "loadedfire.lua", data);
    const plat::Image loaded = testsupport::LoadPicture(data / "VeltranaOnline" / "loaded.png");
    const plat::Image hidden = testsupport::LoadPicture(data / "VeltranaOnline" / "hidden.png");
    const auto flame = [](uint32_t pixel) { return Red(pixel) >= 0xE0 && Green(pixel) >= 0xC0; };
    // The flames at the tower's foot (without them, the fire's light on the walls gives at most a
    // hundred such pixels). The picture without the fire shows the pixels counted are the flames';
    // on a busy machine it may still hold a few of them on their way out.
    const size_t flames = CountPixels(loaded, 460, 340, 570, 470, flame);
    EXPECT_GE(flames, 1000u) << "the fire burns";
    EXPECT_LT(CountPixels(hidden, 460, 340, 570, 470, flame) * 4, flames);
}

// Shapes scripts show without meshes: an outline laid on the ground follows the terrain in white,
// and a label shows its text in white; the scene without them has neither.
TEST(SampleRealm, OutlinesOnTheGroundAndLabelsAreDrawnOverTheScene)
{
    const fs::path folder = testsupport::FreshFolder("sample-outline");
    const fs::path game = testsupport::SampleWithProbe(folder, "outline.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image outline = testsupport::LoadPicture(data / "VeltranaOnline" / "outline.png");
    const plat::Image label = testsupport::LoadPicture(data / "VeltranaOnline" / "label.png");
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "plain.png");
    const auto white = [](uint32_t pixel) { return Red(pixel) >= 0xE8 && Green(pixel) >= 0xE8 && Blue(pixel) >= 0xE8; };
    // The outline east of the tower, and the label at its middle.
    const auto lines = [&](const plat::Image& shot) { return CountPixels(shot, 360, 320, 660, 450, white); };
    const auto text = [&](const plat::Image& shot) { return CountPixels(shot, 470, 370, 560, 400, white); };
    EXPECT_GE(lines(outline), 400u) << "the outline's four sides";
    EXPECT_GE(text(label), 40u) << "the label's letters";
    EXPECT_LT(lines(plain), 20u);
    EXPECT_LT(text(plain), 5u);
}

// The texture-slot overlay is recorded through the interface the engine starts: the corner it is
// drawn into is darkened and its slots are framed in their formats' colours (the DXT1 violet, the
// DXT5 blue), neither of which shows without it.
TEST(SampleRealm, TheTextureSlotOverlayIsDrawnByTheInterface)
{
    fs::path data;
    RunProbe("sample-dtmslots", "dtmslots.lua", data);
    const plat::Image slots = testsupport::LoadPicture(data / "VeltranaOnline" / "slots.png");
    const plat::Image plain = testsupport::LoadPicture(data / "VeltranaOnline" / "noslots.png");
    const auto dark = [](uint32_t pixel) { return Red(pixel) < 0x10 && Green(pixel) < 0x10 && Blue(pixel) < 0x18; };
    const auto framed = [](uint32_t pixel) { return Blue(pixel) >= 0xA0 && Green(pixel) < 0x40; };
    const size_t corner = 400 * 300;
    EXPECT_GE(CountPixels(slots, 0, 0, 400, 300, dark), corner * 9 / 10);
    EXPECT_LT(CountPixels(plain, 0, 0, 400, 300, dark), corner / 2);
    EXPECT_GE(CountPixels(slots, 0, 0, 400, 300, framed), 100u);
    EXPECT_LT(CountPixels(plain, 0, 0, 400, 300, framed), 10u);
}

// Objects are drawn where they stand, not where they were placed: when a banner gliding 24 m over
// 12 s has come a quarter and three quarters of its way, it and the walker sent 24 m east the same
// while show their grey along their ways, further west on the screen the second time, and the walker
// is no longer drawn where it was placed; a banner set at once elsewhere between the two pictures
// shows its grey in its new place and none in its old one. (Places on the screen are those of the
// probe's fixed camera; how far the moving ones got depends on the frame rate.)
TEST(SampleRealm, MovingObjectsAreDrawnWhereTheyStand)
{
    const fs::path folder = testsupport::FreshFolder("sample-moving");
    const fs::path game = testsupport::SampleWithProbe(folder, "moving.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    EXPECT_EQ(Log(data).find("probe: failed"), std::string::npos);
    const auto grey = [](uint32_t pixel) {
        const int r = int(Red(pixel)), g = int(Green(pixel)), b = int(Blue(pixel));
        return std::max({r, g, b}) - std::min({r, g, b}) <= 24 && g >= 0x38;
    };
    struct Band {
        uint32_t x0, y0, x1, y1;
    };
    // The grey pixels of a band and their mean column.
    const auto greyIn = [&](const plat::Image& shot, const Band& band) {
        size_t count = 0, columns = 0;
        for (uint32_t y = band.y0; y < band.y1; ++y)
            for (uint32_t x = band.x0; x < band.x1; ++x)
                if (grey(testsupport::PixelAt(shot, x, y)))
                    ++count, columns += x;
        return std::pair<size_t, double>{count, count ? double(columns) / double(count) : 0.0};
    };
    const plat::Image first = testsupport::LoadPicture(data / "VeltranaOnline" / "first.png");
    const plat::Image second = testsupport::LoadPicture(data / "VeltranaOnline" / "second.png");
    // The ways across the screen (east is left), and what shows where each was placed.
    const struct {
        const char* name;
        Band way, placed;
        size_t drawn;
    } movers[] = {{"walker", {430, 344, 600, 372}, {603, 333, 623, 353}, 12},
                  {"gliding banner", {470, 392, 700, 444}, {645, 392, 675, 444}, 200}};
    for (const auto& mover : movers) {
        const auto [before, beforeColumn] = greyIn(first, mover.way);
        const auto [after, afterColumn] = greyIn(second, mover.way);
        EXPECT_GE(before, mover.drawn) << mover.name << " is drawn on its way first";
        EXPECT_GE(after, mover.drawn) << mover.name << " is drawn on its way last";
        EXPECT_LT(afterColumn, beforeColumn - 20) << mover.name << " moved east between the pictures";
        EXPECT_LT(greyIn(second, mover.placed).first, mover.drawn / 4) << mover.name << " left where it was placed";
    }
    const Band jumpedFrom{374, 408, 406, 456}, jumpedTo{300, 367, 332, 415};
    EXPECT_GE(greyIn(first, jumpedFrom).first, 200u) << "the banner stands where it was placed";
    EXPECT_GE(greyIn(second, jumpedTo).first, 200u) << "the banner set at once is drawn in its new place";
    EXPECT_LT(greyIn(second, jumpedFrom).first, 50u) << "and no longer in its old one";
}

// With levels of detail on, the whole vale is one coarse block: its ground and the water of its
// patches are drawn from the block's vertices, as in the stored picture.
TEST(SampleRealm, LevelsOfDetailDrawTheValeAsOneBlock)
{
    const fs::path folder = testsupport::FreshFolder("sample-lod");
    const fs::path game = testsupport::SampleWithProbe(folder, "lod.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "lod.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] = testsupport::CountDifferingPixels(shot, expected, FireLitTower);
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
}

// An influence grid the scripts hand over is laid over the ground in its palette's colours and shown
// on the minimap, as in the stored picture.
TEST(SampleRealm, TheInfluenceGridColoursTheGroundAndTheMinimap)
{
    const fs::path folder = testsupport::FreshFolder("sample-influence");
    const fs::path game = testsupport::SampleWithProbe(folder, "influence.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected =
        testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "influence.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const auto [differing, compared] = testsupport::CountDifferingPixels(shot, expected, FireLitTower);
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
}

// Tufts planted in front of the camera and packed into the terrain's grass records are drawn by the
// grass renderer from its slots (the objects themselves are gone) and cast their shadows on the
// ground, as in the stored picture; with a fade range shorter than the camera's distance to the
// meadow the grass and its shadows are hidden.
TEST(SampleRealm, PackedTuftsAreDrawnAsGrassAndHiddenBeyondTheFadeRange)
{
    const fs::path folder = testsupport::FreshFolder("sample-grass");
    const fs::path game = testsupport::SampleWithProbe(folder, "grass.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: grass classes 1, records in two tiles 150"), std::string::npos) << log;
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "grass.png");
    const plat::Image expected = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "grass.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    // The meadow alone: the realm's fire, guard and walker move on their own clocks. The walker
    // sets out along the meadow's top edge, and how long a trail it has left by the screenshot
    // depends on how fast the frames come: those rows are left out.
    const auto [differing, compared] = testsupport::CountDifferingPixels(
        shot, expected, [](uint32_t x, uint32_t y) { return x < 380 || x >= 640 || y < 425 || y >= 550; });
    EXPECT_LT(differing, compared / 200) << differing << " pixels differ";
    // The meadow's tufts are lighter than the ground between them, and gone once faded out.
    const auto tufts = [](const plat::Image& picture) {
        int bright = 0;
        for (uint32_t x = 400; x < 620; ++x)
            bright += ((testsupport::PixelAt(picture, x, 470) >> 8) & 0xFF) > 0xB0 ? 1 : 0;
        return bright;
    };
    // The tufts' shadows: ground darker than the sun and the sky leave it anywhere else (the realm's
    // road crossing the meadow is dark green too, but bright red).
    const auto shadowed = [](const plat::Image& picture) {
        return CountPixels(picture, 400, 420, 620, 540,
                           [](uint32_t pixel) { return Green(pixel) < 0x40 && Red(pixel) < 0x60; });
    };
    const plat::Image hidden = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    EXPECT_GT(tufts(shot), 10) << "tufts across the meadow";
    EXPECT_GT(shadowed(shot), 500u) << "their shadows";
    EXPECT_EQ(tufts(hidden), 0) << "hidden";
    EXPECT_EQ(shadowed(hidden), 0u) << "with their shadows";
}

// With the far terrain baked, the first frame draws every patch's layers from above into the baked
// texture: the exported top level shows the vale's grass and the sand round its pond, with no tile
// left unbaked. A realm that brings its own "baked.dds" shows that picture instead (a smaller one in
// the top left corner), unless the file cannot be read, when the terrain is baked after all.
TEST(SampleRealm, TheFarTerrainIsBakedFromItsLayersOrLoadedFromTheRealm)
{
    plat::Image solid(plat::GfxFormat::A8R8G8B8, 64, 64);
    std::fill_n(reinterpret_cast<uint32_t*>(solid.Bits(0, 0)), 64 * 64, 0xFF8040C0u);
    std::vector<uint8_t> solidFile;
    ASSERT_TRUE(plat::WriteDDS(solid, &solidFile));
    const std::vector<uint8_t> damagedFile = {'D', 'D', 'S', ' ', 1, 2, 3};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bakedFile;
    } cases[] = {{"none", nullptr}, {"solid", &solidFile}, {"damaged", &damagedFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = testsupport::FreshFolder((std::string("sample-baked-") + c.name).c_str());
        const fs::path game = testsupport::SampleWithProbe(folder, "baked.lua");
        if (c.bakedFile) {
            std::ofstream out(game / "Data" / "Realms" / "Greenvale" / "baked.dds", std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bakedFile->data()), std::streamsize(c.bakedFile->size()));
        }
        const fs::path data = folder / "data";
        ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
        const plat::Image baked = testsupport::LoadPicture(data / "VeltranaOnline" / "baked.tga");
        ASSERT_EQ(baked.Width(), 2048u);
        if (c.bakedFile == &solidFile) {
            // The picture is taken texel for texel, not stretched: beyond it the texture is black.
            for (uint32_t y = 0; y < 2048; y += 31)
                for (uint32_t x = 0; x < 2048; x += 29)
                    ASSERT_EQ(testsupport::PixelAt(baked, x, y), x < 64 && y < 64 ? 0x8441BDu : 0u) << x << ", " << y;
            continue;
        }
        size_t unbaked = 0;
        for (uint32_t y = 0; y < 2048; ++y)
            for (uint32_t x = 0; x < 2048; ++x)
                unbaked += testsupport::PixelAt(baked, x, y) == 0x00FFFFu ? 1 : 0;
        EXPECT_EQ(unbaked, 0u) << "texels left at the tiles' clear colour";
        const uint32_t grass = testsupport::PixelAt(baked, 300, 300), sand = testsupport::PixelAt(baked, 1400, 1500);
        EXPECT_GT((grass >> 8) & 0xFF, ((grass >> 16) & 0xFF) + 20) << std::hex << grass;
        EXPECT_GT((sand >> 16) & 0xFF, (sand & 0xFF) + 40) << std::hex << sand;
    }
}

// Asked for by a script, the billboard atlas is photographed from the sample's billboarded class into
// the game's writable folder: the index names the class's place, the two pictures hold its views.
TEST(SampleRealm, TheBillboardAtlasIsMadeOnRequest)
{
    const fs::path folder = testsupport::FreshFolder("sample-billboards");
    const fs::path game = testsupport::SampleWithProbe(folder, "billboards.lua");
    // The atlas the build photographed goes first: the request makes it again.
    const fs::path textures = game / "textures";
    fs::remove_all(textures);
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string index = testsupport::ReadFile(textures / "billboards.ini");
    EXPECT_NE(index.find("[BillboardMap]"), std::string::npos) << index;
    EXPECT_NE(index.find("Beacon"), std::string::npos) << index;
    EXPECT_EQ(index.find("Tower"), std::string::npos) << "the sample's other classes are not billboarded";
    for (const char* name : {"billboards.tga", "billboards.norm.tga"}) {
        const plat::Image atlas = testsupport::LoadPicture(textures / name);
        EXPECT_EQ(atlas.Width(), 2048u) << name;
        // The clear grey stays where nothing was drawn (the colours are compared without alpha).
        EXPECT_NE(testsupport::PixelAt(atlas, 32, 32), 0x7F7F7Fu) << name << ": the tower in its first view";
        EXPECT_EQ(testsupport::PixelAt(atlas, 4, 32), 0x7F7F7Fu) << name << ": beside it";
        EXPECT_EQ(testsupport::PixelAt(atlas, 512 + 32, 32), 0x7F7F7Fu) << name << ": no second class";
    }
}

// In the editor the brush's outline is drawn over the ground in its own pure green, a colour
// nothing else of the realm shows (the meadow's lightest tufts keep some red and blue).
TEST(SampleRealm, TheEditorDrawsTheBrushOutlineOnTheGround)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit-cursor");
    const fs::path game = testsupport::SampleWithProbe(folder, "editcursor.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const auto outlinePixels = [](const plat::Image& shot) {
        int count = 0;
        for (uint32_t y = 0; y < shot.Height(); ++y)
            for (uint32_t x = 0; x < shot.Width(); ++x) {
                const uint32_t p = testsupport::PixelAt(shot, x, y);
                count += Green(p) >= 200 && Red(p) < 40 && Blue(p) < 40;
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
// The arrows are drawn through the game's editor canvas as the triangles they are made of: the z
// arrow's head is a solid cone, not the loose lines of its triangles.
TEST(SampleRealm, TheEditorsMoveGizmoMovesTheSelectionAndIsDrawnRoundIt)
{
    const fs::path folder = testsupport::FreshFolder("sample-edit-gizmo");
    const fs::path game = testsupport::SampleWithProbe(folder, "editgizmo.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // Pixels whose channel at `shift` (16 red, 0 blue) is strong while the other two are dark.
    const auto pure = [](const plat::Image& shot, int shift, uint32_t x0 = 0, uint32_t y0 = 0, uint32_t x1 = 0,
                         uint32_t y1 = 0) {
        int count = 0;
        for (uint32_t y = y0; y < (y1 ? y1 : shot.Height()); ++y)
            for (uint32_t x = x0; x < (x1 ? x1 : shot.Width()); ++x) {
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
    EXPECT_GT(pure(shot, 0, 495, 350, 530, 385), 300) << "the z arrow's head";
}

// The log's lines of categories shown on the console reach the interface's console, whichever
// thread logged them and whether or not the console existed yet: the render thread's line at boot
// and a wrong method call from the script thread.
TEST(SampleRealm, ShownLogCategoriesReachTheConsole)
{
    const fs::path folder = testsupport::FreshFolder("sample-console");
    const fs::path game = testsupport::SampleWithProbe(folder, "console.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: console: boot's interface lines 1, wrong calls 1"), std::string::npos) << log;
}

// The sample's language gives the engine's texts in the keys' default texts, with their arguments
// filled in, and file times in the date form.
TEST(SampleRealm, TextsComeOutInTheKeysDefaultTexts)
{
    const fs::path folder = testsupport::FreshFolder("sample-translate");
    const fs::path game = testsupport::SampleWithProbe(folder, "translate.lua");
    const fs::path data = folder / "data";
    ASSERT_EQ(RunGame(game / "VeltranaOnline", data), 0);
    const std::string log = Log(data);
    EXPECT_NE(log.find("probe: translate ok"), std::string::npos) << log;
}

// In the editor a square of ground copied as the prefab to place shows its frame on the minimap: a
// white half-transparent square that lightens the ground there.
TEST(SampleRealm, ThePrefabToPlaceIsFramedOnTheMinimap)
{
    fs::path data;
    const std::string log = RunProbe("sample-edit-prefab", "editprefab.lua", data);
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const size_t at = log.find("probe: minimap ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(sscanf(log.c_str() + at, "probe: minimap %u %u %u %u", &x0, &y0, &x1, &y1), 4);
    const plat::Image before = testsupport::LoadPicture(data / "VeltranaOnline" / "before.png");
    const plat::Image after = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    size_t lightened = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t was = testsupport::PixelAt(before, x, y), is = testsupport::PixelAt(after, x, y);
            lightened += Red(is) >= Red(was) + 30 && Green(is) >= Green(was) + 30 && Blue(is) >= Blue(was) + 30;
        }
    // The square of 16 metres covers 40 x 40 pixels of the 160-pixel minimap of the 64-metre vale.
    EXPECT_GT(lightened, 800u);
    EXPECT_LT(lightened, 2400u);
}

// The selection brush drags a selection holding the camp fire through the terminal's input: the
// fire is dragged as the object the sample's ParticleOnClick gives for it, and neither when the
// filter leaves its class out nor when the hook gives nothing or fails, which the console shows.
TEST(SampleRealm, TheEditorDragsTheCampFireAsItsHookGivesIt)
{
    fs::path data;
    const std::string log = RunProbe("sample-edit-particle", "editparticle.lua", data);
    EXPECT_NE(log.find("Error while calling LUA function: ParticleOnClick"), std::string::npos);
    EXPECT_NE(log.find("no fire here"), std::string::npos);
    EXPECT_EQ(log.find("a nil value"), std::string::npos) << log;
}

// A second tower held under the mouse with the placement brush and turned beside the sample's
// tower shows where it would dock: cubes at both towers' snap spots and the line between them, in
// the magenta the sample gives the spots' colour name, a colour nothing else of the realm shows.
TEST(SampleRealm, TheEditorShowsWhereAHeldTowerWouldDockAndDocksIt)
{
    fs::path data;
    RunProbe("sample-edit-snap", "editsnap.lua", data);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image played = testsupport::LoadPicture(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "ground.png");
    EXPECT_EQ(CountPixels(played, 0, 0, played.Width(), played.Height(), Magenta), 0u);
    EXPECT_GT(CountPixels(shot, 0, 0, shot.Width(), shot.Height(), Magenta), 25u);
}

// Scripts ask fresh objects of several entities their mesh counts every frame while frames are built
// and the objects of the frame before are freed: each answers its entity's mesh's counts, and the
// render objects the question makes on the script thread share their meshes and shaders safely with
// the frame builder and the render thread. Then the entities' states are dropped for reloading
// every frame while scripts ask the counts and error states over and over: the script thread, the
// frame builder and the render thread build, read and drop the same states' render data at once,
// and the answers stay those of the states' own meshes, none the error model.
TEST(SampleRealm, FreshObjectsAnswerTheirMeshCountsWhileFramesAreBuilt)
{
    fs::path data;
    RunProbe("sample-meshcounts", "meshcounts.lua", data);
}

// Scripts change and ask the renderer's state every frame while frames are built and drawn: the
// camera's projection offset, objects' bounding spheres, sky sprites, particle systems and more.
// Textures they make have no file, so none is logged as missing. A value graph's window, a face's
// height and a word past their bounds are refused with the reason, and the game plays on.
TEST(SampleRealm, ScriptsReachTheRenderersStateWhileFramesAreBuilt)
{
    fs::path data;
    const std::string log = RunProbe("sample-scriptrender", "scriptrender.lua", data);
    EXPECT_EQ(log.find("Texture ':synth_"), std::string::npos) << log;
    for (const char* refusal :
         {"DSG.SetWindow: a window wider than 16384 pixels is refused",
          "Font \"DejaVu Sans,65535\", for the text \"tall\": a character height of 65535 pixels is not within 1 "
          "to 1024; the default font is used",
          "A text of more than 16384 bytes is not drawn: \"WWWWWWWWWW"})
        EXPECT_NE(log.find(refusal), std::string::npos) << refusal;
}

// The script libraries as the booted game registers them, each answer compared exactly (the
// probe lists them). Boot scripts see the key bindings as off until the boot has made them.
TEST(SampleRealm, ScriptLibrariesAnswerExactlyAsTheGameRegistersThem)
{
    fs::path data;
    RunProbe("sample-exports", "exports.lua", data);
}

// Requests that make the renderer build its device resources anew leave a game that draws on: the
// video mode changes in the menu while its clip plays, and comes back; the water's target sizes
// set far out of range are held to what the renderer can make.
TEST(SampleRealm, VideoModesAndTargetSizesLeaveAGameThatDrawsOn)
{
    fs::path data;
    RunProbe("sample-rendersettings", "rendersettings.lua", data);
}

// The application frame's answers in the played realm (the probe lists them): a screenshot written
// at the size asked for, pause references, a missing save, a new realm's ground and objects.
TEST(SampleRealm, TheApplicationFrameAnswersAsAGameMakerAsks)
{
    fs::path data;
    RunProbe("sample-appframe", "appframe.lua", data);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "small.png");
    EXPECT_EQ(shot.Width(), 64u);
    EXPECT_EQ(shot.Height(), 48u);
}
