// Developer mode comes from the command line or the user's settings file, never from scripts.
#include "Src/app/appConfigVars.h"
#include "Src/app/appDeveloperMode.h"
#include "KGE/lua/luaBase.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "KSL/crash/crCrash.h"
#include "KSL/data/crRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs one start with the given command line and settings text, null meaning no settings file. The
// file is removed before and after, and the setting goes back to false, so one case cannot turn on
// the next.
bool DeveloperAfterStart(const char* commandLine, const char* settings)
{
    KSL::SetAppName("VeltranaOnline");
    const std::filesystem::path file = KGE::UserSettingsFile();
    std::filesystem::remove(file);
    if (settings) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << settings;
    }
    KSL::SetCmdLine(commandLine);
    KGE::ReadDeveloperMode();
    const bool on = KGE::g_bDeveloper;
    // The mode is kept in two places, the plain flag and the setting, and they have to agree after
    // each start.
    EXPECT_EQ(on, KGE::AppVars::Developer.GetValue());
    std::filesystem::remove(file);
    KGE::AppVars::Developer.SetValue(false);
    return on;
}

// In the quoted case "--developer mode" is a single argument and so not the switch. In the file,
// both the section name and the value count.
TEST(DeveloperMode, TheSwitchOrTheUsersSettingsTurnItOn)
{
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", nullptr));
    EXPECT_TRUE(DeveloperAfterStart("VeltranaOnline --developer", nullptr));
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline \"--developer mode\"", nullptr));
    EXPECT_FALSE(DeveloperAfterStart("--developer", nullptr)); // the program's own name is no switch
    EXPECT_TRUE(DeveloperAfterStart("VeltranaOnline", "[Settings]\nDeveloper=1\n"));
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", "[Settings]\nDeveloper=0\n"));
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", "[Other]\nDeveloper=1\n"));
}

// Volatile, so the compiler has to load the pointer at run time and cannot drop or rework the
// write as one known to go to null.
int* volatile g_nowhere = nullptr;

// Without no_sanitize a build with the null check would report the write itself before the real
// fault reached the crash handler.
__attribute__((noinline, no_sanitize("null"))) int CrashByNullWrite()
{
    *g_nowhere = 1;
    return 0;
}

// Run in the child of a death test: starts as the game does with the command line, then faults.
void CrashAfterStart(const std::filesystem::path& folder, const char* commandLine)
{
    // Changes the folder of the child process only; the parent reads crash.log by its full path.
    std::filesystem::current_path(folder);
    const std::string logs = (folder / "logs").string() + "/";
    KSL::Debug::Init(logs.c_str(), (logs + "default.dmp").c_str(), (folder / "crashes").string().c_str());
    KSL::Debug::SetMapFile("");
    KSL::Debug::SetMapFolder("");
    KSL::g_catDebug.enabled = true;
    KSL::SetAppName("VeltranaOnline");
    KSL::SetCmdLine(commandLine);
    // Has to come before the fault, as the mode decides what the report holds.
    KGE::ReadDeveloperMode();
    KSL::Debug::GuardedCall(CrashByNullWrite);
}

// The raw bytes at the fault are a developer's: a player's report leaves them out.
TEST(DeveloperMode, OnlyADevelopersCrashReportHoldsTheBytesAtTheFault)
{
    for (const bool developer : {false, true}) {
        const auto folder = testsupport::FreshFolder(developer ? "developer-crash" : "player-crash");
        const char* commandLine = developer ? "VeltranaOnline --developer" : "VeltranaOnline";
        EXPECT_EXIT(CrashAfterStart(folder, commandLine), ::testing::ExitedWithCode(255), "");
        const std::string report = testsupport::ReadFile(folder / "crash.log");
        // The end marker comes first: in a report cut short, the missing "CS:RIP:" and "Stack:"
        // would wrongly pass for a player's report.
        ASSERT_NE(report.find("-- PrintErrorInfo() end --"), std::string::npos) << developer;
        EXPECT_EQ(report.find("CS:RIP:") != std::string::npos, developer);
        EXPECT_EQ(report.find("Stack:") != std::string::npos, developer);
    }
}

} // namespace
