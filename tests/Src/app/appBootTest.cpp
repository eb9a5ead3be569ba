// The boot's file systems: boot packs under loose files, and the trust given to boot packs.
#include "Src/app/appBoot.h"
#include "Src/app/appGame.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crRegistryStore.h"
#include "KSL/settings/crConfigVar.h"
#include "support/LogCapture.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/pack/fsPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Makes a pack of the engine's own format holding the files given.
void MakePack(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& contents)
{
    // The pack is built in layers, each on the one before: native file system, block, pool, pack.
    // A failed ASSERT leaves only this helper, so the calling test goes on and fails at its own
    // checks.
    fs::create_directories(file.parent_path());
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    KSL::RCPtr<KSL::IBlock> block;
    ASSERT_EQ(native->Open(block, file.c_str(), 63), nullptr);
    KSL::RCPtr<KSL::IPool> pool;
    ASSERT_EQ(KSL::CreateBlockPool(pool, block), nullptr);
    KSL::RCPtr<KSL::IFileSystem> pack;
    ASSERT_EQ(KSL::CreatePackFS(pack, pool), nullptr);
    for (const auto& [path, text] : contents) {
        // "Scripts/packed.lua" gives "Scripts". Each path needs a slash: without one, rfind finds
        // nothing and substr returns the whole file name as the folder.
        std::string folder = path.substr(0, path.rfind('/'));
        pack->CreatePath(folder.c_str());
        KSL::RCPtr<KSL::IBlock> inner;
        ASSERT_EQ(pack->Open(inner, path.c_str(), KSL::FS::kRead | KSL::FS::kWrite | KSL::FS::kCreate), nullptr);
        ASSERT_EQ(inner->SetSize(static_cast<uint32_t>(text.size())), nullptr);
        ASSERT_EQ(inner->Write(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
    }
    // Checked while all the layers are still held, so a failure to write the pack is reported here
    // and not as a missing file in the test.
    ASSERT_EQ(pack->Flush(), nullptr);
}

// One name is one setting, and a setting starts within its own range: either fault stops the start
// before anything boots.
TEST(Boot, ASettingRegisteredTwiceOrStartingOutOfRangeStopsTheStart)
{
    // Checked first, since a fault among the game's own settings would also make the runs below
    // fail, for the wrong reason.
    EXPECT_TRUE(KGE::Game::SettingsRegisteredSoundly()) << "the game's own libraries register a setting unsoundly";
    testsupport::LogCapture log("setting-twice");
    {
        // Registered only until the end of its block, so the next run meets the range fault alone,
        // and the last check of the test finds the settings sound again.
        KGE::LuaInt copy("const.SnapRadius", nullptr, 20);
        EXPECT_EQ(KGE::Game::Run(), KGE::Game::kStartupFailedExitCode);
    }
    {
        KGE::LuaInt outside("boot.Outside", nullptr, 5, KGE::Within(0, 4));
        // The start value 5 lies just above the upper limit of 4.
        EXPECT_EQ(KGE::Game::Run(), KGE::Game::kStartupFailedExitCode);
    }
    EXPECT_NE(log.Text().find("the setting const.SnapRadius is registered more than once\n"), std::string::npos);
    EXPECT_NE(log.Text().find("the setting boot.Outside starts outside its own range\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("bootInit"), std::string::npos);
    EXPECT_TRUE(KGE::Game::SettingsRegisteredSoundly());
}

// both.lua exists in the pack and on disk with different texts, so the text read shows which one
// won. IsInBootPack has to follow that same choice and deny the name although the pack holds it
// too.
TEST(Boot, LooseFilesHideBootPacksAndAreNotTrusted)
{
    fs::remove_all("Packs");
    fs::remove_all("Scripts");
    MakePack("Packs/Boot/boot.kpk", {{"Scripts/packed.lua", "return 1"}, {"Scripts/both.lua", "return 'pack'"}});
    fs::create_directories("Packs/Boot/Persist");
    fs::create_directories("Packs/Boot/Preload");
    fs::create_directories("Scripts");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything is mounted.
    std::ofstream("Scripts/both.lua") << "return 'loose'";
    std::ofstream("Scripts/loose.lua") << "return 2";

    ASSERT_EQ(KGE::Boot::MountFileSystems(), nullptr);
    std::string text;
    ASSERT_EQ(KSL::FS::ReadTextFile("Scripts/packed.lua", text), nullptr);
    EXPECT_EQ(text, "return 1");
    ASSERT_EQ(KSL::FS::ReadTextFile("Scripts/both.lua", text), nullptr);
    EXPECT_EQ(text, "return 'loose'");
    EXPECT_TRUE(KGE::Boot::IsInBootPack("Scripts/packed.lua"));
    EXPECT_FALSE(KGE::Boot::IsInBootPack("Scripts/both.lua"));
    EXPECT_FALSE(KGE::Boot::IsInBootPack("Scripts/loose.lua"));
    // The native file system is reachable under "write" too.
    EXPECT_TRUE(KSL::FS::Exists("write/Scripts/loose.lua"));

    // The mounts go first, then the root, and only then the folders, so that no pack is still in
    // use when its file is deleted.
    KGE::Boot::ReleaseFileSystems();
    KSL::FS::Shutdown();
    fs::remove_all("Packs");
    fs::remove_all("Scripts");
}

// A registered language without texts falls back to English for the whole process: its texts, its
// voices and the language scripts are told.
TEST(Boot, AMissingLanguagePackFallsBackToEnglishEverywhere)
{
    fs::remove_all("Packs");
    fs::remove_all("Local");
    fs::create_directories("Packs/Boot/Persist");
    fs::create_directories("Packs/Boot/Preload");
    // Only English gets packs, one for texts and one for voices; the Deutsch chosen below has
    // neither.
    MakePack("Local/English.kpk", {{"Texts/hello.txt", "Hello"}});
    MakePack("Local/voice/English.kpk", {{"Voices/greeting.txt", "spoken"}});
    const std::string appName = KSL::GetAppName();
    // A registry in memory keeps the test's language out of the machine's real one. It and the
    // application name hold for the whole process, so both are put back at the end.
    KSL::SetRegistry(plat::CreateMemoryRegistry());
    KSL::SetAppName("BootTest");
    const char key[] = "HKEY_LOCAL_MACHINE\\Software\\Corvanth Games\\BootTest";
    KSL::GetRegistry().CreateKey(key);
    KSL::GetRegistry().SetValue(key, "Language", "Deutsch");
    // Makes sure the choice was really read; otherwise the English found after mounting could be a
    // mere default and prove no fallback.
    ASSERT_EQ(KSL::GetLanguage(), "Deutsch");

    ASSERT_EQ(KGE::Boot::MountFileSystems(), nullptr);
    EXPECT_EQ(KSL::GetLanguage(), "English");
    std::string text;
    EXPECT_EQ(KSL::FS::ReadTextFile("Texts/hello.txt", text), nullptr);
    EXPECT_EQ(text, "Hello");
    // Voices are reached under the "CurrentLanguage/" prefix, while the texts above are read
    // without it.
    EXPECT_EQ(KSL::FS::ReadTextFile("CurrentLanguage/Voices/greeting.txt", text), nullptr);
    EXPECT_EQ(text, "spoken");

    KGE::Boot::ReleaseFileSystems();
    KSL::FS::Shutdown();
    KSL::SetRegistry(nullptr);
    KSL::SetAppName(appName.c_str());
    fs::remove_all("Packs");
    fs::remove_all("Local");
}

// An error from MountFileSystems must still leave a usable root. The loose file is written after
// the failed mount, so it is found by looking at the disk at that moment, not from an earlier
// listing.
TEST(Boot, MissingBootFoldersLeaveTheLooseFilesReachable)
{
    fs::remove_all("Packs");
    EXPECT_NE(KGE::Boot::MountFileSystems(), nullptr);
    std::ofstream("loose.txt") << "x";
    EXPECT_TRUE(KSL::FS::Exists("loose.txt"));
    KGE::Boot::ReleaseFileSystems();
    KSL::FS::Shutdown();
    fs::remove("loose.txt");
}

} // namespace
