/*
 * Exercises the FS functions that work on whichever file system is installed as the root, plus the
 * folder walk from CreateFolderEnum. Most tests install a native root for the length of a scope
 * through fstest::RootScope, put files on disk directly with MakeFile, and then look at them
 * through FS calls. A call that returns nullptr has succeeded; otherwise it returns an Error
 * constant. The scopes matter because g_FSLock is set only while a root is installed, and the
 * first test expects neither to be present when it starts.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsFolderEnum.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

using namespace KSL;
using fstest::MakeFile;

namespace {

// Uses EXPECT rather than ASSERT because a fatal gtest assertion returns without a value, which a
// function with a result cannot do. After a failure the caller therefore still gets whatever fs
// holds.
RCPtr<IFileSystem> NativeRoot()
{
    RCPtr<IFileSystem> fs;
    EXPECT_EQ(CreateNativeFS(fs), nullptr);
    return fs;
}

} // namespace

TEST(GlobalFS, WithoutARoot)
{
    EXPECT_FALSE(FS::Exists("anything"));
    EXPECT_FALSE(FS::GetRoot());
    EXPECT_EQ(g_FSLock.load(), nullptr);
    std::string text;
    // Asking for the OS path succeeds even with no root and hands the name back unchanged, while
    // Open further down needs a root and returns an error.
    ASSERT_EQ(FS::GetPropertyString("some/path", FS::g_PropOSPath, text), nullptr);
    EXPECT_EQ(text, "some/path");
    RCPtr<IBlock> block;
    EXPECT_NE(FS::Open(block, "x", FS::kRead), nullptr);

    RCPtr<IBlock> counted;
    CreateMemBlock(counted, 16); // counting works without a lock as well
    EXPECT_EQ(counted->GetRefCount(), 1);
}

TEST(GlobalFS, RootLifetimeAndLock)
{
    {
        // The inner braces end the scope before the last two checks, which depend on its
        // destructor having removed both the root and the lock.
        fstest::RootScope root(NativeRoot());
        EXPECT_NE(g_FSLock.load(), nullptr);
        EXPECT_TRUE(FS::GetRoot());
        EXPECT_FALSE(FS::Exists(""));
        EXPECT_FALSE(FS::Exists(nullptr));
    }
    EXPECT_EQ(g_FSLock.load(), nullptr);
    EXPECT_FALSE(FS::GetRoot());
}

TEST(GlobalFS, TextFiles)
{
    const std::string dir = fstest::Scratch("GlobalText");
    fstest::RootScope root(NativeRoot());
    // The explicit length of 5 keeps the zero byte in the file; built from the literal alone, the
    // string would stop after "ab". The file thus holds five bytes, but the text read ends at the
    // zero.
    MakeFile(dir + "/zero", std::string("ab\0cd", 5));
    std::string text;
    ASSERT_EQ(FS::ReadTextFile((dir + "/zero").c_str(), text), nullptr);
    EXPECT_EQ(text, "ab");

    ASSERT_EQ(FS::WriteTextFile((dir + "/t").c_str(), "a longer text"), nullptr);
    // The second text is shorter than the first, 5 bytes against 13. If writing did not cut the
    // old file, reading it would give "shortger text".
    ASSERT_EQ(FS::WriteTextFile((dir + "/t").c_str(), "short"), nullptr);
    ASSERT_EQ(FS::ReadTextFile((dir + "/t").c_str(), text), nullptr);
    EXPECT_EQ(text, "short");
    EXPECT_EQ(FS::GetFileSize((dir + "/t").c_str()), 5u);
    MakeFile(dir + "/empty", "");
    // text still holds "short" here, so the check also shows that reading an empty file clears the
    // output.
    ASSERT_EQ(FS::ReadTextFile((dir + "/empty").c_str(), text), nullptr);
    EXPECT_EQ(text, "");

    RCPtr<IBlock> block;
    ASSERT_EQ(FS::Open(block, (dir + "/t").c_str(), FS::kRead), nullptr);
    // block still holds the file opened just before, so the next check shows that a failed open
    // clears the caller's pointer.
    EXPECT_EQ(FS::Open(block, (dir + "/missing").c_str(), FS::kRead), Error::FileNotFound);
    EXPECT_FALSE(block);
    EXPECT_EQ(FS::ReadTextFile((dir + "/missing").c_str(), text), Error::FileNotFound);
}

TEST(GlobalFS, Properties)
{
    const std::string dir = fstest::Scratch("GlobalProps");
    fstest::RootScope root(NativeRoot());
    MakeFile(dir + "/f", "x");
    std::string text;
    ASSERT_EQ(FS::GetPropertyString((dir + "/f").c_str(), FS::g_PropOSPath, text), nullptr);
    // With a native root the relative name is extended by the current folder, unlike the case
    // without a root.
    EXPECT_EQ(text, (std::filesystem::current_path() / dir / "f").string());
    // An unknown property counts as success with an empty value, so callers have to test the text
    // and not just the result.
    ASSERT_EQ(FS::GetPropertyString((dir + "/f").c_str(), StrID("Unknown"), text), nullptr);
    EXPECT_EQ(text, "");
    FS::SystemTime time{};
    ASSERT_EQ(FS::GetCreationTime((dir + "/f").c_str(), time), nullptr);
    EXPECT_GE(time.year, 2020);
    // Both start at 1 so that the zeros below must have been written by the call. A file on disk
    // reports no memory address, and that is not an error.
    uint64_t address = 1;
    uint32_t size = 1;
    ASSERT_EQ(FS::GetMemoryAddress((dir + "/f").c_str(), address, size), nullptr);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(size, 0u);
}

TEST(GlobalFS, ListFilesMatchesWithoutCaseAndAppends)
{
    const std::string dir = fstest::Scratch("GlobalList");
    fstest::RootScope root(NativeRoot());
    MakeFile(dir + "/Scripts/a.lua", "");
    MakeFile(dir + "/Scripts/b.txt", "");
    MakeFile(dir + "/Scripts/sub/c.lua", "");
    std::vector<std::string> paths{"kept"};
    // Only a.lua is added: the pattern ignores case, b.txt does not match, and sub is not entered.
    // The trailing slash is not doubled in the result, and "kept" stays in front because results
    // are appended.
    ASSERT_EQ(FS::ListFiles((dir + "/Scripts/").c_str(), paths, "*.LUA"), nullptr);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", dir + "/Scripts/a.lua"}));
    paths.clear();
    ASSERT_EQ(FS::ListFilesTree((dir + "/Scripts").c_str(), paths, "*.lua"), nullptr);
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "/Scripts/a.lua", dir + "/Scripts/sub/c.lua"}));
    EXPECT_EQ(FS::ListFiles((dir + "/none").c_str(), paths, "*"), Error::PathNotFound);
}

TEST(GlobalFS, SaveDownloadedFileCopiesIntoPlace)
{
    const std::string dir = fstest::Scratch("GlobalDownload");
    // The download file lies under this folder of the current directory. Removing it here clears
    // leftovers of an earlier run; removing it again below takes the source away, so the second
    // save fails although its target already exists.
    std::filesystem::remove_all("AppData");
    MakeFile(FS::kDownloadFile, "downloaded");
    fstest::RootScope root(NativeRoot());
    ASSERT_EQ(FS::SaveDownloadedFile((dir + "/target").c_str()), nullptr);
    std::string text;
    ASSERT_EQ(FS::ReadTextFile((dir + "/target").c_str(), text), nullptr);
    EXPECT_EQ(text, "downloaded");
    std::filesystem::remove_all("AppData");
    EXPECT_EQ(FS::SaveDownloadedFile((dir + "/target").c_str()), Error::PathNotFound);
}

TEST(FolderEnum, ReportsEachFolderAfterItsContents)
{
    const std::string dir = fstest::Scratch("FolderEnum");
    MakeFile(dir + "/P/A/a1", "");
    MakeFile(dir + "/P/A/B/b1", "");
    MakeFile(dir + "/P/c", "");
    std::filesystem::create_directories(dir + "/P/D");
    std::filesystem::create_directories(dir + "/Empty");
    fstest::RootScope root(NativeRoot());

    // A folder may be named with no separator at its end, or with either kind; the paths reported
    // are the same, with a single '/'.
    for (const char* suffix : {"", "/", "\\"}) {
        RCPtr<FS::IEnum> walk;
        ASSERT_EQ(CreateFolderEnum(walk, (dir + "/P" + suffix).c_str()), nullptr);
        const std::string p = dir + "/P/";
        // A/B comes after b1 and before A, so a caller deleting entries as they arrive finds each
        // folder already emptied. The empty folder D is reported too, but P itself is not.
        EXPECT_EQ(fstest::Paths(*walk),
                  (std::vector<std::string>{p + "A/a1", p + "A/B/b1", p + "A/B", p + "A", p + "c", p + "D"}))
            << suffix;
        EXPECT_EQ(walk->Next(), Error::FileSystemError);
    }
    RCPtr<FS::IEnum> walk;
    ASSERT_EQ(CreateFolderEnum(walk, (dir + "/Empty").c_str()), nullptr);
    EXPECT_FALSE(walk->IsValid());
    // A failed create leaves the earlier walk in place, whereas FS::Open clears its pointer on
    // failure.
    EXPECT_EQ(CreateFolderEnum(walk, (dir + "/Missing").c_str()), Error::PathNotFound);
    EXPECT_TRUE(walk);
}

TEST(GlobalFS, CountsReferencesUnderTheLockAcrossThreads)
{
    fstest::RootScope root(NativeRoot());
    RCPtr<IFileSystem> shared = NativeRoot();
    // Captured by reference, so the lambda holds no count of its own. A copy inside churn would
    // still be alive at the final check and raise the count above 1.
    auto churn = [&shared] {
        for (int i = 0; i < 20000; ++i) {
            // Each pass takes one reference and drops it at the closing brace. With two threads
            // doing this 20000 times, a single lost update would leave the final count off.
            RCPtr<IFileSystem> copy = shared;
        }
    };
    std::thread a(churn);
    std::thread b(churn);
    a.join();
    b.join();
    EXPECT_EQ(shared->GetRefCount(), 1);
}
