// The folder of its own every test program works in, whatever folder it is started from.
#include "support/ScratchFolder.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Set for a copy of this program started by a test below: the file it names receives the folder the
// copy worked in.
constexpr const char* kReport = "TEST_FOLDER_REPORT";

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs this program's test TestFolder.ReportsItsFolder from `start`, as a program started anew (not
// the child of a test program), and returns the folder it worked in.
std::string RunCopyFrom(const fs::path& start)
{
    const fs::path report = fs::current_path() / "report.txt";
    std::vector<std::string> variables = {std::string(kReport) + "=" + report.string()};
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("ENGINE_TEST_FOLDER=", 0) != 0 && std::string(*entry).rfind(kReport, 0) != 0)
            variables.push_back(*entry);
    std::vector<char*> env;
    for (std::string& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=TestFolder.ReportsItsFolder";
    char* argv[] = {program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, start.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return testsupport::ReadFile(report);
}

} // namespace

TEST(TestFolder, ReportsItsFolder)
{
    if (const std::string report = Variable(kReport); !report.empty())
        std::ofstream(report) << fs::current_path().string();
}

TEST(TestFolder, IsTheWorkingFolderHomeAndXdgFoldersUnderTheTemporaryFolder)
{
    const fs::path here = fs::current_path();
    EXPECT_NE(here, testsupport::StartingFolder());
    EXPECT_TRUE(fs::equivalent(here.parent_path(), fs::temp_directory_path())) << here;
    EXPECT_EQ(Variable("HOME"), here.string());
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), here.string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        EXPECT_EQ(Variable(name).rfind(here.string() + "/", 0), 0u) << name << " = " << Variable(name);
    EXPECT_TRUE(fs::is_directory(Variable("ENGINE_FIXTURES"))) << "the fixtures are found wherever the program runs";
}

TEST(TestFolder, EachRunGetsANewOneAndItGoesWhenTheRunEnds)
{
    // Started from this test's own folder, as a run by hand from the source tree would be: what the
    // copies write stays out of the folder they start in.
    const fs::path start = testsupport::FreshFolder("start");
    const std::string first = RunCopyFrom(start);
    const std::string second = RunCopyFrom(start);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(fs::path(first), start);
    EXPECT_FALSE(fs::exists(first)) << "the folder of a run that ended normally is removed";
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::is_empty(start)) << "nothing lands in the folder a run starts in";
}

TEST(TestFolder, AForkedChildThatExitsLeavesItToItsParent)
{
    const pid_t child = fork();
    if (child == 0)
        std::exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(fs::is_directory(fs::current_path()));
}

TEST(TestFolderDeathTest, AProgramStartedAgainForADeathTestWorksInTheSameFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The program started again runs this body again: the first run's folder reaches it through the
    // environment, which the second run leaves as it found it.
    setenv("FOLDER_OF_THE_FIRST_RUN", fs::current_path().c_str(), 0);
    EXPECT_EXIT(std::_Exit(fs::current_path() == Variable("FOLDER_OF_THE_FIRST_RUN") ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}
