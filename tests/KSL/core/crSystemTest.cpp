/*
 * Tests the system helpers with fixed inputs where they take arguments: version numbers, slashes
 * and the command line. Where the answer depends on the machine, the tests set environment
 * variables first or check only bounds and the shape of the result. The variables and the stored
 * command line stay changed for the rest of the process.
 */
#include "KSL/core/crSystem.h"

#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace KSL;

TEST(System, WindowsVersionCodes)
{
    // Platform 1 at 4.10 splits at build 2222: that build gives 3 and 2221 gives 2. Only the low
    // 16 bits of the build count, so 0x10000 + 2221 also gives 2. Combinations without a code of
    // their own, such as 2 with 5.3, give 0.
    struct Case {
        int platform, major, minor, build, code;
    } cases[] = {
        {1, 4, 10, 2222, 3}, {1, 4, 10, 2221, 2},
        {1, 4, 0, 0, 1},     {1, 4, 90, 0, 4},
        {2, 5, 1, 0, 8},     {2, 6, 0, 0, 10},
        {2, 4, 1, 0, 0},     {2, 3, 51, 0, 5},
        {2, 5, 0, 0, 7},     {2, 5, 2, 0, 9},
        {2, 5, 3, 0, 0},     {2, 4, 0, 0, 6},
        {0, 4, 0, 0, 0},     {1, 4, 10, 0x10000 + 2221, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSVersionCode(c.platform, c.major, c.minor, c.build), c.code)
            << c.platform << " " << c.major << "." << c.minor << " " << c.build;
    // The system reports the code that the table gives for platform 2, version 6.0.
    EXPECT_EQ(GetOSVersion(), 10);
    EXPECT_FALSE(IsWin9x());
}

TEST(System, ForwardSlashesKeepDoubledBackslashes)
{
    // In memory this is a\b\\c\d: the single backslashes are turned and the pair stays.
    char text[] = "a\\b\\\\c\\d";
    ForwardSlashesInPlace(text);
    EXPECT_STREQ(text, "a/b\\\\c/d");
}

TEST(System, ExecutablePathsAreSplitAtTheLastSlash)
{
    const std::string folder = GetExecDirectory();
    const std::string file = GetExecFilename();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    // This is the name of the test program itself, so renaming its build target breaks the check.
    EXPECT_EQ(file, "test_ksl_core");
    EXPECT_EQ(GetExecDirectory(), GetExecDirectory()) << "computed once and cached";
}

TEST(System, SpecialFoldersFollowTheXdgSettings)
{
    setenv("XDG_DATA_HOME", "/tmp/xdg-data/", 1);
    // The trailing slash of the setting is dropped.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), "/tmp/xdg-data");
    setenv("HOME", "/tmp/home-x", 1);
    // The folder does not exist, so no user settings can be found there and both paths below are
    // the defaults under HOME.
    setenv("XDG_CONFIG_HOME", "/tmp/no-such-config", 1);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "/tmp/home-x/Documents");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_MYPICTURES), "/tmp/home-x/Pictures");
    EXPECT_EQ(GetSpecialFolderPath(1234), "");
    EXPECT_FALSE(GetUserName().empty());
}

TEST(System, ClocksAdvanceInTheirUnits)
{
    // The precise clock's span lies inside the other's, however long the machine keeps the thread.
    const uint32_t ms = GetTimeMs();
    const uint32_t precise = GetPreciseTime();
    plat::SleepMs(30);
    const uint32_t elapsedPrecise = GetPreciseTime() - precise;
    const uint32_t elapsedMs = GetTimeMs() - ms;
    EXPECT_GE(elapsedMs, 30u);
    // 30 ms must give at least 3000 ticks, so a tick is 10 microseconds and a hundred of them make
    // a millisecond.
    EXPECT_GE(elapsedPrecise, 3000u);
    // The margin of 2 allows for the millisecond readings being cut to whole numbers.
    EXPECT_LT(elapsedPrecise / 100, elapsedMs + 2);
}

TEST(System, CommandLineIsKeptAsOneText)
{
    char program[] = "game", plain[] = "-w", spaced[] = "my save", empty[] = "";
    char* argv[] = {program, plain, spaced, empty};
    // Only the arguments with a space and the empty one get quotes; without them the empty one
    // would vanish from the text.
    EXPECT_EQ(JoinCommandLine(4, argv), "game -w \"my save\" \"\"");
    SetCmdLine("game  \"a b\"  c");
    // The text is stored as given: the double spaces and the quotes survive.
    EXPECT_STREQ(GetCmdLine(), "game  \"a b\"  c");
}
