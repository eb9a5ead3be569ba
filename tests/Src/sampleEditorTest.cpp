// The sample's editor as a level designer meets it in the booted game: each probe plays the realm,
// switches the editor on and edits; a run that stops drawing frames is ended after a generous limit
// and fails its test.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(testsupport::WaitForProgram(pid, 240), 0) << probe << ": the game ended by itself, with success";
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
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

} // namespace
