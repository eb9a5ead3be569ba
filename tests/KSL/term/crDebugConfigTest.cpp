/*
 * Checks how Debug::LoadConfig carries settings from config.ini into the global Debug state, and
 * how ResolveDisplayPath turns a name into a path to show. Each configuration test writes the
 * file, loads it and reads the globals back. Those globals outlive a load, so a value not
 * overwritten stays for the next one.
 */
#include "KSL/term/crDebugConfig.h"
#include "KSL/term/crDisplayPath.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/term/crAssert.h"
#include "KSL/data/dataTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace KSL;

namespace {

// Writes config.ini in the working folder, which the native root reaches by its plain name.
void WriteConfig(const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // LoadConfig reads it. Binary mode keeps the \r\n line ends as written.
    std::ofstream("config.ini", std::ios::binary) << text;
}

} // namespace

TEST(DebugConfig, PathsAndCategories)
{
    datatest::NativeRoot root("debug-config");
    DebugCategory render(1, "render");
    // Old values are set first, so the checks below prove that the load replaced them.
    Debug::SetCrashFolder("old/");
    Debug::SetMapFile("old.map");
    Debug::g_AssertMessage = false;
    WriteConfig("[Debug]\r\nCrash folder=crashes/here/\r\nMiniDump file=dumps/x.dmp\r\nMap folder=maps\r\n"
                "[Debug Categories]\r\nrender=0\r\nnoSuchCategory=0\r\n");
    Debug::LoadConfig();
    std::filesystem::remove("config.ini");
    EXPECT_STREQ(Debug::GetCrashFolder(), "crashes/here/");
    EXPECT_STREQ(Debug::GetMinidumpPath(), "dumps/x.dmp");
    EXPECT_STREQ(Debug::GetMapFolder(), "maps/");
    // A map folder without a map file gives a file name made of the link timestamp as eight hex
    // digits. The folder got its missing slash, and old.map is gone.
    EXPECT_EQ(std::string(Debug::GetMapFile()), FormatString("maps/%08x.map", Debug::GetLinkTimestamp()));
    EXPECT_FALSE(render.enabled);
    EXPECT_TRUE(Debug::g_AssertMessage); // windowed

    // Category names compare exactly.
    render.enabled = true;
    WriteConfig("[Debug Categories]\r\nRender=0\r\n");
    Debug::LoadConfig();
    std::filesystem::remove("config.ini");
    EXPECT_TRUE(render.enabled);
}

TEST(DebugConfig, MapFolderEndingInASeparatorAndAMapFile)
{
    datatest::NativeRoot root("debug-config-map");
    WriteConfig("[Debug]\r\nMap folder=maps/\r\n");
    Debug::LoadConfig();
    // The folder already ends in a slash, so no second one is added.
    EXPECT_EQ(std::string(Debug::GetMapFile()), FormatString("maps/%08x.map", Debug::GetLinkTimestamp()));
    WriteConfig("[Debug]\r\nMap file=exact.map\r\n");
    Debug::LoadConfig();
    // An explicit map file is taken as it stands and clears the folder left by the previous load.
    EXPECT_STREQ(Debug::GetMapFolder(), "");
    EXPECT_STREQ(Debug::GetMapFile(), "exact.map");
    std::filesystem::remove("config.ini");

    // Without the file nothing changes.
    Debug::LoadConfig();
    EXPECT_STREQ(Debug::GetMapFile(), "exact.map");
}

TEST(DebugConfig, DisplayPaths)
{
    datatest::NativeRoot root("display-path");
    std::ofstream(":marked") << "x";
    std::ofstream("present.txt") << "x";
    // The file exists, yet a name starting with a colon comes back unchanged. Of the other two,
    // only the existing file gets its full path.
    EXPECT_EQ(ResolveDisplayPath(":marked"), ":marked");
    EXPECT_EQ(ResolveDisplayPath("missing.txt"), "missing.txt");
    EXPECT_EQ(ResolveDisplayPath("present.txt"), (std::filesystem::current_path() / "present.txt").string());
    std::filesystem::remove(":marked");
    std::filesystem::remove("present.txt");
}
