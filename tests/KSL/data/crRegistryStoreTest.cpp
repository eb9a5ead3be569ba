/*
 * Puts the memory and file registry stores through one shared set of checks, so both must agree on
 * key lookup, value order and odd characters. The file tests then add what is special to a disk:
 * reopening, a readable text format and a folder that cannot be made. The last test swaps the
 * process-wide registry for a memory store and back.
 */
#include "KSL/data/crRegistryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat;
using KSL::CreateFileRegistry;
using KSL::GetRegistry;
using KSL::SetRegistry;
using KSL::UserRegistryFile;

namespace {

// The folder is removed and not made again, so the file store has to create it.
std::string FreshFile(const std::string& name)
{
    const auto folder = std::filesystem::current_path() / "scratch" / name;
    std::filesystem::remove_all(folder);
    return (folder / "registry.ini").string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void ExerciseStore(RegistryStore& store)
{
    EXPECT_FALSE(store.KeyExists("ROOT\\Software"));
    // Setting a value does not create its key; CreateKey must come first.
    EXPECT_FALSE(store.SetValue("ROOT\\Software", "x", "1"));
    ASSERT_TRUE(store.CreateKey("ROOT\\Software\\Vendor\\App"));
    // Creating the deep key also made its parents, and lookup ignores case.
    EXPECT_TRUE(store.KeyExists("root\\software"));
    EXPECT_TRUE(store.KeyExists("ROOT\\SOFTWARE\\vendor\\APP"));
    EXPECT_TRUE(store.SetValue("ROOT\\Software\\Vendor\\App", "Language", "Deutsch"));
    // Brackets, semicolon, equals sign, percent, a line break and outer spaces could each upset
    // INI text, so they must come back unchanged.
    EXPECT_TRUE(store.SetValue("ROOT\\Software\\Vendor\\App", "Path", " C:/odd;path = [x]\r\n% "));
    EXPECT_TRUE(store.SetValue("ROOT\\Software\\Vendor\\App", "", "default"));
    EXPECT_TRUE(store.SetValue("ROOT\\Software\\Vendor\\App", "LANGUAGE", "English"));
    // Setting LANGUAGE replaced the value but kept the first spelling and position. The empty name
    // counts as a value of its own.
    EXPECT_EQ(
        store.GetValues("root\\software\\vendor\\app"),
        (std::vector<RegistryValue>{{"Language", "English"}, {"Path", " C:/odd;path = [x]\r\n% "}, {"", "default"}}));
    EXPECT_TRUE(store.GetValues("ROOT\\Missing").empty());
}

} // namespace

TEST(RegistryStore, MemoryStore)
{
    auto store = CreateMemoryRegistry();
    ExerciseStore(*store);
    auto readOnly = CreateMemoryRegistry(true);
    EXPECT_FALSE(readOnly->CreateKey("ROOT\\Key"));
}

TEST(RegistryStore, FileStoreSurvivesARestart)
{
    const std::string path = FreshFile("registry-file");
    {
        auto store = CreateFileRegistry(path);
        ExerciseStore(*store);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    auto reopened = CreateFileRegistry(path);
    // The first store is destroyed before this one opens, so these values come from the file.
    EXPECT_EQ(reopened->GetValues("ROOT\\Software\\Vendor\\App").size(), 3u);
    EXPECT_EQ(reopened->GetValues("ROOT\\Software\\Vendor\\App")[1].second, " C:/odd;path = [x]\r\n% ");
    // The file is INI text that a person can read.
    EXPECT_NE(ReadFile(path).find("[ROOT\\Software\\Vendor\\App]\r\nLanguage=English\r\n"), std::string::npos);
}

TEST(RegistryStore, UnwritableFileStoreRefusesChanges)
{
    const std::string path = FreshFile("registry-blocked");
    // A regular file where the store's folder should be.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().parent_path());
    std::ofstream(std::filesystem::path(path).parent_path()) << "not a folder";
    auto store = CreateFileRegistry(path);
    EXPECT_FALSE(store->CreateKey("ROOT\\Key"));
    // A change that could not be saved must not remain in memory either.
    EXPECT_FALSE(store->KeyExists("ROOT\\Key"));
}

TEST(RegistryStore, TheUserStoreLivesInTheConfigurationHome)
{
    const char* config = getenv("XDG_CONFIG_HOME");
    // The test environment must set this variable.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(UserRegistryFile(), std::string(config) + "/corvanth-games/registry.ini");
    SetRegistry(CreateMemoryRegistry());
    EXPECT_TRUE(GetRegistry().CreateKey("ROOT\\Only\\In\\Memory"));
    // Passing null drops the memory store, so the next GetRegistry must give a store without the
    // key.
    SetRegistry(nullptr);
    EXPECT_FALSE(GetRegistry().KeyExists("ROOT\\Only\\In\\Memory"));
}
