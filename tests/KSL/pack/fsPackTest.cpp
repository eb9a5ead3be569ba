#include "PackTestSupport.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/pack/fsPack.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace KSL;
using namespace packtest;

namespace {

constexpr uint32_t kReadShared = FS::kRead | FS::kShareRead;
constexpr uint32_t kWriteNew = FS::kWrite | FS::kCreate | FS::kTruncate;

struct Pack {
    RCPtr<IBlock> outer;
    RCPtr<IFileSystem> fs;

    explicit Pack(RCPtr<IBlock> bytes = NewMemBlock(), bool create = true) : outer(std::move(bytes))
    {
        RCPtr<IPool> pool;
        EXPECT_EQ(create ? CreateBlockPool(pool, outer) : OpenBlockPool(pool, outer), nullptr);
        EXPECT_EQ(CreatePackFS(fs, pool), nullptr);
    }

    // The pack as another program would find it: everything written back, then opened afresh.
    Pack Reopened()
    {
        EXPECT_EQ(fs->Flush(), nullptr);
        return Pack(MemBlockOf(BytesOf(outer.Get())), false);
    }

    void Write(const char* path, const std::string& text)
    {
        RCPtr<IBlock> file;
        ASSERT_EQ(fs->Open(file, path, kWriteNew), nullptr) << path << ": " << LastError();
        ASSERT_EQ(file->SetSize(uint32_t(text.size())), nullptr);
        ASSERT_EQ(file->Write(0, text.data(), uint32_t(text.size())), nullptr);
    }

    std::string Read(const char* path)
    {
        RCPtr<IBlock> file;
        if (const char* error = fs->Open(file, path, kReadShared))
            return error;
        std::string text(file->GetSize(), '\0');
        EXPECT_EQ(file->Read(0, text.data(), file->GetSize()), nullptr);
        return text;
    }

    // "path:attributes" of each entry in directory order, joined by spaces
    std::string List(const char* folder)
    {
        RCPtr<FS::IEnum> cursor;
        if (const char* error = fs->Enumerate(cursor, folder))
            return error;
        return Listing(cursor.Get());
    }

    static std::string Listing(FS::IEnum* cursor)
    {
        std::string listing;
        for (; cursor->IsValid(); cursor->Next())
            listing += std::string(listing.empty() ? "" : " ") + cursor->GetPath() + ":" +
                       std::to_string(cursor->GetAttributes());
        return listing;
    }
};

} // namespace

TEST(PackFS, FoldersMustExistBeforeFilesGoIntoThem)
{
    Pack pack;
    EXPECT_FALSE(pack.fs->Exists(""));
    EXPECT_EQ(pack.List(""), "");
    RCPtr<IBlock> file;
    EXPECT_EQ(pack.fs->Open(file, "maps/one.rlm", kWriteNew), Error::PathNotFound);
    EXPECT_EQ(LastError(), "Path Not Found -> maps/one.rlm");
    ASSERT_EQ(pack.fs->CreatePath("maps"), nullptr);
    pack.Write("maps/one.rlm", "realm");
    EXPECT_EQ(pack.List("maps"), "maps/one.rlm:0");
    EXPECT_EQ(pack.List(""), "maps:1");
    EXPECT_TRUE(pack.fs->Exists("maps"));
    EXPECT_TRUE(pack.fs->Exists("MAPS/ONE.RLM"));
    EXPECT_FALSE(pack.fs->Exists("maps/two.rlm"));
    EXPECT_EQ(pack.fs->Open(file, "maps", kReadShared), Error::AccessDenied);
    EXPECT_EQ(pack.fs->Open(file, "maps/one.rlm/x", kReadShared), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> the resolved entry must be directory");
    EXPECT_EQ(pack.fs->CreatePath("maps/one.rlm"), Error::AccessDenied);
    EXPECT_EQ(pack.fs->GetSize("maps/one.rlm"), 0u);
}

TEST(PackFS, FilesSurviveReopeningAndAreFoundWithoutRegardToCase)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("data/kge/scripts/"), nullptr);
    pack.Write("data/kge/autorun.lua", "print('boot')");
    pack.Write("data/kge/scripts/big.lua", std::string(70000, 'x'));
    pack.Write("readme.txt", "hello");

    Pack again = pack.Reopened();
    EXPECT_EQ(again.Read("DATA/KGE/AUTORUN.LUA"), "print('boot')");
    EXPECT_EQ(again.Read("Data/Kge/Scripts/Big.lua"), std::string(70000, 'x'));
    EXPECT_EQ(again.Read("readme.txt"), "hello");
    EXPECT_EQ(again.Read("/readme.txt"), "hello");
    EXPECT_EQ(again.Read("data/missing.lua"), Error::FileNotFound);
    uint32_t attributes = 99;
    EXPECT_EQ(again.fs->GetAttributes(attributes, "data/kge"), nullptr);
    EXPECT_EQ(attributes, 1u);
}

