// The sample game played through its real boot: it enters its realm, places its objects and moves
// them; a probe script places and attaches an object, moves the tower, saves, spoils the world,
// loads the save and compares what it finds with what it saved.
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
