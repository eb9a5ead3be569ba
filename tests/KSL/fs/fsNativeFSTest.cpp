#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsNativeFS.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

using namespace KSL;
using fstest::Bytes;
using fstest::MakeFile;

namespace {

class NativeFS : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fstest::Scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(CreateNativeFS(fs), nullptr);
    }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    RCPtr<IFileSystem> fs;
};

} // namespace

TEST_F(NativeFS, OpenModes)
{
    MakeFile(P("f"), "hello");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kWrite | FS::kCreate), nullptr);
    EXPECT_EQ(block->GetSize(), 5u);  // create alone keeps the contents
    block.Reset();                    // an open block shares nothing
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kCreate | FS::kTruncate | FS::kWrite), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    block.Reset();
    EXPECT_EQ(fs->Open(block, P("missing").c_str(), FS::kTruncate | FS::kWrite), Error::FileNotFound);
    EXPECT_EQ(fs->Open(block, P("nofolder/x").c_str(), FS::kRead), Error::PathNotFound);
    EXPECT_EQ(fs->Open(block, dir.c_str(), FS::kRead), Error::AccessDenied);  // a folder is no file
    EXPECT_EQ(fs->Open(block, P("con.txt").c_str(), FS::kRead), Error::ReservedWinName);
}

TEST_F(NativeFS, BlockReadWriteRules)
{
    MakeFile(P("f"), "abc");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("f").c_str(), FS::kRead | FS::kShareRead), nullptr);
    char out[4] = {};
    EXPECT_EQ(block->Read(3, out, 0), nullptr);
    EXPECT_EQ(block->Read(3, out, 1), Error::FileSystemError);
    EXPECT_EQ(fstest::LastError(), "File Sytem Error -> Bounding check error");
    EXPECT_EQ(block->Write(0, "x", 1), Error::WriteProtect);
    EXPECT_EQ(block->SetSize(1), Error::WriteProtect);
    EXPECT_EQ(block->Flush(), nullptr);

    ASSERT_EQ(fs->Open(block, P("g").c_str(), FS::kRead | FS::kWrite | FS::kCreate), nullptr);
    EXPECT_EQ(block->Write(0, "x", 1), Error::FileSystemError);  // never grows by writing
    ASSERT_EQ(block->SetSize(1), nullptr);
    ASSERT_EQ(block->Write(0, "x", 1), nullptr);
    ASSERT_EQ(block->SetSize(6), nullptr);
    ASSERT_EQ(block->Write(1, "yzuvw", 5), nullptr);
    ASSERT_EQ(block->Move(0, 3, 3), nullptr);
    EXPECT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(Bytes(*block), "uvwuvw");
}

TEST_F(NativeFS, SharingRulesHoldInsideTheProcess)
{
    MakeFile(P("f"), "abc");
    const std::string f = P("f");
    RCPtr<IBlock> reader, second, writer;
    ASSERT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(fs->Open(second, f.c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kCreate | FS::kTruncate), Error::SharingViolation);
    EXPECT_EQ(Bytes(*reader), "abc");  // the refused open truncated nothing
    EXPECT_EQ(fs->Delete(f.c_str()), Error::SharingViolation);
    EXPECT_EQ(fs->Rename(f.c_str(), P("g").c_str()), Error::SharingViolation);
    reader.Reset();
    second.Reset();
    ASSERT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kRead), nullptr);
    EXPECT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead | FS::kShareWrite), Error::SharingViolation);
    writer.Reset();
    ASSERT_EQ(fs->Open(writer, f.c_str(), FS::kWrite | FS::kRead | FS::kShareRead | FS::kShareWrite), nullptr);
    EXPECT_EQ(fs->Open(reader, f.c_str(), FS::kRead | FS::kShareRead | FS::kShareWrite), nullptr);
    EXPECT_EQ(fs->Open(second, f.c_str(), FS::kRead | FS::kShareRead), Error::SharingViolation);
    writer.Reset();
    reader.Reset();
    EXPECT_EQ(fs->Delete(f.c_str()), nullptr);
}