TEST(PackFS, DirectoryBytesAreTheStoredLayout)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("Data"), nullptr);
    pack.Write("readme.txt", "hi");
    pack.fs.Reset(); // the last reference writes the directories, the table and the header

    const Bytes bytes = BytesOf(pack.outer.Get());
    ExpectFixture(bytes, "pack-directory.bin");
    const uint32_t root = LE::Load32(&bytes[24]);
    ASSERT_EQ(root, 1u);
    const auto extents = StoredExtents(bytes, root);
    ASSERT_EQ(extents.size(), 1u);
    const Bytes run(bytes.begin() + extents[0].offset, bytes.begin() + extents[0].offset + extents[0].length);
    const Bytes expected = {2, 0, 0, 0, 1, 0,  0, 0,   4,   0,   'D', 'a', 't', 'a', 3,   0,   0,
                            0, 0, 0, 0, 0, 10, 0, 'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't'};
    EXPECT_EQ(run, expected);

    Pack fromFixture(MemBlockOf(ReadFixture("pack-directory.bin")), false);
    EXPECT_EQ(fromFixture.Read("README.TXT"), "hi");
}

TEST(PackFS, SharingFollowsTheModesOfEveryOpener)
{
    Pack pack;
    pack.Write("save.sav", "state");
    RCPtr<IBlock> first, second, writer;
    ASSERT_EQ(pack.fs->Open(first, "save.sav", kReadShared), nullptr);
    ASSERT_EQ(pack.fs->Open(second, "save.sav", kReadShared), nullptr);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(pack.fs->Open(writer, "save.sav", FS::kWrite), Error::SharingViolation);
    EXPECT_EQ(LastError(), "Sharing Violation -> save.sav");
    EXPECT_EQ(pack.fs->Delete("save.sav"), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> the file is opened save.sav");
    first.Reset();
    second.Reset();

    const uint32_t shareAll = FS::kRead | FS::kShareRead | FS::kShareWrite;
    ASSERT_EQ(pack.fs->Open(first, "save.sav", shareAll), nullptr);
    ASSERT_EQ(pack.fs->Open(second, "save.sav", shareAll), nullptr);
    EXPECT_EQ(pack.fs->Open(writer, "save.sav", FS::kWrite | FS::kShareRead), nullptr);
    EXPECT_NE(writer.Get(), first.Get());

    EXPECT_EQ(pack.fs->Open(writer, "save.sav", FS::kRead | FS::kTruncate), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> cannot truncate a file without write permission save.sav");
}

TEST(PackFS, RenameMovesEntriesAndRewritesOpenPaths)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("realms/north/units"), nullptr);
    pack.Write("realms/north/units/a.xml", "a");
    pack.Write("Readme.txt", "r");

    EXPECT_EQ(pack.fs->Rename("Readme.txt", "README.TXT"), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> entry with that name already exists README.TXT");
    EXPECT_EQ(pack.fs->Rename("none.txt", "x.txt"), Error::FileNotFound);
    EXPECT_EQ(LastError(), "File Not Found -> there is not such entry in the the directory none.txt");
    EXPECT_EQ(pack.fs->Rename("Readme.txt", "nowhere/x.txt"), Error::PathNotFound);
    EXPECT_EQ(pack.fs->Rename("realms", "realms/north/realms"), Error::AccessDenied);
    ASSERT_EQ(pack.fs->Rename("Readme.txt", "realms/notes.txt"), nullptr);
    EXPECT_EQ(pack.Read("realms/notes.txt"), "r");

    RCPtr<FS::IEnum> onNorth, below;
    ASSERT_EQ(pack.fs->Enumerate(onNorth, "realms/north"), nullptr);
    ASSERT_EQ(pack.fs->Enumerate(below, "realms/north/units"), nullptr);
    ASSERT_EQ(pack.fs->Rename("realms/north", "realms/south"), nullptr);
    EXPECT_STREQ(onNorth->GetPath(), "realms/south/units");
    EXPECT_STREQ(below->GetPath(), "realms/south/units/a.xml");
    EXPECT_EQ(pack.Read("realms/south/units/a.xml"), "a");
    EXPECT_FALSE(pack.fs->Exists("realms/north/units/a.xml"));
    EXPECT_EQ(pack.List("realms"), "realms/notes.txt:0 realms/south:1");
    EXPECT_EQ(pack.Reopened().Read("realms/south/units/a.xml"), "a");
}

TEST(PackFS, DeleteRefusesFoldersInUseAndGivesTheirHandlesBack)
{
    RCPtr<IBlock> outer = NewMemBlock();
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, outer), nullptr);
    RCPtr<IFileSystem> fs;
    ASSERT_EQ(CreatePackFS(fs, pool), nullptr);
    ASSERT_EQ(fs->CreatePath("saves/slot1"), nullptr);
    {
        RCPtr<IBlock> file;
        ASSERT_EQ(fs->Open(file, "saves/slot1/game.sav", kWriteNew), nullptr);
    }
    EXPECT_EQ(fs->Delete("saves/slot1"), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> directory is not empty saves/slot1");
    EXPECT_EQ(fs->Delete("saves/slot1/other.sav"), Error::FileNotFound);
    EXPECT_EQ(LastError(), "File Not Found -> other.sav");
    ASSERT_EQ(fs->Delete("saves/slot1/game.sav"), nullptr);
    {
        RCPtr<FS::IEnum> cursor;
        ASSERT_EQ(fs->Enumerate(cursor, "saves/slot1"), nullptr);
        EXPECT_EQ(fs->Delete("saves/slot1"), Error::AccessDenied);
    }
    uint32_t attributes;
    ASSERT_EQ(fs->GetAttributes(attributes, "saves/slot1"), nullptr);
    ASSERT_EQ(fs->Delete("saves/slot1"), nullptr);
    EXPECT_FALSE(fs->Exists("saves/slot1"));

    uint32_t handle;
    ASSERT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handle, 3u); // the folder's handle (the file's went first and is next in line)
    ASSERT_EQ(pool->NewHandle(handle), nullptr);
    EXPECT_EQ(handle, 4u);
}

