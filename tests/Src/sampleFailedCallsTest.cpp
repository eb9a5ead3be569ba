// Calls that cannot do what they are asked answer failure and leave the game as it was: a video mode
// without a pixel, F9 on a quick save that is damaged, cut short or foreign, a custom texture from a
// file that is no texture, screenshots asked for on consecutive frames, the terrain's texture files
// outside developer mode, and a texture set that does not exist. The probe failures.lua makes the
// calls in the played sample and checks the answers; the log and the game's folder are checked here.
#include "ProgramRun.h"
#include "ScreenshotCompare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CaseRun {
    fs::path folder;
    std::string log;
};

CaseRun RunCase(const std::string& name, void (*prepare)(const fs::path& game) = nullptr)
{
    CaseRun run{testsupport::FreshFolder("sample-failures-" + name), {}};
    const fs::path game = testsupport::SampleWithProbe(run.folder, "failures.lua");
    if (prepare)
        prepare(game);
    setenv("FAILURES_CASE", name.c_str(), 1);
    // The probe presses the sample's keys through the terminal's input.
    setenv("ENGINE_TEST_INPUT", "1", 1);
    const testsupport::ProgressedRun ran = testsupport::RunSampleProbe(run.folder);
    unsetenv("FAILURES_CASE");
    unsetenv("ENGINE_TEST_INPUT");
    EXPECT_EQ(ran.status, 0) << name << ": it stood at: " << ran.progress;
    run.log = testsupport::ReadProgramLog(run.folder);
    EXPECT_NE(run.log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(run.log, 6000);
    return run;
}

TEST(SampleFailedCalls, AVideoModeWithoutAPixelIsRefusedAndTheModeStays)
{
    RunCase("videoMode");
}

// The realm plays on, the log names the file and why it was not loaded, and the player is told on
// screen what that means, in lines that fit the window (the probe reads the screen's lines; the log
// keeps them), once each.
struct SpoiltSave {
    const char* name;
    // The reader's account, in the log only; null where the player's words say it all.
    const char* detail;
    const char* shown;
};

constexpr char kDamaged[] = "the file is damaged, or is no save (the log says more)";

class SampleFailedLoads : public testing::TestWithParam<SpoiltSave> {};

TEST_P(SampleFailedLoads, F9OnASpoiltQuickSaveKeepsTheRealmPlaying)
{
    const CaseRun run = RunCase(GetParam().name);
    EXPECT_NE(run.log.find("Loading of file failed: AppData/quick.sav"), std::string::npos) << run.log;
    for (const char* reason : {GetParam().detail, GetParam().shown}) {
        if (!reason)
            continue;
        const std::string told = std::string("The game saved in AppData/quick.sav cannot be loaded: ") + reason + "\n";
        EXPECT_NE(run.log.find(told), std::string::npos) << told << run.log;
        EXPECT_EQ(run.log.find(told), run.log.rfind(told)) << told;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SampleFailedLoads,
    testing::Values(SpoiltSave{"damagedSave", "damaged pool: record of handle 1", kDamaged},
                    SpoiltSave{"truncatedSave", "block record lies outside the pool", kDamaged},
                    // One byte changed: only the page's checksum tells.
                    SpoiltSave{"changedByteSave",
                               "a page's compressed bytes are damaged: they do not expand to the bytes their checksum "
                               "was made of",
                               kDamaged},
                    SpoiltSave{"foreignSave", "Invalid blockpool", kDamaged},
                    SpoiltSave{"otherWorldSave", nullptr,
                               "the realm it was saved in is not one of the game's, or its objects do not read"}),
    [](const testing::TestParamInfo<SpoiltSave>& info) { return std::string(info.param.name); });

TEST(SampleFailedCalls, ACustomTextureOfAFileThatIsNoTextureAnswersFailure)
{
    const CaseRun run = RunCase("customTexture");
    EXPECT_NE(run.log.find("not loaded from appdata/cut.dds: LoadTexture failed"), std::string::npos) << run.log;
}

// Each loader's failure is in the log, with the file it names.
TEST(SampleFailedCalls, EveryLoaderAnswersFailureForAMissingDamagedOrForeignFileAndChangesNothing)
{
    const CaseRun run = RunCase("loaders");
    for (const char* line : {"heights AppData/missing.grid: File Not Found", "-> AppData/damaged.grid: 920 bytes",
                             "bit grid AppData/foreign.dds: Persist Error",
                             "blend image AppData/damaged.dds not loaded",
                             "not loaded from AppData/foreign.type: No texture header",
                             "baked terrain not loaded from AppData/damaged-baked.dds: Invalid Format",
                             "ambient occlusion not loaded from AppData/Missing/ao.dds",
                             "Can't change world: AppData/ForeignWorld/realms.xml is no realm list",
                             "Can't change world: AppData/OtherWorld/realms.xml has no realm named Greenvale",
                             "Can't change world: the realm AppData/BrokenWorld/Greenvale/ does not read"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
}

TEST(SampleFailedCalls, ScreenshotsAskedForOnConsecutiveFramesAreEachWritten)
{
    RunCase("screenshots");
}

TEST(SampleFailedCalls, TheTerrainsTexturesAreNotWrittenIntoTheGamesFolder)
{
    const CaseRun run = RunCase("terrainTextures");
    EXPECT_FALSE(fs::exists(run.folder / "game" / "write" / "terrain.diff.tga"));
    EXPECT_FALSE(fs::exists(run.folder / "game" / "write" / "terrain.norm.tga"));
}

// A set that exists but holds nothing of the sample's, taken and left again, gives the picture back.
TEST(SampleFailedCalls, AnUnknownTextureSetIsRefusedAndLeavingASetGivesThePictureBack)
{
    const CaseRun run = RunCase("textureSet", [](const fs::path& game) { fs::create_directories(game / "Textures" / "Other"); });
    const fs::path data = run.folder / "data" / "VeltranaOnline";
    const plat::Image before = testsupport::LoadPicture(data / "before.png");
    const plat::Image after = testsupport::LoadPicture(data / "after.png");
    const auto [differing, compared] =
        testsupport::CountDifferingPixels(after, before, [](uint32_t, uint32_t) { return false; });
    EXPECT_LT(differing * 20, compared) << differing << " of " << compared;
}

} // namespace
