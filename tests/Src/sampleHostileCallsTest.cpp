// Every engine function the booted sample's script state holds, called as a hostile mod would call
// it (the probe hostile.lua holds the argument lists and the few functions left out, with their
// reasons): the game lives through all of them and ends as the probe asks, and no call takes long.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The longest a single call may take. A call that takes the frame lock waits out the frame being
// built, and the sanitizers slow a frame several times over, more so with other games beside it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr const char* kSlowestCallMs = "20000";
#else
constexpr const char* kSlowestCallMs = "5000";
#endif

TEST(SampleHostileCalls, EveryFunctionLivesThroughHostileArguments)
{
    const fs::path folder = testsupport::FreshFolder("sample-hostile");
    const fs::path game = folder / "game";
    testsupport::CopySampleGame(game);
    fs::copy_file(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes" / "hostile.lua", game / "probe.lua");
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    setenv("HOSTILE_SLOWEST_MS", kSlowestCallMs, 1);
    const pid_t pid = testsupport::StartProgram(game / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    unsetenv("HOSTILE_SLOWEST_MS");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::WaitForProgram(pid, 240), 0) << "the game ended by itself, with success";
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(log.find("probe: failed"), std::string::npos);
    // Calls that must have been made: the sweep reached the script state's functions.
    const size_t counted = log.find(" functions, ");
    ASSERT_NE(counted, std::string::npos);
}

} // namespace