TEST(PackFS, EnumeratorsShowTheFolderAsItWasWhenOpened)
{
    Pack pack;
    pack.Write("a.txt", "a");
    RCPtr<FS::IEnum> before;
    ASSERT_EQ(pack.fs->Enumerate(before, ""), nullptr);
    pack.Write("b.txt", "b");
    EXPECT_EQ(Pack::Listing(before.Get()), "a.txt:0");
    EXPECT_FALSE(before->IsValid());
    EXPECT_EQ(before->GetName(), nullptr);
    EXPECT_STREQ(before->GetPath(), "");
    EXPECT_EQ(before->GetAttributes(), 0u);
    EXPECT_EQ(before->Next(), Error::FileSystemError);
    EXPECT_EQ(LastError(), "File Sytem Error -> enum is not valid");
    EXPECT_EQ(pack.List(""), "a.txt:0 b.txt:0");
    EXPECT_EQ(pack.List("nothing"), Error::PathNotFound);
}

TEST(PackFS, AttributesAndNamesAreChecked)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("folder"), nullptr);
    pack.Write("a.txt", "a");
    pack.Write("b.txt", "b");
    EXPECT_EQ(pack.fs->SetAttributes("folder", 0, FS::kFolder), Error::AccessDenied);
    EXPECT_EQ(LastError(), "Access Denied -> client can not change FS::faDirectory attribute folder");
    ASSERT_EQ(pack.fs->SetAttributes("a.txt", FS::kHidden | FS::kReadOnly, 0), nullptr);
    EXPECT_EQ(pack.List(""), "folder:1 b.txt:0 a.txt:6");
    EXPECT_EQ(pack.Read("a.txt"), "a");
    EXPECT_EQ(pack.fs->SetAttributes("c.txt", 2, 0), Error::FileNotFound);

    const std::string longName(65536, 'n');
    RCPtr<IBlock> file;
    EXPECT_EQ(pack.fs->Open(file, longName.c_str(), kWriteNew), Error::FileSystemError);
    EXPECT_EQ(LastError().substr(0, 34), "File Sytem Error -> invalid name n");
    EXPECT_EQ(pack.fs->Open(file, std::string(65535, 'n').c_str(), kWriteNew), nullptr);
    EXPECT_EQ(pack.fs->CreatePath("a//b"), Error::FileSystemError);
}

