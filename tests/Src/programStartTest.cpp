// Starts the built program the way a player would and checks what one run leaves behind.
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunProgram(const std::vector<std::string>& args, const std::string& dataHome)
{
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, PROGRAM_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Program, StartsLogsAndExitsCleanly)
{
    const auto data = testsupport::FreshFolder("program-data");
    ASSERT_EQ(RunProgram({PROGRAM_PATH, "--some", "two words"}, data.string()), 0);
    const auto logs = data / "VeltranaOnline" / "logs";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = testsupport::ReadFile(files[0]);
    EXPECT_EQ(text.find("*** executable info\r\n"), 0u);
    EXPECT_NE(text.find("VeltranaOnline started, command line: "), std::string::npos);
    EXPECT_NE(text.find("--some \"two words\"\n"), std::string::npos);
    EXPECT_NE(text.find("*** Debug::Done()\r\n"), std::string::npos);
}
