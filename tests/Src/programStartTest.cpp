// Starts the assembled sample game the way a player would, headless, and checks what one run
// leaves behind: the boot's log lines, a screenshot of its frames and a clean end.
#include "platform/image/imgFile.h"
#include "platform/image/imgImage.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunProgram(const std::vector<std::string>& args, const std::string& dataHome)
{
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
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

// The lit pixels of a screenshot (any channel above a quarter) inside and outside a box at the top
// left.
struct LitPixels {
    int inside = 0, outside = 0;
};

LitPixels CountLitPixels(const std::filesystem::path& path, uint32_t boxWidth, uint32_t boxHeight)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plat::Image image;
    std::string error;
    EXPECT_TRUE(plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &error)) << error;
    LitPixels lit;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0));
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const uint32_t c = row[x];
            if (((c >> 16) & 0xFF) > 0x40 || ((c >> 8) & 0xFF) > 0x40 || (c & 0xFF) > 0x40)
                ++(x < boxWidth && y < boxHeight ? lit.inside : lit.outside);
        }
    }
    return lit;
}

} // namespace

TEST(Program, BootsDrawsAndExitsCleanly)
{
    const auto data = testsupport::FreshFolder("program-data");
    ASSERT_EQ(RunProgram({PROGRAM_PATH, "--some", "two words"}, data.string()), 0);
    const auto user = data / "VeltranaOnline";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(user / "logs"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = testsupport::ReadFile(files[0]);
    EXPECT_EQ(text.find("*** executable info\r\n"), 0u);
    EXPECT_NE(text.find("VeltranaOnline started, command line: "), std::string::npos);
    EXPECT_NE(text.find("--some \"two words\"\n"), std::string::npos);
    for (const char* line :
         {"Language: English\n", "Version: 0.01.001\n", "bootInit_FileSystems: ", "bootInit_RegisterScriptFuncitons: ",
          "InitPreload: ", "LuaAutoRun: ", "InitPostLoad: ", "boot_start start: ", "boot_start packs mounted: ",
          "LuaAutorunOp ended\n", "*** Debug::Done()\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The sample's scripts wrote a screenshot of the menu frame into the user's data folder: a
    // cleared frame with the frame-time counter in its top left corner.
    const LitPixels lit = CountLitPixels(user / "smoke.png", 70, 30);
    EXPECT_GT(lit.inside, 100) << "the counter's digits";
    EXPECT_EQ(lit.outside, 0);
}

// A game folder of its own beside a copy of the program: its scripts record the steps of the boot.
TEST(Program, BootsInItsOrderAndShutsDown)
{
    namespace fs = std::filesystem;
    const auto folder = testsupport::FreshFolder("boot-order");
    const auto game = folder / "game";
    fs::copy(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "bootorder", game, fs::copy_options::recursive);
    for (const char* packs : {"Packs/Boot/Persist", "Packs/Boot/Preload"})
        fs::create_directories(game / packs);
    fs::copy_file(PROGRAM_PATH, game / "VeltranaOnline");
    fs::permissions(game / "VeltranaOnline", fs::perms::owner_exec, fs::perm_options::add);

    const auto data = folder / "data";
    std::vector<std::string> args = {(game / "VeltranaOnline").string()};
    std::vector<char*> argv = {args[0].data(), nullptr};
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    unsetenv("VELTRANA_SMOKE");
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string log;
    for (const auto& entry : fs::directory_iterator(data / "VeltranaOnline" / "logs"))
        log = testsupport::ReadFile(entry.path());
    EXPECT_NE(log.find("boot order: global-autorun libraries renderer terrain-types classes console frames ending "
                       "console-destroyed done"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Version: 1.02.003\n"), std::string::npos);
    EXPECT_GT(fs::file_size(data / "VeltranaOnline" / "shot.png"), 0u);
}

// One running game per user: a second start while the first runs ends at once, without a log.
TEST(Program, SecondStartEndsSilently)
{
    const auto data = testsupport::FreshFolder("program-twice");
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    std::string path = PROGRAM_PATH;
    char* argv[] = {path.data(), nullptr};
    pid_t first, second;
    ASSERT_EQ(posix_spawn(&first, PROGRAM_PATH, nullptr, nullptr, argv, environ), 0);
    // The first holds its instance lock once it has written its log.
    const auto logs = data / "VeltranaOnline" / "logs";
    for (int i = 0; i < 500 && !std::filesystem::exists(logs); ++i)
        usleep(10000);
    ASSERT_EQ(posix_spawn(&second, PROGRAM_PATH, nullptr, nullptr, argv, environ), 0);
    int status = -1;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int firstStatus = -1;
    EXPECT_EQ(waitpid(first, &firstStatus, WNOHANG), 0) << "the first run was still going";
    waitpid(first, &firstStatus, 0);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(logs))
        ++count;
    EXPECT_EQ(count, 1u);
}