TEST(PackFS, SmallDirectoryCachesGiveTheSameTree)
{
    for (uint32_t limit : {0u, 1u, 2u}) {
        Pack pack;
        static_cast<CPackFS*>(pack.fs.Get())->SetCacheLimit(limit);
        ASSERT_EQ(pack.fs->CreatePath("a/b/c"), nullptr);
        ASSERT_EQ(pack.fs->CreatePath("x/y"), nullptr);
        pack.Write("a/b/c/deep.txt", "deep");
        pack.Write("x/y/other.txt", "other");
        ASSERT_EQ(pack.fs->Rename("a/b/c/deep.txt", "x/y/deep.txt"), nullptr);
        ASSERT_EQ(pack.fs->Delete("a/b/c"), nullptr);
        Pack again = pack.Reopened();
        EXPECT_EQ(again.List("x/y"), "x/y/other.txt:0 x/y/deep.txt:0") << limit;
        EXPECT_EQ(again.List("a/b"), "") << limit;
        EXPECT_EQ(again.Read("X/Y/DEEP.TXT"), "deep") << limit;
    }
}

// More folders than the cache holds, visited round and round: each folder read in place of one
// that left the cache must show its own entries, also after a folder that left with changes, and
// a large folder's name index must not follow its record to a small one.
TEST(PackFS, FoldersReadInPlaceOfOnesThatLeftTheCacheShowTheirOwnEntries)
{
    Pack pack;
    static_cast<CPackFS*>(pack.fs.Get())->SetCacheLimit(3);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(pack.fs->CreatePath(("d" + std::to_string(i)).c_str()), nullptr);
        pack.Write(("d" + std::to_string(i) + "/f.txt").c_str(), "in d" + std::to_string(i));
    }
    ASSERT_EQ(pack.fs->CreatePath("big"), nullptr);
    for (int i = 0; i < 40; ++i)
        pack.Write(("big/n" + std::to_string(i)).c_str(), std::to_string(i));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(pack.Read("big/n39"), "39") << round;
        for (int i = 0; i < 6; ++i) {
            const std::string folder = "d" + std::to_string(i);
            EXPECT_EQ(pack.Read((folder + "/F.TXT").c_str()), "in " + folder) << round;
            std::string listing = folder + "/f.txt:0";
            for (int written = 0; i == 2 && written < round; ++written)
                listing += " d2/g" + std::to_string(written) + ".txt:0";
            EXPECT_EQ(pack.List(folder.c_str()), listing) << round;
            EXPECT_FALSE(pack.fs->Exists((folder + "/n1").c_str())) << round;
            if (i == 2)
                pack.Write((folder + "/g" + std::to_string(round) + ".txt").c_str(), "new");
        }
    }
    Pack again = pack.Reopened();
    EXPECT_EQ(again.List("d2"), "d2/f.txt:0 d2/g0.txt:0 d2/g1.txt:0 d2/g2.txt:0");
}

// A pack of more folders than the cache holds, visited round and round, reads each folder's block
// once; a folder changed meanwhile keeps its change through leaving the cache.
TEST(PackFS, FoldersThatLeftTheCacheUnchangedAreNotReadAgain)
{
    Pack pack;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(pack.fs->CreatePath(("d" + std::to_string(i)).c_str()), nullptr);
        pack.Write(("d" + std::to_string(i) + "/f.txt").c_str(), "x");
    }
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    RCPtr<CountingBlock> counting = new CountingBlock(MemBlockOf(BytesOf(pack.outer.Get())));
    Pack reader(RCPtr<IBlock>(counting.Get()), false);
    static_cast<CPackFS*>(reader.fs.Get())->SetCacheLimit(3);
    auto visitAll = [&] {
        std::string found;
        for (int i = 0; i < 6; ++i)
            found += reader.fs->Exists(("D" + std::to_string(i) + "/F.TXT").c_str()) ? '1' : '0';
        return found;
    };
    EXPECT_EQ(visitAll(), "111111");
    const int firstRound = counting->reads;
    EXPECT_EQ(visitAll(), "111111");
    EXPECT_EQ(visitAll(), "111111");
    EXPECT_EQ(counting->reads, firstRound);

    // The changed folder is written back as it leaves the cache, and read with its change.
    ASSERT_EQ(reader.fs->Delete("d1/f.txt"), nullptr);
    EXPECT_EQ(visitAll(), "101111");
    EXPECT_EQ(visitAll(), "101111");
}