TEST_F(NativeFS, FallsBackToAnotherCaseOfTheName)
{
    MakeFile(P("Data/Scripts/Main.lua"), "main");
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("data/SCRIPTS/main.LUA").c_str(), FS::kRead | FS::kShareRead), nullptr);
    EXPECT_EQ(Bytes(*block), "main");
    EXPECT_TRUE(fs->Exists(P("DATA/scripts").c_str()));
    EXPECT_EQ(fs->GetSize(P("data/scripts/main.lua").c_str()), 4u);

    // A name made later in another case is found although the folder's listing was cached before.
    MakeFile(P("Data/Scripts/Late.lua"), "late");
    EXPECT_TRUE(fs->Exists(P("data/scripts/LATE.lua").c_str()));
    // New files keep the name asked for, inside the folders found.
    ASSERT_EQ(fs->Open(block, P("data/scripts/New.lua").c_str(), FS::kWrite | FS::kCreate), nullptr);
    EXPECT_TRUE(std::filesystem::exists(P("Data/Scripts/New.lua")));
    // An exact name wins over another spelling.
    MakeFile(P("Data/Scripts/main.lua"), "exact");
    ASSERT_EQ(fs->Open(block, P("Data/Scripts/main.lua").c_str(), FS::kRead), nullptr);
    EXPECT_EQ(Bytes(*block), "exact");
}

TEST_F(NativeFS, RenameNeverReplaces)
{
    MakeFile(P("a"), "A");
    MakeFile(P("b"), "B");
    EXPECT_EQ(fs->Rename(P("a").c_str(), P("b").c_str()), Error::FileSystemError);
    EXPECT_EQ(fs->Rename(P("a").c_str(), P("B").c_str()), Error::FileSystemError);  // b in another case
    EXPECT_EQ(fstest::LastError().rfind("File Sytem Error -> MoveFile failed to move ", 0), 0u);
    EXPECT_EQ(fs->Rename(P("missing").c_str(), P("c").c_str()), Error::FileNotFound);
    ASSERT_EQ(fs->Rename(P("a").c_str(), P("sub/c").c_str()), Error::PathNotFound);
    ASSERT_EQ(fs->Rename(P("a").c_str(), P("c").c_str()), nullptr);
    ASSERT_EQ(fs->Rename(P("c").c_str(), P("C").c_str()), nullptr);  // a change of case
    RCPtr<IBlock> block;
    ASSERT_EQ(fs->Open(block, P("C").c_str(), FS::kRead), nullptr);
    EXPECT_EQ(Bytes(*block), "A");
    ASSERT_EQ(fs->Open(block, P("b").c_str(), FS::kRead), nullptr);
    EXPECT_EQ(Bytes(*block), "B");
}

TEST_F(NativeFS, FoldersAndAttributes)
{
    EXPECT_EQ(fs->CreatePath(P("a/b/c").c_str()), nullptr);
    EXPECT_EQ(fs->CreatePath(P("a/b/c").c_str()), nullptr);
    uint32_t attributes = 0;
    ASSERT_EQ(fs->GetAttributes(attributes, P("a/b/c").c_str()), nullptr);
    EXPECT_EQ(attributes, FS::kFolder);
    EXPECT_EQ(fs->CreatePath(P("x\\y\\z").c_str()), Error::PathNotFound);  // parents only through '/'
    EXPECT_EQ(fs->Delete(P("a/b").c_str()), Error::FileSystemError);       // not empty
    EXPECT_EQ(fs->Delete(P("a/b/c").c_str()), nullptr);
    EXPECT_EQ(fs->GetAttributes(attributes, P("a/b/c").c_str()), Error::FileNotFound);

    MakeFile(P("f"), "x");
    EXPECT_EQ(fs->SetAttributes(P("f").c_str(), FS::kFolder, 0), Error::FileSystemError);
    EXPECT_EQ(fs->SetAttributes(P("f").c_str(), FS::kHidden, 0), Error::FileSystemError);
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), FS::kReadOnly, 0), nullptr);
    ASSERT_EQ(fs->GetAttributes(attributes, P("f").c_str()), nullptr);
    EXPECT_EQ(attributes, FS::kReadOnly);
    RCPtr<IBlock> block;
    EXPECT_EQ(fs->Open(block, P("f").c_str(), FS::kWrite), Error::AccessDenied);
    EXPECT_EQ(fs->Delete(P("f").c_str()), Error::AccessDenied);
    ASSERT_EQ(fs->SetAttributes(P("f").c_str(), 0, FS::kReadOnly), nullptr);
    EXPECT_EQ(fs->Delete(P("f").c_str()), nullptr);
    EXPECT_FALSE(fs->Exists(P("f").c_str()));
}

