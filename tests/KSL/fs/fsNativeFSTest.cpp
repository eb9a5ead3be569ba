/*
 * Runs the native file system against real files and checks its rules for names, sharing,
 * attributes, enumeration and errors. The NativeFS tests run twice, over the whole disk and
 * confined to the test's folder; P gives the name to pass to fs and Disk the name for
 * std::filesystem, so one body serves both. Going through Disk changes or inspects files behind
 * the file system's back. An open block holds its sharing rights until its last reference goes,
 * which is why many steps reset a block before the next call. The tests at the end cover native
 * folders, replacing files, a full disk and links below a confined root.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsNativeFS.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace KSL;
using fstest::Bytes;
using fstest::MakeFile;

namespace {

// Each test runs on the whole disk and on a file system confined to the test's folder: both read
// the same names the same way.
class NativeFS : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // gtest names a parameterised test like "OpenModes/Confined". Cutting at the slash gives
        // "OpenModes", and the suffix added below makes "OpenModes-confined", so the two runs use
        // separate folders and no name contains a slash.
        name = name.substr(0, name.find('/'));
        dir = fstest::Scratch(name + (Confined() ? "-confined" : "-whole"));
        // A fatal failure here makes gtest skip the test body, so tests can use fs without
        // checking it.
        ASSERT_EQ(Confined() ? CreateNativeFS(fs, dir.c_str()) : CreateNativeFS(fs), nullptr);
    }
    bool Confined() const { return GetParam(); }
    // The path of the file system; Disk gives the same file's path from the current folder.
    std::string P(const std::string& name) const { return Confined() ? name : Disk(name); }
    std::string Disk(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    RCPtr<IFileSystem> fs;
};

// Bool runs each test with false and then true. The lambda supplies the readable ending after the
// slash, which SetUp cuts off again.
INSTANTIATE_TEST_SUITE_P(WholeAndConfined, NativeFS, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Confined" : "Whole"; });

} // namespace

TEST_P(NativeFS, OpenModes)
{
    MakeFile(Disk("f"), "hello");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kWrite | FS::kCreate), nullptr);
    EXPECT_EQ(block->GetSize(), 5u); // create alone keeps the contents
    block.Reset();                   // an open block shares nothing
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kCreate | FS::kTruncate | FS::kWrite), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    block.Reset();
    // Truncate without create needs an existing file and does not make one.
    EXPECT_EQ(fs->Open(block, P("missing").c_str(), FS::kTruncate | FS::kWrite), Error::FileNotFound);
    // A missing folder on the way gives PathNotFound, while a missing last name in an existing
    // folder gives FileNotFound.
    EXPECT_EQ(fs->Open(block, P("nofolder/x").c_str(), FS::kRead), Error::PathNotFound);
    EXPECT_EQ(fs->Open(block, P("").c_str(), FS::kRead), Error::AccessDenied); // a folder is no file
    // Windows reserves this device name with any extension. It is refused here too, and for its
    // name alone: the test makes no such file, yet the answer is not FileNotFound.
    EXPECT_EQ(fs->Open(block, P("con.txt").c_str(), FS::kRead), Error::ReservedWinName);
}

// Create with truncate empties the file whatever access is asked, none included; a refused open
// neither creates nor empties anything.
TEST_P(NativeFS, CreateWithTruncateEmptiesWithoutWriteAccess)
{
    // Each mode is tried on a file with 5 bytes, which must end up empty, and on a name that does
    // not exist, which must be created.
    for (const uint32_t mode : {12u, 13u, 28u, 44u}) {
        SCOPED_TRACE(mode);
        MakeFile(Disk("f"), "hello");
        RCPtr<IBlock> block;
        ASSERT_EQ(fs->Open(block, P("f").c_str(), mode), nullptr);
        block.Reset();
        EXPECT_EQ(std::filesystem::file_size(Disk("f")), 0u);
        // The previous pass created this file, so it has to go before the next mode can show that
        // it creates one itself.
        std::filesystem::remove(Disk("new"));
        ASSERT_EQ(fs->Open(block, P("new").c_str(), mode), nullptr);
        EXPECT_TRUE(std::filesystem::exists(Disk("new")));
    }

    MakeFile(Disk("f"), "abc");
    RCPtr<IBlock> reader, emptier;
    ASSERT_EQ(fs->Open(reader, P("f").c_str(), FS::kRead | FS::kShareRead), nullptr);
    // The reader lets others read only. Emptying the file counts as writing for the sharing check,
    // even though no write access is asked for.
    EXPECT_EQ(fs->Open(emptier, P("f").c_str(), FS::kCreate | FS::kTruncate | FS::kShareRead),
              Error::SharingViolation);
    EXPECT_EQ(Bytes(*reader), "abc");
    reader.Reset();
    // The second argument holds the bits to set and the third the bits to clear. The read-only bit
    // then blocks emptying just as it blocks writing, and the size check below confirms that the 3
    // bytes are still there.
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), FS::kReadOnly, 0), nullptr);
    EXPECT_EQ(fs->Open(emptier, P("f").c_str(), FS::kCreate | FS::kTruncate), Error::AccessDenied);
    EXPECT_EQ(std::filesystem::file_size(Disk("f")), 3u);
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), 0, FS::kReadOnly), nullptr);
}

TEST_P(NativeFS, BlockReadWriteRules)
{
    MakeFile(Disk("f"), "abc");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kRead | FS::kShareRead), nullptr);
    char out[4] = {};
    // Offset 3 is the end of the file. Reading nothing there is fine, while a single byte more is
    // out of bounds.
    EXPECT_EQ(block->Read(3, out, 0), nullptr);
    EXPECT_EQ(block->Read(3, out, 1), Error::FileSystemError);
    EXPECT_EQ(fstest::LastError(), "File Sytem Error -> Bounding check error");
    // A block opened without write access refuses to write or change its size, but flushing it
    // still succeeds.
    EXPECT_EQ(block->Write(0, "x", 1), Error::WriteProtect);
    EXPECT_EQ(block->SetSize(1), Error::WriteProtect);
    EXPECT_EQ(block->Flush(), nullptr);

    // Read access is asked for as well because Bytes reads the block back at the end.
    ASSERT_EQ(fs->Open(block, P("g").c_str(), FS::kRead | FS::kWrite | FS::kCreate), nullptr);
    EXPECT_EQ(block->Write(0, "x", 1), Error::FileSystemError); // never grows by writing
    ASSERT_EQ(block->SetSize(1), nullptr);
    ASSERT_EQ(block->Write(0, "x", 1), nullptr);
    ASSERT_EQ(block->SetSize(6), nullptr);
    ASSERT_EQ(block->Write(1, "yzuvw", 5), nullptr);
    // The block holds "xyzuvw" at this point; copying the 3 bytes at offset 3 to the front gives
    // "uvwuvw".
    ASSERT_EQ(block->Move(0, 3, 3), nullptr);
    EXPECT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(Bytes(*block), "uvwuvw");
}

// A block that only reads may keep the size it has seen, but another program still changes the
// file under it: reads follow the file as it grows and are refused past its end once it shrinks.
TEST_P(NativeFS, AReadingBlockFollowsItsFileChangedByAnotherProgram)
{
    MakeFile(Disk("f"), "abc");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kRead | FS::kShareRead), nullptr);
    char out[6] = {};
    // After this read the block has seen a size of 3. That size must not limit the next read,
    // which asks for 6 bytes once the file has grown.
    ASSERT_EQ(block->Read(0, out, 3), nullptr);
    // MakeFile does not go through fs, so the block's sharing flags do not stop it, just as they
    // would not stop another program.
    MakeFile(Disk("f"), "abcdef"); // rewritten in place: the same file, grown
    EXPECT_EQ(block->Read(0, out, 6), nullptr);
    EXPECT_EQ(std::string(out, 6), "abcdef");
    std::filesystem::resize_file(Disk("f"), 2);
    EXPECT_EQ(block->Read(0, out, 3), Error::FileSystemError);
    EXPECT_EQ(fstest::LastError(), "File Sytem Error -> Bounding check error");
    // The refused read does no lasting harm: the two bytes that remain can still be read through
    // the same block.
    EXPECT_EQ(block->Read(0, out, 2), nullptr);
}

TEST_P(NativeFS, SharingRulesHoldInsideTheProcess)
{
    MakeFile(Disk("f"), "abc");
    const std::string f = P("f");
    RCPtr<IBlock> reader, second, writer;
    // Two opens of one file go together only if each side's access is covered by the share flags
    // of the other. This reader allows more readers but no writer.
    ASSERT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(fs->Open(second, f.c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kCreate | FS::kTruncate), Error::SharingViolation);
    EXPECT_EQ(Bytes(*reader), "abc"); // the refused open truncated nothing
    // Delete and Rename are refused for as long as a block on the file is open, whatever that
    // block shares.
    EXPECT_EQ(fs->Delete(f.c_str()), Error::SharingViolation);
    EXPECT_EQ(fs->Rename(f.c_str(), P("g").c_str()), Error::SharingViolation);
    reader.Reset();
    second.Reset();
    // This writer shares nothing, so the next open fails although the reader itself would accept
    // anyone. Both earlier readers had to be released first, or this open would be refused as
    // well.
    ASSERT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kRead), nullptr);
    EXPECT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead | FS::kShareWrite), Error::SharingViolation);
    writer.Reset();
    ASSERT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kRead | FS::kShareRead | FS::kShareWrite), nullptr);
    EXPECT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead | FS::kShareWrite), nullptr);
    // The writer would accept this reader, but the reader does not share writing while a writer is
    // open, so the check fails from the other side.
    EXPECT_EQ(fs->Open(second, f.c_str(), FS::kRead | FS::kShareRead), Error::SharingViolation);
    writer.Reset();
    reader.Reset();
    // This works after releasing writer and reader alone, so the refused open left nothing
    // registered for second.
    EXPECT_EQ(fs->Delete(f.c_str()), nullptr);
}

TEST_P(NativeFS, FallsBackToAnotherCaseOfTheName)
{
    MakeFile(Disk("Data/Scripts/Main.lua"), "main");
    RCPtr<IBlock> block;
    // Both folders and the file are spelled in another case than on disk, so the fallback has to
    // work at each level of the path.
    ASSERT_EQ(fs->Open(block, P("data/SCRIPTS/main.LUA").c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(Bytes(*block), "main");
    EXPECT_TRUE(fs->Exists(P("DATA/scripts").c_str()));
    EXPECT_EQ(fs->GetSize(P("data/scripts/main.lua").c_str()), 4u);

    // A name made later in another case is found although the folder's listing was cached before.
    MakeFile(Disk("Data/Scripts/Late.lua"), "late");
    EXPECT_TRUE(fs->Exists(P("data/scripts/LATE.lua").c_str()));
    // New files keep the name asked for, inside the folders found.
    ASSERT_EQ(fs->Open(block, P("data/scripts/New.lua").c_str(), FS::kWrite | FS::kCreate), nullptr);
    // The file lands in the existing folders; no second "data/scripts" is made beside them.
    EXPECT_TRUE(std::filesystem::exists(Disk("Data/Scripts/New.lua")));
    // An exact name wins over another spelling.
    MakeFile(Disk("Data/Scripts/main.lua"), "exact");
    ASSERT_EQ(fs->Open(block, P("Data/Scripts/main.lua").c_str(), FS::kRead), nullptr);
    // Main.lua still holds "main", so the contents tell which of the two files was opened.
    EXPECT_EQ(Bytes(*block), "exact");
}

TEST_P(NativeFS, RenameNeverReplaces)
{
    MakeFile(Disk("a"), "A");
    MakeFile(Disk("b"), "B");
    EXPECT_EQ(fs->Rename(P("a").c_str(), P("b").c_str()), Error::FileSystemError);
    EXPECT_EQ(fs->Rename(P("a").c_str(), P("B").c_str()), Error::FileSystemError); // b in another case
    // Searching backwards from position 0 can match only at the very start, which tests the prefix
    // and leaves out the rest of the message.
    EXPECT_EQ(fstest::LastError().rfind("File Sytem Error -> MoveFile failed to move ", 0), 0u);
    EXPECT_EQ(fs->Rename(P("missing").c_str(), P("c").c_str()), Error::FileNotFound);
    // Rename does not create the folders of the target. The source stays where it is, as the next
    // rename needs it.
    ASSERT_EQ(fs->Rename(P("a").c_str(), P("sub/c").c_str()), Error::PathNotFound);
    ASSERT_EQ(fs->Rename(P("a").c_str(), P("c").c_str()), nullptr);
    // The fallback finds the source itself under the new name. That must not count as an existing
    // target, or a name could not change its case.
    ASSERT_EQ(fs->Rename(P("c").c_str(), P("C").c_str()), nullptr); // a change of case
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("C").c_str(), FS::kRead), nullptr);
    EXPECT_EQ(Bytes(*block), "A");
    ASSERT_EQ(fs->Open(block, P("b").c_str(), FS::kRead), nullptr);
    // The refused renames above aimed at this file, so its contents must still be its own.
    EXPECT_EQ(Bytes(*block), "B");
}

TEST_P(NativeFS, FoldersAndAttributes)
{
    EXPECT_EQ(fs->CreatePath(P("a/b/c").c_str()), nullptr);
    // Creating a path that already exists succeeds, so callers need not test for it first.
    EXPECT_EQ(fs->CreatePath(P("a/b/c").c_str()), nullptr);
    uint32_t attributes = 0;
    ASSERT_EQ(fs->GetAttributes(attributes, P("a/b/c").c_str()), nullptr);
    EXPECT_EQ(attributes, FS::kFolder);
    EXPECT_EQ(fs->CreatePath(P("x\\y\\z").c_str()), Error::PathNotFound); // parents only through '/'
    EXPECT_EQ(fs->Delete(P("a/b").c_str()), Error::FileSystemError);      // not empty
    EXPECT_EQ(fs->Delete(P("a/b/c").c_str()), nullptr);
    // The parent a/b is still there, so only the last name is missing and the error is
    // FileNotFound.
    EXPECT_EQ(fs->GetAttributes(attributes, P("a/b/c").c_str()), Error::FileNotFound);

    MakeFile(Disk("f"), "x");
    // Setting the folder or hidden bit is an error rather than being silently ignored; read-only
    // is accepted just below.
    EXPECT_EQ(fs->SetAttributes(P("f").c_str(), FS::kFolder, 0), Error::FileSystemError);
    EXPECT_EQ(fs->SetAttributes(P("f").c_str(), FS::kHidden, 0), Error::FileSystemError);
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), FS::kReadOnly, 0), nullptr);
    ASSERT_EQ(fs->GetAttributes(attributes, P("f").c_str()), nullptr);
    EXPECT_EQ(attributes, FS::kReadOnly);
    RCPtr<IBlock> block;
    EXPECT_EQ(fs->Open(block, P("f").c_str(), FS::kWrite), Error::AccessDenied);
    EXPECT_EQ(fs->Delete(P("f").c_str()), Error::AccessDenied);
    // Delete refuses a read-only file, so the bit has to be cleared first.
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), 0, FS::kReadOnly), nullptr);
    EXPECT_EQ(fs->Delete(P("f").c_str()), nullptr);
    EXPECT_FALSE(fs->Exists(P("f").c_str()));
}

TEST_P(NativeFS, EnumerationSkipsDotNamesInNameOrder)
{
    MakeFile(Disk("list/b.txt"), "");
    MakeFile(Disk("list/A.txt"), "");
    MakeFile(Disk("list/.svn/entries"), "");
    std::filesystem::create_directories(Disk("list/c"));
    std::filesystem::create_directories(Disk("empty"));
    RCPtr<FS::IEnum> cursor;
    ASSERT_EQ(fs->Enumerate(cursor, P("list").c_str()), nullptr);
    // With the second argument true, Paths adds a mark to each entry: 0 for a file and 1 for a
    // folder. The files were made in another order than they are listed in, and .svn is left out
    // for its leading dot.
    EXPECT_EQ(fstest::Paths(*cursor, true),
              (std::vector<std::string>{P("list/A.txt:0"), P("list/b.txt:0"), P("list/c:1")}));
    // Going past the end is an error, after which the name is an empty string and not null.
    EXPECT_EQ(cursor->Next(), Error::FileSystemError);
    EXPECT_STREQ(cursor->GetName(), "");

    ASSERT_EQ(fs->Enumerate(cursor, P("empty/").c_str()), nullptr);
    // An empty folder gives success and a cursor that is invalid from the start, so callers must
    // check IsValid before reading an entry. A missing folder fails in Enumerate itself.
    EXPECT_FALSE(cursor->IsValid());
    EXPECT_EQ(fs->Enumerate(cursor, P("nothing").c_str()), Error::PathNotFound);
    // A file is treated like a missing folder here, not as an empty one.
    EXPECT_EQ(fs->Enumerate(cursor, P("list/b.txt").c_str()), Error::PathNotFound);
}

TEST_P(NativeFS, SizesAndProperties)
{
    MakeFile(Disk("Größe.txt"), "12345"); // the size of a non-ASCII name is read like any other
    EXPECT_EQ(fs->GetSize(P("Größe.txt").c_str()), 5u);
    // A missing file has size 0, the same answer an empty file would give, so GetSize cannot be
    // used to test whether a file exists.
    EXPECT_EQ(fs->GetSize(P("missing").c_str()), 0u);
    EXPECT_EQ(fs->GetSize(P("Gr?.txt").c_str()), 0u);

    RCPtr<IBlock> value;
    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), FS::g_PropOSPath, value), nullptr);
    ASSERT_TRUE(value);
    // The property is the full path on disk in both setups, although the confined file system was
    // asked for the bare name.
    EXPECT_EQ(Bytes(*value), (std::filesystem::current_path() / dir / "Größe.txt").string());

    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), FS::g_PropModificationTime, value), nullptr);
    // The time arrives as the raw bytes of the struct. The size is checked before they are read
    // into it, because a shorter block would make the read fail and a longer one would mean
    // another layout.
    ASSERT_EQ(value->GetSize(), sizeof(FS::SystemTime));
    FS::SystemTime time{};
    ASSERT_EQ(value->Read(0, &time, sizeof(time)), nullptr);
    EXPECT_GE(time.year, 2020);
    EXPECT_GE(time.month, 1);

    // value still holds the time here, so the next check shows that an unknown property succeeds
    // and resets the pointer. Callers have to test the block as well as the result.
    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), StrID("NoSuchProperty"), value), nullptr);
    EXPECT_FALSE(value);
    // The test makes no file of this name, yet both calls report success.
    EXPECT_EQ(fs->Reserved9("x", 1, 2), nullptr);
    EXPECT_EQ(fs->SetListener("x", 0, RCPtr<IRefCounted>()), nullptr);
    EXPECT_FALSE(fs->GetBaseFS());
}

// Both tests look at folders below the current folder, which the root file system also starts at.
TEST(NativeFolders, FolderTests)
{
    const std::string dir = fstest::Scratch("native-folder-tests");
    std::filesystem::create_directories(dir + "/work/.svn");
    std::filesystem::create_directories(dir + "/plain");
    // A relative link target is resolved from the folder holding the link, so this one leads to
    // the existing folder work. IsNativeFolder still says no, because the link itself is no
    // folder.
    std::filesystem::create_directory_symlink("work", dir + "/link");
    EXPECT_TRUE(IsNativeFolder((dir + "/work").c_str()));
    EXPECT_FALSE(IsNativeFolder((dir + "/missing").c_str()));
    EXPECT_FALSE(IsNativeFolder((dir + "/link").c_str()));
    EXPECT_FALSE(IsNativeFolder("/etc"));
    RCPtr<IFileSystem> fs;
    ASSERT_EQ(CreateNativeFS(fs), nullptr);
    // IsFolderUnderSvn is given no file system and looks through the root, so one must be
    // installed before the calls below. The IsNativeFolder calls above run without any.
    fstest::RootScope root(fs);
    EXPECT_TRUE(IsFolderUnderSvn((dir + "/work").c_str()));
    EXPECT_FALSE(IsFolderUnderSvn((dir + "/plain").c_str()));
}

TEST_P(NativeFS, ReplaceTakesTheOldNameInOneStep)
{
    MakeFile(Disk("save.tmp"), "new");
    MakeFile(Disk("Save"), "old");
    // The existing file in another spelling of the name is the one replaced.
    ASSERT_EQ(fs->Replace(P("save.tmp").c_str(), P("save").c_str()), nullptr);
    // The new contents sit under the spelling already on disk, "Save", and not under the name that
    // was passed in.
    EXPECT_EQ(testsupport::ReadFile(Disk("Save")), "new");
    EXPECT_FALSE(std::filesystem::exists(Disk("save.tmp")));
    MakeFile(Disk("fresh.tmp"), "first");
    // Nothing has this name yet, so Replace also works as a plain move.
    ASSERT_EQ(fs->Replace(P("fresh.tmp").c_str(), P("fresh").c_str()), nullptr);
    EXPECT_EQ(testsupport::ReadFile(Disk("fresh")), "first");

    // Open files and folders stay where they are.
    MakeFile(Disk("next.tmp"), "next");
    RCPtr<IBlock> reader;
    ASSERT_EQ(fs->Open(reader, P("fresh").c_str(), FS::kRead | FS::kShareRead), nullptr);
    // The reader blocks the replacement for the same reason it blocks Delete and Rename; without
    // that, its file would be exchanged while open.
    EXPECT_EQ(fs->Replace(P("next.tmp").c_str(), P("fresh").c_str()), Error::SharingViolation);
    reader.Reset();
    std::filesystem::create_directories(Disk("folder"));
    EXPECT_EQ(fs->Replace(P("next.tmp").c_str(), P("folder").c_str()), Error::AccessDenied);
    EXPECT_EQ(fs->Replace(P("missing").c_str(), P("fresh").c_str()), Error::FileNotFound);
    // Three failed attempts came before this, two of them aimed at this file, and its contents are
    // unchanged.
    EXPECT_EQ(testsupport::ReadFile(Disk("fresh")), "first");
}

// A limit on the size of files stands in for a full disk: a failed growth takes no space.
TEST_P(NativeFS, GrowingPastTheSpaceLeftKeepsTheFile)
{
    MakeFile(Disk("f"), std::string(22, 'a'));
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kRead | FS::kWrite), nullptr);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // When a file would grow past the limit the kernel sends this signal, whose default action
    // ends the process. Ignored, the system call fails instead and SetSize can report the error.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit lies between the old size of 22 and the 6822 asked for. Only the soft limit is
    // lowered, so the process may raise it again without special rights.
    limited.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limited);
    // The result is kept and checked only after the limit and the signal handler are restored.
    // Both apply to the whole process, so a check that stopped the test here would leave them in
    // force for the tests that follow.
    const char* grown = block->SetSize(6822);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(grown, Error::DiskFull);
    EXPECT_EQ(block->GetSize(), 22u);
    // The contents are compared as well as the size: a growth that failed halfway could have left
    // zeros behind the 22 bytes.
    EXPECT_EQ(Bytes(*block), std::string(22, 'a'));
}

// Links placed below the root lead nowhere, wherever they point: out of the root, to a file, or
// to another folder inside it.
TEST(ConfinedNativeFS, NoPathLeavesTheRoot)
{
    namespace fs = std::filesystem;
    const std::string base = fstest::Scratch("confined-links");
    MakeFile(base + "/root/inside.txt", "inside");
    MakeFile(base + "/outside/secret.txt", "secret");
    fs::create_directories(base + "/root/sub");
    // Relative targets start from the folder of the link, here root, so this one leads to the
    // sibling folder outside. The link named inner further down stays within the root and is
    // refused all the same.
    fs::create_symlink("../outside", base + "/root/out");
    fs::create_symlink(fs::absolute(base + "/outside"), base + "/root/abs");
    fs::create_symlink("../outside/secret.txt", base + "/root/file-link");
    fs::create_symlink("sub", base + "/root/inner");
    RCPtr<IFileSystem> native;
    ASSERT_EQ(CreateNativeFS(native, (base + "/root").c_str()), nullptr);

    RCPtr<IBlock> block;
    uint32_t attributes = 0;
    RCPtr<FS::IEnum> cursor;
    RCPtr<IBlock> value;
    // The names cover a link used as a folder, a link that is the file itself, a link that stays
    // inside, steps upwards with "..", and an absolute path. The last one starts in a real folder
    // and climbs out from there.
    for (const char* path : {"out/secret.txt", "abs/secret.txt", "file-link", "inner/x", "../outside/secret.txt",
                             "/etc/hostname", "sub/../../outside/secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(native->Open(block, path, FS::kRead | FS::kShareRead), Error::AccessDenied);
        // Creating must be refused before anything is opened, or a new file could appear where the
        // link points.
        EXPECT_EQ(native->Open(block, path, FS::kWrite | FS::kCreate), Error::AccessDenied);
        // Exists can only answer yes or no, so a refused path looks the same as a missing one; the
        // other calls tell them apart by AccessDenied.
        EXPECT_FALSE(native->Exists(path));
        EXPECT_EQ(native->GetAttributes(attributes, path), Error::AccessDenied);
        EXPECT_EQ(native->Delete(path), Error::AccessDenied);
        EXPECT_EQ(native->GetProperty(path, FS::g_PropOSPath, value), Error::AccessDenied);
        // The source is a valid file inside the root, so the refusal here and in the next call
        // comes from the target path.
        EXPECT_EQ(native->Rename("inside.txt", path), Error::AccessDenied);
        EXPECT_EQ(native->Replace("inside.txt", path), Error::AccessDenied);
    }
    // These are refused both as the folder to list and as the parent of a new folder. "out/new"
    // shows that a link earlier in the path is enough.
    for (const char* folder : {"out", "abs", "inner", "out/new", "../outside"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(native->Enumerate(cursor, folder), Error::AccessDenied);
        EXPECT_EQ(native->CreatePath((std::string(folder) + "/made").c_str()), Error::AccessDenied);
    }
    EXPECT_EQ(native->Open(block, "out/new.txt", FS::kWrite | FS::kCreate), Error::AccessDenied);
    // The disk is inspected directly here, past the confined file system, to see that nothing was
    // made or altered outside the root.
    EXPECT_FALSE(fs::exists(base + "/outside/new.txt"));
    EXPECT_FALSE(fs::exists(base + "/outside/made"));
    EXPECT_EQ(testsupport::ReadFile(base + "/outside/secret.txt"), "secret");
    // Delete was called on this link in the loop above; it must remove neither the link nor the
    // file it points to.
    EXPECT_TRUE(fs::is_symlink(base + "/root/file-link"));

    // The root itself is reached by its own name, whatever links lead to it.
    ASSERT_EQ(native->Open(block, "INSIDE.txt", FS::kRead), nullptr);
    // The name was found in another case, so the fallback also works directly below a confined
    // root. The contents show too that the refused renames and replacements left the source in
    // place.
    EXPECT_EQ(Bytes(*block), "inside");
    ASSERT_EQ(native->GetProperty("sub", FS::g_PropOSPath, value), nullptr);
    EXPECT_EQ(Bytes(*value), (fs::current_path() / base / "root" / "sub").string());
    RCPtr<IFileSystem> throughLink;
    // This link leads to the root instead of lying below it. The folder passed to CreateNativeFS
    // may be reached through a link; only names looked up inside it may not.
    fs::create_symlink("root", base + "/root-link");
    ASSERT_EQ(CreateNativeFS(throughLink, (base + "/root-link").c_str()), nullptr);
    EXPECT_TRUE(throughLink->Exists("inside.txt"));
    // A root that does not exist is refused when the file system is created, not at its first use.
    EXPECT_EQ(CreateNativeFS(throughLink, (base + "/missing").c_str()), Error::PathNotFound);
}
