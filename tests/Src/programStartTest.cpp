// Starts the assembled sample game the way a player would, headless, and checks what one run
// leaves behind: the boot's log lines, a screenshot of its frames and a clean end.
#include "ScreenshotCompare.h"
#include "support/LogCapture.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunProgram(const std::vector<std::string>& args, const std::string& dataHome)
{
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::filesystem::path(dataHome) / "config").c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, PROGRAM_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return testsupport::WaitForProgram(pid);
}

// The C library's settings in a process's environment as /proc gives it. The loader splits the setting
// in place as it reads it, so the parts after the first stand as entries of their own.
std::string TunablesIn(const std::string& environment)
{
    const std::string key = "GLIBC_TUNABLES=";
    std::string value;
    bool inside = false;
    for (size_t start = 0, end; start < environment.size(); start = end + 1) {
        end = std::min(environment.find('\0', start), environment.size());
        const std::string entry = environment.substr(start, end - start);
        if (entry.rfind(key, 0) == 0) {
            value = entry.substr(key.size());
            inside = true;
        } else if (inside && entry.rfind("glibc.", 0) == 0) {
            value += ":" + entry;
        } else {
            inside = false;
        }
    }
    return value;
}

// One of this process's environment variables, which the programs it starts inherit, put back as it
// was when this goes.
class ScopedSetting {
public:
    explicit ScopedSetting(const char* name) : m_name(name)
    {
        const char* own = getenv(name);
        m_had = own != nullptr;
        m_own = own ? own : "";
    }
    ~ScopedSetting() { Set(m_had ? m_own.c_str() : nullptr); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    // Null clears it.
    void Set(const char* value) { value ? setenv(m_name.c_str(), value, 1) : unsetenv(m_name.c_str()); }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_own;
};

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
          "LuaAutorunOp ended\n", "*** Debug::Done()\r\n", "particle systems loaded: fire true\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("attempt to index"), std::string::npos) << "the start-up scripts raised an error";
    EXPECT_EQ(text.find("SetVar(VarID, Value)"), std::string::npos)
        << "the start-up scripts set a variable they may not";
    EXPECT_EQ(text.find("registered more than once"), std::string::npos) << "one setting has two variables";
    EXPECT_EQ(text.find(" Error] "), std::string::npos) << "a clean run logs no error: " << text;
    // The controllers stop at shutdown, while the log is still open.
    const size_t controllers = text.find("XBox 360 Controller refresh thread closed!");
    ASSERT_NE(controllers, std::string::npos);
    EXPECT_LT(controllers, text.find("*** Debug::Done()"));
    // The sample's scripts wrote a screenshot of the menu frame into the user's data folder.
    EXPECT_GT(std::filesystem::file_size(user / "smoke.png"), 0u);
}