// A folder large enough to be looked up through its name index, edited in every way that moves or
// drops entries, must keep finding exactly the entries a plain model of it holds, in its order.
TEST(PackFS, ALargeFolderFindsEveryNameThroughItsEdits)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("big"), nullptr);
    std::vector<std::string> order; // names in directory order
    std::map<std::string, std::string> content;
    auto moveToEnd = [&](const std::string& from, const std::string& to) {
        order.erase(std::find(order.begin(), order.end(), from));
        order.push_back(to);
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        pack.Write(("big/" + name).c_str(), name);
        order.push_back(name);
        content[name] = name;
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        const std::string path = "big/" + name;
        if (i % 3 == 0) {
            ASSERT_EQ(pack.fs->Delete(path.c_str()), nullptr) << path;
            order.erase(std::find(order.begin(), order.end(), name));
            content.erase(name);
        } else if (i % 5 == 0) {
            const std::string renamed = "G" + std::to_string(i) + ".dat";
            ASSERT_EQ(pack.fs->Rename(path.c_str(), ("big/" + renamed).c_str()), nullptr) << path;
            moveToEnd(name, renamed);
            content[renamed] = content[name];
            content.erase(name);
        } else if (i % 7 == 0) {
            ASSERT_EQ(pack.fs->SetAttributes(path.c_str(), FS::kHidden, 0), nullptr) << path;
            moveToEnd(name, name);
        }
    }
    // Opening with create under another spelling finds the entry instead of adding one.
    {
        RCPtr<IBlock> file;
        ASSERT_EQ(pack.fs->Open(file, "BIG/F1.DAT", FS::kWrite | FS::kCreate), nullptr);
    }

    auto expectModel = [&](Pack& p) {
        std::string listing;
        for (const std::string& name : order)
            listing += (listing.empty() ? "" : " ") + ("big/" + name) + ":" +
                       std::to_string(name[0] == 'f' && std::stoi(name.substr(1)) % 7 == 0 ? FS::kHidden : 0);
        EXPECT_EQ(p.List("big"), listing);
        for (int i = 0; i < 3000; ++i) {
            for (const char* prefix : {"f", "G"}) {
                const std::string name = prefix + std::to_string(i) + ".dat";
                std::string upper = "BIG/" + name;
                for (char& c : upper)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                const auto found = content.find(name);
                if (found == content.end())
                    EXPECT_FALSE(p.fs->Exists(upper.c_str())) << upper;
                else
                    EXPECT_EQ(p.Read(upper.c_str()), found->second) << upper;
            }
        }
    };
    expectModel(pack);
    Pack again = pack.Reopened();
    expectModel(again);
}

// More folders than the directory cache holds, read in and against the order they were made, and
// renamed while cached: every path must still reach its own file.
TEST(PackFS, PacksWithMoreFoldersThanTheCacheHoldsResolveEveryPath)
{
    Pack pack;
    constexpr int kFolders = 700;
    auto file = [](int i, const char* top) { return std::string(top) + std::to_string(i) + "/sub/file.txt"; };
    for (int i = 0; i < kFolders; ++i) {
        ASSERT_EQ(pack.fs->CreatePath(("d" + std::to_string(i) + "/sub").c_str()), nullptr);
        pack.Write(file(i, "d").c_str(), std::to_string(i));
    }
    for (int i = kFolders - 1; i >= 0; --i)
        ASSERT_EQ(pack.Read(file(i, "D").c_str()), std::to_string(i));
    for (int i = 0; i < kFolders; i += 2)
        ASSERT_EQ(pack.fs->Rename(("d" + std::to_string(i)).c_str(), ("e" + std::to_string(i)).c_str()), nullptr);
    Pack again = pack.Reopened();
    for (Pack* p : {&pack, &again}) {
        for (int i = 0; i < kFolders; ++i) {
            EXPECT_EQ(p->Read(file(i, i % 2 ? "d" : "e").c_str()), std::to_string(i)) << i;
            EXPECT_FALSE(p->fs->Exists(file(i, i % 2 ? "e" : "d").c_str())) << i;
        }
    }
}