TEST_F(NativeFS, EnumerationSkipsDotNamesInNameOrder)
{
    MakeFile(P("list/b.txt"), "");
    MakeFile(P("list/A.txt"), "");
    MakeFile(P("list/.svn/entries"), "");
    std::filesystem::create_directories(P("list/c"));
    std::filesystem::create_directories(P("empty"));
    RCPtr<FS::IEnum> cursor;
    ASSERT_EQ(fs->Enumerate(cursor, P("list").c_str()), nullptr);
    EXPECT_EQ(fstest::Paths(*cursor, true), (std::vector<std::string>{P("list/A.txt:0"), P("list/b.txt:0"), P("list/c:1")}));
    EXPECT_EQ(cursor->Next(), Error::FileSystemError);
    EXPECT_STREQ(cursor->GetName(), "");

    ASSERT_EQ(fs->Enumerate(cursor, P("empty/").c_str()), nullptr);
    EXPECT_FALSE(cursor->IsValid());
    EXPECT_EQ(fs->Enumerate(cursor, P("nothing").c_str()), Error::PathNotFound);
    EXPECT_EQ(fs->Enumerate(cursor, P("list/b.txt").c_str()), Error::PathNotFound);
}

TEST_F(NativeFS, SizesAndProperties)
{
    MakeFile(P("Größe.txt"), "12345");  // the size of a non-ASCII name is read like any other
    EXPECT_EQ(fs->GetSize(P("Größe.txt").c_str()), 5u);
    EXPECT_EQ(fs->GetSize(P("missing").c_str()), 0u);
    EXPECT_EQ(fs->GetSize(P("Gr?.txt").c_str()), 0u);

    RCPtr<IBlock> value;
    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), FS::g_PropOSPath, value), nullptr);
    ASSERT_TRUE(value);
    EXPECT_EQ(Bytes(*value), (std::filesystem::current_path() / dir / "Größe.txt").string());

    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), FS::g_PropModificationTime, value), nullptr);
    ASSERT_EQ(value->GetSize(), sizeof(FS::SystemTime));
    FS::SystemTime time{};
    ASSERT_EQ(value->Read(0, &time, sizeof(time)), nullptr);
    EXPECT_GE(time.year, 2020);
    EXPECT_GE(time.month, 1);

    ASSERT_EQ(fs->GetProperty(P("Größe.txt").c_str(), StrID("NoSuchProperty"), value), nullptr);
    EXPECT_FALSE(value);
    EXPECT_EQ(fs->Reserved9("x", 1, 2), nullptr);
    EXPECT_EQ(fs->SetListener("x", 0, RCPtr<IRefCounted>()), nullptr);
    EXPECT_FALSE(fs->GetBaseFS());
}

TEST_F(NativeFS, FolderTests)
{
    std::filesystem::create_directories(P("work/.svn"));
    std::filesystem::create_directories(P("plain"));
    EXPECT_TRUE(IsNativeFolder(P("work").c_str()));
    EXPECT_FALSE(IsNativeFolder(P("missing").c_str()));
    fstest::RootScope root(fs);
    EXPECT_TRUE(IsFolderUnderSvn(P("work").c_str()));
    EXPECT_FALSE(IsFolderUnderSvn(P("plain").c_str()));
}
