/*
 * Checks that ReplaceFile puts new content in a file's place by way of a neighbour with ".tmp"
 * added to its name, and that a failure leaves the old content readable. Both tests work on the
 * real disk below a scratch folder.
 */
#include "KSL/data/crReplaceFile.h"

#include "dataTestSupport.h"

#include <gtest/gtest.h>

using namespace KSL;

TEST(ReplaceFile, NewContentTakesTheFilesPlaceAndNoHelperFilesStay)
{
    datatest::NativeRoot root("replace-file");
    const std::string path = root.Path("saved.txt");
    // No file exists yet, so this call covers creation and the next one replacement.
    ASSERT_EQ(ReplaceFile(path.c_str(), "first"), nullptr);
    EXPECT_EQ(datatest::ReadAll(path), "first");
    ASSERT_EQ(ReplaceFile(path.c_str(), "second"), nullptr);
    EXPECT_EQ(datatest::ReadAll(path), "second");
    EXPECT_FALSE(FS::Exists((path + ".tmp").c_str()));
}

TEST(ReplaceFile, AFailedWriteKeepsTheOldFile)
{
    datatest::NativeRoot root("replace-file-fail");
    const std::string path = root.Path("saved.txt");
    ASSERT_EQ(ReplaceFile(path.c_str(), "kept"), nullptr);
    // The temporary file's name is taken by a folder, so the new content cannot be written.
    ASSERT_EQ(FS::CreatePath((path + ".tmp").c_str()), nullptr);
    EXPECT_NE(ReplaceFile(path.c_str(), "lost"), nullptr);
    EXPECT_EQ(datatest::ReadAll(path), "kept");
}
