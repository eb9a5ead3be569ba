// Developer mode comes from the command line or the user's settings file, never from scripts.
#include "KGE/app/appConfigVars.h"
#include "KGE/app/appDeveloperMode.h"
#include "KGE/lua/luaBase.h"
#include "KSL/core/crSystem.h"
#include "KSL/data/crRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs one start with the given command line and settings text, where null means no settings file,
// and returns the resulting mode. The file is removed before and after and the variable is reset,
// so no case affects the next.
bool DeveloperAfterStart(const char* commandLine, const char* settings)
{
    KSL::SetAppName("VeltranaOnline");
    const std::filesystem::path file = KGE::UserSettingsFile();
    std::filesystem::remove(file);
    if (settings) {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before ReadDeveloperMode looks for it.
        std::ofstream(file) << settings;
    }
    KSL::SetCmdLine(commandLine);
    KGE::ReadDeveloperMode();
    const bool on = KGE::g_bDeveloper;
    // The plain global and the application variable must agree.
    EXPECT_EQ(on, KGE::AppVars::Developer.GetValue());
    std::filesystem::remove(file);
    KGE::AppVars::Developer.SetValue(false);
    return on;
}

TEST(DeveloperMode, TheSwitchOrTheUsersSettingsTurnItOn)
{
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", nullptr));
    EXPECT_TRUE(DeveloperAfterStart("VeltranaOnline --developer", nullptr));
    // The quotes make "--developer mode" a single argument, which is not the switch.
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline \"--developer mode\"", nullptr));
    EXPECT_FALSE(DeveloperAfterStart("--developer", nullptr)); // the program's own name is no switch
    EXPECT_TRUE(DeveloperAfterStart("VeltranaOnline", "[Settings]\nDeveloper=1\n"));
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", "[Settings]\nDeveloper=0\n"));
    EXPECT_FALSE(DeveloperAfterStart("VeltranaOnline", "[Other]\nDeveloper=1\n"));
}

} // namespace