TEST(PackFS, MemoryAddressPointsIntoAPackHeldInMemory)
{
    Pack pack;
    pack.Write("texture.dds", "DDS pixels");
    RCPtr<IBlock> value;
    ASSERT_EQ(pack.fs->GetProperty("texture.dds", FS::g_PropMemoryAddress, value), nullptr);
    ASSERT_TRUE(value);
    FS::MemoryAddressValue where{};
    ASSERT_EQ(value->Read(0, &where, sizeof where), nullptr);
    EXPECT_EQ(where.size, 10u);
    ASSERT_NE(where.address, 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(where.address), "DDS pixels", 10), 0);

    EXPECT_EQ(pack.fs->GetProperty("texture.dds", FS::g_PropOSPath, value), nullptr);
    EXPECT_FALSE(value);
    EXPECT_EQ(pack.fs->GetProperty("none.dds", FS::g_PropMemoryAddress, value), Error::FileNotFound);
}

TEST(PackFS, ADamagedDirectoryIsRefused)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("folder"), nullptr);
    pack.Write("folder/file.txt", "x");
    pack.Write("folder/fila.txt", "y");
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    const Bytes bytes = BytesOf(pack.outer.Get());
    // The folder's run holds two entries of 18 bytes: handle, attributes, name length, name.
    const auto run = StoredExtents(bytes, 2);
    ASSERT_EQ(run.size(), 1u);
    const uint32_t at = run[0].offset;
    const struct {
        const char* what;
        void (*apply)(Bytes&, uint32_t at);
    } damages[] = {
        {"name past the run", [](Bytes& b, uint32_t at) { LE::Store16(&b[at + 8], 200); }},
        {"two names alike", [](Bytes& b, uint32_t at) { b[at + 18 + 10 + 3] = 'E'; }},
        {"'/' in a name", [](Bytes& b, uint32_t at) { b[at + 10 + 1] = '/'; }},
        {"NUL in a name", [](Bytes& b, uint32_t at) { b[at + 10 + 1] = 0; }},
        {"no block", [](Bytes& b, uint32_t at) { LE::Store32(&b[at], 0); }},
        {"the folder itself", [](Bytes& b, uint32_t at) { LE::Store32(&b[at], 2); }},
    };
    for (const auto& damage : damages) {
        Bytes damagedBytes = bytes;
        damage.apply(damagedBytes, at);
        Pack damaged(MemBlockOf(damagedBytes), false);
        EXPECT_EQ(damaged.Read("folder/file.txt"), Error::InvalidFormat) << damage.what;
        EXPECT_EQ(damaged.List("folder"), Error::InvalidFormat) << damage.what;
        EXPECT_EQ(damaged.List(""), "folder:1") << damage.what;
    }
}

TEST(PackFS, TwoNamesAlikeAmongManyAreRefused)
{
    // Past a few dozen entries the names are checked another way; the last one repeats the first.
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("folder"), nullptr);
    for (int i = 0; i < 40; ++i)
        pack.Write(("folder/f" + std::to_string(10 + i) + ".txt").c_str(), "x");
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    Bytes bytes = BytesOf(pack.outer.Get());
    // Each entry is 17 bytes: handle, attributes, name length, a name of 7.
    const auto run = StoredExtents(bytes, 2);
    ASSERT_EQ(run.size(), 1u);
    ASSERT_EQ(run[0].length, 40u * 17);
    const uint32_t first = run[0].offset + 10, last = run[0].offset + 39 * 17 + 10;
    for (uint32_t i = 0; i < 7; ++i)
        bytes[last + i] = uint8_t(toupper(bytes[first + i]));
    Pack damaged(MemBlockOf(bytes), false);
    EXPECT_EQ(damaged.List("folder"), Error::InvalidFormat);
    EXPECT_EQ(damaged.List(""), "folder:1");
}

TEST(PackFS, ReadingAPackChangesNoByteOfIt)
{
    Pack pack;
    ASSERT_EQ(pack.fs->CreatePath("data"), nullptr);
    pack.Write("data/a.lua", "return 1");
    ASSERT_EQ(pack.fs->Flush(), nullptr);
    RCPtr<CountingBlock> counting = new CountingBlock(MemBlockOf(BytesOf(pack.outer.Get())));
    {
        Pack reader(RCPtr<IBlock>(counting.Get()), false);
        EXPECT_EQ(reader.Read("DATA/A.LUA"), "return 1");
        EXPECT_EQ(reader.List("data"), "data/a.lua:0"); // the caller's spelling, not the cached one
        EXPECT_TRUE(reader.fs->Exists("data/a.lua"));
    }
    EXPECT_EQ(counting->changes, 0);
}
