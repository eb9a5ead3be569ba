// Save files: their names, their index and the game state's checks of a save's header.
#include "Src/app/appGameState.h"
#include "Src/app/appSaveGame.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crRegistry.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A root of a mount table over the native file system, as the boot builds it.
class SaveFolderTest : public ::testing::Test {
protected:
    // The same folder has two names: `folder` is its path on disk and `base` its path through the
    // mount table, which ends in a slash so that file names can be appended.
    void SetUp() override
    {
        folder = testsupport::FreshFolder("saves");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
        base = "scratch/saves/";
    }
    void TearDown() override { KSL::FS::Shutdown(); }

    void Touch(const char* name, size_t size = 1) { std::ofstream(folder / name) << std::string(size, 'x'); }

    // Returns the suggested name without the folder. GetNextSaveFileName answers with the full
    // path, so the length of `base` is cut off the front.
    std::string Next()
    {
        std::string name;
        EXPECT_EQ(KGE::GetNextSaveFileName(name, base.c_str()), nullptr);
        return name.substr(base.size());
    }

    std::filesystem::path folder;
    std::string base;
};

TEST_F(SaveFolderTest, NextNameFollowsTheGreatestName)
{
    EXPECT_EQ(Next(), "save0000.sav");
    Touch("save0007.sav");
    Touch("save0012.sav");
    Touch("notes.txt");
    // save0012.sav is the greatest save, and 12 + 1 gives 0013; the text file does not disturb the
    // count.
    EXPECT_EQ(Next(), "save0013.sav");
    // The greatest name by bytes decides, not the highest number.
    Touch("save9.sav");
    // In save9.sav the fifth character 9 is above the 0 of save0012.sav, so its number counts: 9 +
    // 1, written with four digits.
    EXPECT_EQ(Next(), "save0010.sav");
}

TEST(SaveNames, NumberIsReadAtTheFifthCharacter)
{
    EXPECT_EQ(KGE::SaveNumberOfName("save0012.sav"), 12);
    EXPECT_EQ(KGE::SaveNumberOfName("save9.sav"), 9);
    EXPECT_EQ(KGE::SaveNumberOfName("saveXYZW.sav"), 0);
    // The fifth character here is v, which is no digit, so the number is 0 again.
    EXPECT_EQ(KGE::SaveNumberOfName("a.sav"), 0);
}

TEST_F(SaveFolderTest, SmallFilesAreNotSaves)
{
    const std::string corrupted = "Invalid Format -> Corrupted savegame";
    Touch("small.sav", 1024);
    // 1024 bytes is the last size refused for being too small. Both files fail to open, so the
    // thread's message is what tells the two refusals apart.
    EXPECT_EQ(KGE::OpenAndMountSaveFile((base + "small.sav").c_str(), false), KSL::Error::InvalidFormat);
    EXPECT_EQ(KSL::Debug::FindThreadMessageBuffer(), corrupted);
    // One byte more is opened as a pack (and refused as one).
    Touch("large.sav", 1025);
    EXPECT_NE(KGE::OpenAndMountSaveFile((base + "large.sav").c_str(), false), nullptr);
    EXPECT_NE(KSL::Debug::FindThreadMessageBuffer(), corrupted);
}

TEST_F(SaveFolderTest, IndexRoundTripsWithoutTheAutosaveFlag)
{
    ASSERT_EQ(KGE::OpenAndMountSaveFile((base + "save0000.sav").c_str(), true), nullptr);
    KGE::SaveGameInfo written;
    written.game = KSL::StrID("VeltranaOnline");
    written.version = "0.01.001";
    written.sgVersion = 6;
    written.realm = KSL::StrID("Meadow");
    written.autosave = true;
    written.world = "Missions/Valley/";
    written.gtime = 1234;
    written.realmText = "A meadow";
    // A save always holds more than its index; the comment stands in for the session here.
    written.commentText = "before the bridge" + std::string(2000, '.');
    ASSERT_EQ(KGE::WriteSaveInfo(written), nullptr);
    // The written save is closed before the same file is opened again for reading.
    KGE::UnmountSaveFile();

    ASSERT_EQ(KGE::OpenAndMountSaveFile((base + "save0000.sav").c_str(), false), nullptr);
    KGE::SaveGameInfo read;
    ASSERT_EQ(KGE::ReadSaveInfo(read), nullptr);
    KGE::UnmountSaveFile();
    EXPECT_EQ(read.game, written.game);
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.sgVersion, 6);
    EXPECT_EQ(read.realm, written.realm);
    // The flag was written as true and still reads false, so a caller cannot learn from
    // ReadSaveInfo that a save was automatic.
    EXPECT_FALSE(read.autosave);
    EXPECT_EQ(read.world, written.world);
    EXPECT_EQ(read.gtime, 1234);
    EXPECT_EQ(read.realmText, "A meadow");
    // Not set above: an empty text comes back empty.
    EXPECT_EQ(read.missionText, "");
    EXPECT_EQ(read.commentText, written.commentText);
}

TEST(SaveHeader, CompatibilityChecks)
{
    KSL::SetAppName("VeltranaOnline");
    KGE::GameState state;
    KGE::SaveGameInfo header;
    header.game = KSL::StrID("VeltranaOnline");
    header.realm = KSL::StrID("Meadow");
    header.world = "Missions/Valley/";
    header.sgVersion = 6;
    header.version = "another version";
    // A different version text does not matter; the checks below turn on the layout number, the
    // game and the world.
    EXPECT_TRUE(state.IsCompatibleSave(header));
    // Saves of a newer layout cannot be read by this program.
    header.sgVersion = 7;
    EXPECT_FALSE(state.IsCompatibleSave(header));
    header.sgVersion = 5;
    EXPECT_TRUE(state.IsCompatibleSave(header));
    header.game = KSL::StrID("AnotherGame");
    EXPECT_FALSE(state.IsCompatibleSave(header));
    // The right game goes back in, so the empty world alone causes the refusal below.
    header.game = KSL::StrID("VeltranaOnline");
    header.world.clear();
    EXPECT_FALSE(state.IsCompatibleSave(header));
}

} // namespace
