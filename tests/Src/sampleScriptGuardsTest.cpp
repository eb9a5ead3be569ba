// The engine's calls into scripts survive what a script does to them, in the booted sample: a
// terminal replaced by a userdata or by a table whose reads raise fails each input event with a
// reported error, and a frame handler that never ends is stopped by the watchdog; the frames go on
// and the game ends as the probe asks.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SampleScriptGuards, BrokenTerminalsAndRunawayHandlersAreReportedAndTheGameGoesOn)
{
    const fs::path folder = testsupport::FreshFolder("sample-script-guards");
    const fs::path game = folder / "game";
    testsupport::CopySampleGame(game);
    fs::copy_file(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes" / "scriptguards.lua", game / "probe.lua");
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("ENGINE_TEST_INPUT", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    const pid_t pid = testsupport::StartProgram(game / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    unsetenv("ENGINE_TEST_INPUT");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::WaitForProgram(pid, 240), 0) << "the game ended by itself, with success";
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("attempt to index a userdata value"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: no terminal field"), std::string::npos) << log;
    EXPECT_NE(log.find("the script ran for more than 1 s and was stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: frames went on after the runaway handler"), std::string::npos) << log;
}

} // namespace
