/*
 * Checks the file systems that are made out of others. MultiFS lays several members over each
 * other, DispatchFS picks a mounted one by the start of the path, and TransFS puts a prefix before
 * each path and passes it on. Real folders, wrapped by Folder, serve where contents and listings
 * matter. Elsewhere a RecordingFS notes the last path it was given and its flushes, which shows
 * where a call went and in what form the path arrived.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsMultiFS.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"
#include "fsRecordingFS.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

using namespace KSL;
using fstest::MakeFile;
using fstest::RecordingFS;

namespace {

// A native folder as a file system of its own.
RCPtr<IFileSystem> Folder(const std::string& folder)
{
    RCPtr<IFileSystem> native;
    EXPECT_EQ(CreateNativeFS(native), nullptr);
    RCPtr<ITransFS> alias;
    // The prefix is put before paths as it stands, so it has to bring its own slash.
    CreateTransFS(alias, (folder + "/").c_str(), native);
    return alias;
}

// Returns the content, or the error kind as text, so that one comparison can expect either.
std::string ReadAll(IFileSystem& fs, const char* path)
{
    RCPtr<IBlock> block;
    if (const char* error = fs.Open(block, path, FS::kRead | FS::kShareRead))
        return error;
    return fstest::Bytes(*block);
}

} // namespace

TEST(MultiFS, LaterMembersOverrideEarlierOnes)
{
    const std::string dir = fstest::Scratch("MultiOverride");
    MakeFile(dir + "/old/same.txt", "old");
    MakeFile(dir + "/old/only-old.txt", "o");
    MakeFile(dir + "/old/sub/x", "");
    MakeFile(dir + "/new/same.txt", "new");
    MakeFile(dir + "/new/sub/y", "");
    RCPtr<IMultiFS> multi;
    ASSERT_EQ(CreateMultiFS(multi), nullptr);
    RCPtr<IFileSystem> older = Folder(dir + "/old");
    RCPtr<IFileSystem> newer = Folder(dir + "/new");
    ASSERT_EQ(multi->Register(older), nullptr);
    // Registered last, so this folder is asked first and its same.txt hides the older one.
    ASSERT_EQ(multi->Register(newer), nullptr);

    EXPECT_EQ(ReadAll(*multi, "same.txt"), "new");
    EXPECT_EQ(ReadAll(*multi, "only-old.txt"), "o");
    EXPECT_EQ(ReadAll(*multi, "none.txt"), Error::PathNotFound);
    EXPECT_EQ(fstest::LastError(), "Path Not Found -> none.txt");

    RCPtr<FS::IEnum> cursor;
    ASSERT_EQ(multi->Enumerate(cursor, ""), nullptr);
    // The newest member is listed first. Names that both folders have, such as same.txt and sub,
    // appear once.
    EXPECT_EQ(fstest::Paths(*cursor), (std::vector<std::string>{"same.txt", "sub", "only-old.txt"}));
    ASSERT_EQ(multi->Enumerate(cursor, "sub"), nullptr);
    // The folder sub exists in both members, so its listing is merged as well.
    EXPECT_EQ(fstest::Paths(*cursor), (std::vector<std::string>{"sub/y", "sub/x"}));
    // A folder that no member has is a success with an empty listing, unlike a listing through a
    // single alias, which gives an error.
    ASSERT_EQ(multi->Enumerate(cursor, "nowhere"), nullptr);
    EXPECT_FALSE(cursor->IsValid());

    ASSERT_EQ(multi->Unregister(newer), nullptr);
    EXPECT_EQ(ReadAll(*multi, "same.txt"), "old");
    // The member is already gone, so taking it out again is an error.
    EXPECT_EQ(multi->Unregister(newer), Error::PathNotFound);
    EXPECT_EQ(fstest::LastError(), "Path Not Found -> can't unregister FS");
}

TEST(MultiFS, WritesOnlyThroughExistingFiles)
{
    const std::string dir = fstest::Scratch("MultiWrite");
    MakeFile(dir + "/m/f", "abc");
    RCPtr<IMultiFS> multi;
    ASSERT_EQ(CreateMultiFS(multi), nullptr);
    ASSERT_EQ(multi->Register(Folder(dir + "/m")), nullptr);
    RCPtr<IBlock> block;
    // The flag to create is enough for the refusal, although "f" exists and could have been
    // opened.
    EXPECT_EQ(multi->Open(block, "f", FS::kWrite | FS::kCreate | FS::kTruncate), Error::AccessDenied);
    EXPECT_EQ(fstest::LastError(), "Access Denied -> file creation is not allowed in multiFS");
    // Without that flag an existing file is opened for writing in the member that holds it.
    ASSERT_EQ(multi->Open(block, "f", FS::kRead | FS::kWrite), nullptr);
    ASSERT_EQ(block->Write(0, "X", 1), nullptr);
    // The writing block is released before the file is opened again for reading.
    block.Reset();
    EXPECT_EQ(ReadAll(*multi, "f"), "Xbc");
    EXPECT_EQ(multi->Delete("f"), Error::AccessDenied);
    EXPECT_EQ(multi->Rename("f", "g"), Error::AccessDenied);
    EXPECT_EQ(multi->Replace("f", "g"), Error::AccessDenied);
    EXPECT_EQ(multi->CreatePath("d"), Error::AccessDenied);
    EXPECT_EQ(multi->GetSize("f"), 3u);
    // A missing file has size 0, so the size alone does not tell it from an empty one.
    EXPECT_EQ(multi->GetSize("g"), 0u);
}

TEST(MultiFS, FlushesNewestFirstAndStopsAtAFailure)
{
    RCPtr<IMultiFS> multi;
    ASSERT_EQ(CreateMultiFS(multi), nullptr);
    // The plain pointers are kept for looking at the counters. The objects belong to the counted
    // references that the file system under test holds, and the pointers are good as long as those
    // last.
    auto* a = new RecordingFS;
    auto* b = new RecordingFS;
    ASSERT_EQ(multi->Register(RCPtr<IFileSystem>(a)), nullptr);
    ASSERT_EQ(multi->Register(RCPtr<IFileSystem>(b)), nullptr);
    b->flushResult = Error::DiskFull;
    // The member registered last is flushed first; its failure ends the walk, so the other one is
    // not reached.
    EXPECT_EQ(multi->Flush(), Error::DiskFull);
    EXPECT_EQ(a->flushes, 0);
}

TEST(DispatchFS, LongestPrefixWithoutRegardToCase)
{
    RCPtr<IDispatchFS> table;
    ASSERT_EQ(CreateDispatchFS(table), nullptr);
    auto* packs = new RecordingFS({"Booty", "x"});
    auto* boot = new RecordingFS({"a.lua"});
    auto* rest = new RecordingFS({"loose.txt"});
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(packs), "Packs"), nullptr);
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(boot), "Packs/Boot"), nullptr);
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(rest), ""), nullptr);

    // Both "Packs" and "Packs/Boot" fit and the longer one wins, although it was mounted later.
    // The member gets the path without the mount prefix.
    EXPECT_TRUE(table->Exists("Packs/Boot/a.lua"));
    EXPECT_EQ(boot->last, "a.lua");
    // A prefix has to end at a separator, so "Packs/Boot" does not take "Packs/Booty", and the
    // path goes to "Packs".
    EXPECT_TRUE(table->Exists("Packs/Booty"));
    EXPECT_EQ(packs->last, "Booty");
    EXPECT_TRUE(table->Exists("PACKS/x"));
    EXPECT_EQ(packs->last, "x");
    EXPECT_TRUE(table->Exists("loose.txt"));
    EXPECT_EQ(rest->last, "loose.txt");
    // For the same reason "PacksX" does not belong to "Packs". It falls to the empty prefix, which
    // takes what no other mount claims, and arrives unchanged.
    EXPECT_EQ(table->GetSize("PacksX"), 7u);
    EXPECT_EQ(rest->last, "PacksX");

    // The mount point itself is a folder that cannot be opened.
    EXPECT_TRUE(table->Exists("packs/boot"));
    uint32_t attributes = 0;
    ASSERT_EQ(table->GetAttributes(attributes, "Packs/Boot"), nullptr);
    EXPECT_EQ(attributes, FS::kFolder);
    RCPtr<IBlock> block;
    EXPECT_EQ(table->Open(block, "Packs/Boot", FS::kRead), Error::FileNotFound);
    // Asking for the folder attribute that the mount point already has is accepted, while any real
    // change, here to read-only, is denied.
    EXPECT_EQ(table->SetAttributes("Packs", FS::kFolder, 0), nullptr);
    EXPECT_EQ(table->SetAttributes("Packs", FS::kReadOnly, 0), Error::AccessDenied);
    EXPECT_EQ(table->CreatePath("Packs"), Error::AccessDenied);
    EXPECT_EQ(table->GetSize("Packs"), 0u);

    // The two paths lead to different mounts, and a rename is passed to a single member, so it is
    // refused.
    EXPECT_EQ(table->Rename("Packs/Boot/a", "Packs/b"), Error::RenameCrossFSs);
    EXPECT_EQ(fstest::LastError(), "Rename Cross FSs -> Packs/Boot/a - Packs/b");
    // The prefixes differ in case but name the same mount, so both paths are stripped and passed
    // on together.
    EXPECT_EQ(table->Rename("Packs/Boot/a", "packs/boot/b"), nullptr);
    EXPECT_EQ(boot->last, "a>b");
    // The source is the mount point itself, which is no entry of the member and cannot be moved.
    EXPECT_EQ(table->Rename("Packs/Boot", "Packs/Boot/c"), Error::PathNotFound);
    // Replacing follows the same rules as renaming.
    EXPECT_EQ(table->Replace("Packs/Boot/a", "Packs/b"), Error::RenameCrossFSs);
    EXPECT_EQ(table->Replace("Packs/Boot/a.tmp", "packs/boot/a"), nullptr);
    EXPECT_EQ(boot->last, "a.tmp>>a");
}

TEST(DispatchFS, WithoutACatchAllUnknownPathsAreNotFound)
{
    RCPtr<IDispatchFS> table;
    ASSERT_EQ(CreateDispatchFS(table), nullptr);
    auto* first = new RecordingFS({"f"});
    auto* second = new RecordingFS;
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(first), "Data"), nullptr);
    // A second mount at the same prefix is accepted and stays hidden behind the first.
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(second), "Data"), nullptr);
    RCPtr<IBlock> block;
    EXPECT_EQ(table->Open(block, "Other/f", FS::kRead), Error::PathNotFound);
    EXPECT_FALSE(table->Exists("Other"));
    EXPECT_EQ(table->Rename("Other/a", "Data/b"), Error::PathNotFound);

    EXPECT_TRUE(table->Exists("Data/f")); // the first mounted serves
    // The prefix is matched without regard to case, and one mount is removed per call, the one
    // that was serving.
    ASSERT_EQ(table->Unmount("DATA"), nullptr);
    EXPECT_FALSE(table->Exists("Data/f"));
    // The no above came from the second mount, which has moved up and was asked for "f".
    EXPECT_EQ(second->last, "f");
    ASSERT_EQ(table->Unmount("Data"), nullptr);
    EXPECT_EQ(table->Unmount("Data"), Error::PathNotFound);
    EXPECT_EQ(fstest::LastError(), "Path Not Found -> can't unregister FS: Data");
}

TEST(DispatchFS, FlushesEveryMountOnceAndListsInItsNamespace)
{
    const std::string dir = fstest::Scratch("DispatchList");
    MakeFile(dir + "/boot/a.lua", "");
    MakeFile(dir + "/boot/sub/b.lua", "");
    RCPtr<IDispatchFS> table;
    ASSERT_EQ(CreateDispatchFS(table), nullptr);
    ASSERT_EQ(table->Mount(Folder(dir + "/boot"), "Packs"), nullptr);
    RCPtr<FS::IEnum> cursor;
    ASSERT_EQ(table->Enumerate(cursor, "Packs"), nullptr);
    // The member lists "a.lua" and "sub"; the table puts the mount prefix back, so the results can
    // be opened through the table.
    EXPECT_EQ(fstest::Paths(*cursor), (std::vector<std::string>{"Packs/a.lua", "Packs/sub"}));
    ASSERT_EQ(table->Enumerate(cursor, "packs/sub"), nullptr);
    // The results repeat the prefix in the caller's spelling, not in that of the mount.
    EXPECT_EQ(fstest::Paths(*cursor), (std::vector<std::string>{"packs/sub/b.lua"}));

    // An alias that leads back into the table does not flush it twice.
    auto* leaf = new RecordingFS;
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(leaf), "Leaf"), nullptr);
    RCPtr<ITransFS> alias;
    CreateTransFS(alias, "Leaf/", RCPtr<IFileSystem>(table));
    // From here the table holds the alias and the alias holds the table. A flush therefore comes
    // back to the table, which has to notice that it is already flushing.
    ASSERT_EQ(table->Mount(RCPtr<IFileSystem>(alias), "Alias"), nullptr);
    EXPECT_EQ(table->Flush(), nullptr);
    EXPECT_EQ(leaf->flushes, 1);
    ASSERT_EQ(table->Unmount("Alias"), nullptr); // breaks the reference cycle
}

TEST(TransFS, GluesThePrefixAndStaysBelowIt)
{
    auto* base = new RecordingFS({"C:/Data/write/a.txt"});
    RCPtr<ITransFS> alias;
    CreateTransFS(alias, "C:/Data/write/", RCPtr<IFileSystem>(base));
    EXPECT_TRUE(alias->Exists("a.txt"));
    EXPECT_EQ(alias->Rename("x", "y"), nullptr);
    EXPECT_EQ(base->last, "C:/Data/write/x>C:/Data/write/y");
    EXPECT_EQ(alias->Replace("x", "y"), nullptr);
    EXPECT_EQ(base->last, "C:/Data/write/x>>C:/Data/write/y");
    EXPECT_EQ(alias->GetBaseFS().Get(), static_cast<IFileSystem*>(base));

    RCPtr<ITransFS> glued;
    CreateTransFS(glued, "C:/Data", RCPtr<IFileSystem>(base));
    // The prefix has no slash at its end and none is added, so "write" is joined directly to
    // "Data".
    EXPECT_EQ(glued->Delete("write"), nullptr);
    EXPECT_EQ(base->last, "C:/Datawrite");

    // Cleared so that the last check can tell whether any of the refused calls got through.
    base->last.clear();
    RCPtr<IBlock> block;
    // The paths try to leave by a leading parent step, by climbing one level more than they went
    // down, by a rooted path, by a drive and by a network share.
    for (const char* escape : {"../secret", "a/../../x", "/etc/passwd", "C:/x", "\\\\srv\\x"}) {
        EXPECT_EQ(alias->Open(block, escape, FS::kRead), Error::AccessDenied) << escape;
        EXPECT_EQ(alias->CreatePath(escape), Error::AccessDenied) << escape;
        EXPECT_FALSE(alias->Exists(escape)) << escape;
    }
    // Both paths of a rename are checked: a good source does not excuse a target outside.
    EXPECT_EQ(alias->Rename("ok", "../out"), Error::AccessDenied);
    EXPECT_EQ(base->last, ""); // nothing reached the base
}

TEST(TransFS, ListsRelativeToTheAlias)
{
    const std::string dir = fstest::Scratch("TransList");
    MakeFile(dir + "/write/saves/s1", "");
    RCPtr<IFileSystem> alias = Folder(dir + "/write");
    RCPtr<FS::IEnum> cursor;
    ASSERT_EQ(alias->Enumerate(cursor, "saves"), nullptr);
    // The prefix of the alias is taken off again, so the paths are relative to it.
    EXPECT_EQ(fstest::Paths(*cursor), (std::vector<std::string>{"saves/s1"}));
    EXPECT_EQ(alias->Enumerate(cursor, "none"), Error::PathNotFound);
    EXPECT_FALSE(cursor->IsValid()); // the cursor of the last success stays
}

#include "KSL/fs/fsGlobal.h"
#include "support/FailingAllocator.h"

#include <new>
#include <set>

namespace {

// Every allocation of a listing through an alias fails in turn. An alias whose enumerator cannot
// be allocated answers success without one, and its callers read that as an empty folder; any other
// failure is an error kind, or std::bad_alloc from a standard container. Nothing crashes and
// nothing is invented.
TEST(TransFS, ListingsSurviveEachFailedAllocation)
{
    const std::string dir = fstest::Scratch("TransAllocation");
    MakeFile(dir + "/a.txt", "a");
    MakeFile(dir + "/sub/b.txt", "b");
    FS::SetRoot(Folder(dir));
    // The set compares addresses, not characters, so a result has to be one of these very
    // constants.
    const std::set<const char*> kinds = {Error::AllocationError, Error::FileSystemError, Error::PathNotFound};
    const std::vector<std::string> all = {"a.txt", "sub/b.txt"};
    bool emptyListing = false;
    // Each round lets one more allocation succeed than the round before, which moves the failure
    // through the whole listing until a round needs no refusal.
    for (uint64_t successes = 0;; ++successes) {
        std::vector<std::string> paths;
        const char* result;
        {
            // The inner scope ends the failing allocations before the checks below, which allocate
            // memory themselves.
            testsupport::FailingAllocator allocator(SIZE_MAX, successes);
            try {
                result = FS::ListFilesTree("", paths, "*.txt");
            } catch (const std::bad_alloc&) {
                // An exception is an accepted outcome, so the round ends here and the next failure
                // point is tried.
                continue;
            }
            // Nothing was refused, so the listing ran undisturbed: it has to be complete, and the
            // loop is done.
            if (!allocator.Refused()) {
                ASSERT_EQ(result, nullptr);
                EXPECT_EQ(paths, all);
                break;
            }
        }
        if (result)
            EXPECT_TRUE(kinds.count(result)) << successes << ": " << result;
        // A listing cut short by a failure may lack files but must not hold a path that is not on
        // the disk.
        for (const std::string& path : paths)
            EXPECT_NE(std::find(all.begin(), all.end(), path), all.end()) << path;
        // Remembers whether a round gave success with no files, the case of the enumerator that
        // could not be allocated. The check after the loop makes sure the rounds really met it.
        emptyListing = emptyListing || (!result && paths.empty());
    }
    EXPECT_TRUE(emptyListing) << "no enumerator allocation failed on its own";
    FS::Shutdown();
}

} // namespace