// The menu the interface draws from the sample's scripts: a frame, text, a button and the minimap's
// window as in the stored picture of it (the clip's window aside, which shows whatever frame is due),
// and the clip playing in its window.
static void ExpectTheMenuAndItsClip(const std::filesystem::path& data)
{
    using testsupport::PixelAt;
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const plat::Image expected =
        testsupport::LoadPicture(std::filesystem::path(getenv("ENGINE_FIXTURES")) / "app" / "menu.png");
    ASSERT_EQ(shot.Width(), expected.Width());
    ASSERT_EQ(shot.Height(), expected.Height());
    const uint32_t w = shot.Width();
    const auto inClip = [w](uint32_t x, uint32_t y) { return x >= w - 300 && x < w - 80 && y >= 330 && y < 550; };
    const auto [differing, compared] = testsupport::CountDifferingPixels(shot, expected, inClip);
    // Anti-aliased glyph edges may differ between versions of the software rasteriser.
    EXPECT_LT(differing, compared / 1000) << differing << " pixels differ";
    const uint32_t palette[4] = {0xE02020, 0x20E020, 0x2020E0, 0xF0F0F0};
    size_t inPalette = 0;
    for (uint32_t y = 340; y < 540; y += 10)
        for (uint32_t x = w - 290; x < w - 90; x += 10)
            for (uint32_t colour : palette) {
                bool near = true;
                for (int shift : {0, 8, 16})
                    near &= std::abs(int((PixelAt(shot, x, y) >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= 12;
                inPalette += near;
            }
    EXPECT_GT(inPalette, 350u) << "the clip's frame fills its window";
}

TEST(Program, TheMenuIsDrawnByTheInterfaceAndPlaysItsClip)
{
    const auto data = testsupport::FreshFolder("program-menu");
    ASSERT_EQ(RunProgram({PROGRAM_PATH}, data.string()), 0);
    ExpectTheMenuAndItsClip(data);
}

// The menu's text is drawn in the font the sample ships, not in whatever the system has: with a
// system font library that knows no font at all, the menu is the same picture.
TEST(Program, TheMenuIsWrittenInTheFontTheSampleShips)
{
    const auto data = testsupport::FreshFolder("program-menu-font");
    const std::filesystem::path noFonts = data / "no-fonts.conf";
    std::ofstream(noFonts) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    ScopedSetting fontConfig("FONTCONFIG_FILE");
    fontConfig.Set(noFonts.c_str());
    ASSERT_EQ(RunProgram({PROGRAM_PATH}, data.string()), 0);
    ExpectTheMenuAndItsClip(data);
}

// tools/run --smoke asks the sample to enter its realm at once: the newcomer's first picture is the
// realm under its sky with the minimap in the top right corner, not the menu's panel.
TEST(Program, TheSmokeRunOfToolsRunShowsTheRealm)
{
    const auto data = testsupport::FreshFolder("program-smoke-play");
    setenv("VELTRANA_PLAY", "1", 1);
    const int status = RunProgram({PROGRAM_PATH}, data.string());
    unsetenv("VELTRANA_PLAY");
    ASSERT_EQ(status, 0);
    const plat::Image shot = testsupport::LoadPicture(data / "VeltranaOnline" / "smoke.png");
    const uint32_t w = shot.Width();
    const uint32_t sky = testsupport::PixelAt(shot, 400, 20);
    EXPECT_GT(sky & 0xFF, ((sky >> 16) & 0xFF) + 16) << "blue sky above the realm: " << std::hex << sky;
    EXPECT_NE(testsupport::PixelAt(shot, 60, 60) & 0xFFFFFF, 0x1C2A38u) << "no menu panel";
    EXPECT_EQ(testsupport::PixelAt(shot, w - 171, 90) & 0xFFFFFF, 0u) << "the minimap's black frame";
    for (const auto& entry : std::filesystem::directory_iterator(data / "VeltranaOnline" / "logs")) {
        const std::string text = testsupport::ReadFile(entry.path());
        EXPECT_EQ(text.find(" Error] "), std::string::npos) << "a clean run logs no error: " << text;
    }
}

// A game folder of its own beside a copy of the program: its scripts record the steps of the boot.
TEST(Program, BootsInItsOrderAndShutsDown)
{
    const auto folder = testsupport::FreshFolder("boot-order");
    const auto program = testsupport::MakeGame("bootorder", folder);
    ASSERT_EQ(testsupport::WaitForProgram(testsupport::StartProgram(program)), 0);

    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("boot order: global-autorun libraries renderer terrain-types classes console frames ending "
                       "console-destroyed done"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Version: 1.02.003\n"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(folder / "data" / "VeltranaOnline" / "shot.png"), 0u);
}

// A version file that holds only three numbers, closed by a newline as editors leave it, changes
// those numbers but not the version texts the boot shows.
TEST(Program, AVersionFileOfThreeNumbersKeepsTheVersionTexts)
{
    const auto folder = testsupport::FreshFolder("boot-three-numbers");
    const auto program = testsupport::MakeGame("bootorder", folder);
    std::ofstream(program.parent_path() / "Version.txt", std::ios::trunc) << "3.5.12\n";
    ASSERT_EQ(testsupport::WaitForProgram(testsupport::StartProgram(program)), 0);
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("Version: 2.01.281\n"), std::string::npos) << log;
}

// A save killed while it was written leaves its temporary file; the next start removes it and keeps
// the saves and every other file.
TEST(Program, StartRemovesTheTemporariesOfKilledSaves)
{
    namespace fs = std::filesystem;
    const auto folder = testsupport::FreshFolder("boot-save-temporaries");
    const auto program = testsupport::MakeGame("bootorder", folder);
    const fs::path data = folder / "data" / "VeltranaOnline";
    fs::create_directories(data / "Saves");
    for (const char* name : {"slot.sav", "slot.sav.savetmp", "Saves/old.sav.savetmp", "notes.tmp"})
        std::ofstream(data / name) << "bytes";
    ASSERT_EQ(testsupport::WaitForProgram(testsupport::StartProgram(program)), 0);
    EXPECT_FALSE(fs::exists(data / "slot.sav.savetmp"));
    EXPECT_FALSE(fs::exists(data / "Saves" / "old.sav.savetmp"));
    EXPECT_TRUE(fs::exists(data / "slot.sav"));
    EXPECT_TRUE(fs::exists(data / "notes.tmp"));
}

// The program starts itself again with its heap on huge pages and every thread allocating from it,
// keeping what the player set for the C library's allocator; when both are set it starts once.
TEST(Program, StartsItsHeapOnHugePagesKeepingThePlayersAllocatorSettings)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators take no such settings";
#endif
    const struct {
        const char* given;
        const char* runsWith;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
        {"glibc.malloc.arena_max=4", "glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2", "glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2"},
    };
    // The developer's own setting would stand in the case that gives none; it is put back after.
    ScopedSetting tunables("GLIBC_TUNABLES");
    for (const auto& c : cases) {
        const auto folder = testsupport::FreshFolder("heap-settings");
        const auto program = testsupport::MakeGame("bootorder", folder);
        tunables.Set(c.given);
        const pid_t pid = testsupport::StartProgram(program);
        ASSERT_GT(pid, 0);
        // The run that writes the log is the one the game goes on in.
        const auto logs = folder / "data" / "VeltranaOnline" / "logs";
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kStallSeconds);
        int status = 0;
        pid_t ended = 0;
        while (!std::filesystem::exists(logs) && (ended = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < giveUp)
            usleep(10000);
        ASSERT_EQ(ended, 0) << "the program ended before it wrote its log";
        const bool wroteLog = std::filesystem::exists(logs);
        const std::string environment = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_EQ(testsupport::WaitForProgram(pid), 0);
        EXPECT_TRUE(wroteLog) << "no log within " << testsupport::kStallSeconds << " s";
        EXPECT_EQ(TunablesIn(environment), c.runsWith) << (c.given ? c.given : "(none given)");
    }
}

// One running game per user: a second start while the first runs ends at once, without a log.
TEST(Program, SecondStartEndsSilently)
{
    const auto data = testsupport::FreshFolder("program-twice");
    setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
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

// A start-up failure has an exit status of its own, apart from a crash's 255.
TEST(Program, ADamagedBootPackEndsWithTheStartupFailureStatus)
{
    namespace fs = std::filesystem;
    const auto folder = testsupport::FreshFolder("damaged-boot-pack");
    testsupport::CopySampleGame(folder / "game");
    fs::resize_file(folder / "game" / "Packs" / "Boot" / "boot.kpk", 3000);
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    // A box answered without display is written to the error stream: the run's goes to a file.
    const fs::path errors = folder / "stderr.txt";
    const int saved = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    const pid_t run = testsupport::StartProgram(folder / "game" / "VeltranaOnline");
    dup2(saved, STDERR_FILENO);
    close(file);
    close(saved);
    EXPECT_EQ(testsupport::WaitForProgram(run), 2);
    // The log holds the text as the player reads it, not also its template.
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("Critical Error: The game's start-up scripts could not be run: "), std::string::npos) << log;
    EXPECT_EQ(log.find("KGE_NO_AUTORUN"), std::string::npos) << log;
    // The player's box says what happened, although no script can translate it yet.
    const std::string shown = testsupport::ReadFile(errors);
    EXPECT_NE(shown.find("Message box \"Critical Error\": The game's start-up scripts could not be run: "),
              std::string::npos)
        << shown;
}
