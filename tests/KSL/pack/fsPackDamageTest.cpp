// Damaged pack files, named and random: opening, reading and changing them never crashes or hangs,
// and every refusal is one of the file layer's error kinds.
#include "PackTestSupport.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/pack/fsPack.h"

#include <map>
#include <random>
#include <set>
#include <string>

using namespace KSL;
using namespace packtest;

namespace {

const std::set<const char*> kExpectedKinds = {
    Error::PoolError,    Error::InvalidFormat,   Error::BlockError,       Error::FileNotFound,    Error::PathNotFound,
    Error::AccessDenied, Error::FileSystemError, Error::SharingViolation, Error::AllocationError,
};

// A pack with nested folders, a file of several extents, deleted handles and a stored span list.
Bytes SamplePack()
{
    auto outer = NewMemBlock();
    RCPtr<IPool> pool;
    EXPECT_EQ(CreateBlockPool(pool, outer), nullptr);
    RCPtr<IFileSystem> fs;
    EXPECT_EQ(CreatePackFS(fs, pool), nullptr);
    EXPECT_EQ(fs->CreatePath("data/kge/scripts"), nullptr);
    EXPECT_EQ(fs->CreatePath("realms/north"), nullptr);
    RCPtr<IBlock> growing;
    EXPECT_EQ(fs->Open(growing, "realms/north/map.rlm", FS::kWrite | FS::kCreate), nullptr);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "data/kge/scripts/s" + std::to_string(i) + ".lua";
        RCPtr<IBlock> file;
        EXPECT_EQ(fs->Open(file, name.c_str(), FS::kWrite | FS::kCreate), nullptr);
        const std::string text(40 + i * 13, char('a' + i));
        EXPECT_EQ(file->SetSize(uint32_t(text.size())), nullptr);
        EXPECT_EQ(file->Write(0, text.data(), uint32_t(text.size())), nullptr);
        EXPECT_EQ(file->Flush(), nullptr);
        const uint32_t size = growing->GetSize();
        EXPECT_EQ(growing->SetSize(size + 300), nullptr);
        EXPECT_EQ(growing->Write(size, std::string(300, char('A' + i)).data(), 300), nullptr);
        EXPECT_EQ(growing->Flush(), nullptr);
    }
    growing.Reset();
    EXPECT_EQ(fs->Delete("data/kge/scripts/s3.lua"), nullptr);
    EXPECT_EQ(fs->Delete("data/kge/scripts/s7.lua"), nullptr);
    EXPECT_EQ(fs->Flush(), nullptr);
    fs.Reset();
    pool.Reset();
    return BytesOf(outer.Get());
}

void ExpectKnown(const char* result, const std::string& what)
{
    if (result) {
        EXPECT_TRUE(kExpectedKinds.count(result)) << what << ": " << result;
    }
}

// Walks, reads and changes whatever the pack lets through. Entries are bounded by what the bytes
// could hold, so folders that contain themselves end the walk.
void Exercise(const Bytes& bytes, const std::string& what)
{
    RCPtr<IPool> pool;
    const char* opened = OpenBlockPool(pool, MemBlockOf(bytes));
    ExpectKnown(opened, what);
    if (opened)
        return;
    RCPtr<IFileSystem> fs;
    ASSERT_EQ(CreatePackFS(fs, pool), nullptr);
    pool.Reset();

    size_t budget = bytes.size() / 11 + 1;
    std::vector<std::string> folders{""}, files;
    while (!folders.empty() && budget > 0) {
        const std::string folder = folders.back();
        folders.pop_back();
        RCPtr<FS::IEnum> cursor;
        const char* listed = fs->Enumerate(cursor, folder.c_str());
        ExpectKnown(listed, what + " list " + folder);
        for (; !listed && cursor->IsValid() && budget > 0; cursor->Next(), --budget)
            ((cursor->GetAttributes() & FS::kFolder) ? folders : files).push_back(cursor->GetPath());
    }
    for (const std::string& path : files) {
        RCPtr<IBlock> file;
        const char* result = fs->Open(file, path.c_str(), FS::kRead | FS::kWrite);
        if (!result) {
            Bytes content(file->GetSize());
            result = file->Read(0, content.data(), uint32_t(content.size()));
            if (!result)
                result = file->SetSize(file->GetSize() + 2000);
        }
        ExpectKnown(result, what + " read " + path);
    }
    RCPtr<IBlock> created;
    ExpectKnown(fs->Open(created, "new.txt", FS::kWrite | FS::kCreate), what + " create");
    if (created) {
        ExpectKnown(created->SetSize(5000), what + " grow");
    }
    created.Reset();
    if (!files.empty()) {
        ExpectKnown(fs->Rename(files.front().c_str(), "renamed.txt"), what + " rename");
        ExpectKnown(fs->Delete(files.back().c_str()), what + " delete");
    }
    ExpectKnown(fs->CreatePath("made/here"), what + " create path");
    ExpectKnown(fs->Flush(), what + " flush");
}

void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    if (offset + 4 <= bytes.size())
        LE::Store32(&bytes[offset], value);
}

} // namespace

TEST(PackDamage, TheSamplePackIsSound)
{
    const Bytes bytes = SamplePack();
    EXPECT_NE(LE::Load32(&bytes[20]), 0u);          // a stored span list
    EXPECT_NE(LE::Load32(&bytes[12]), 0xFFFFFFFFu); // deleted handles
    Exercise(bytes, "sample");
}

TEST(PackDamage, NamedDamagesAreRefusedCleanly)
{
    const Bytes sample = SamplePack();
    const uint32_t table = LE::Load32(&sample[28]);
    const uint32_t spans = LE::Load32(&sample[16]);
    const uint32_t root = LE::Load32(&sample[24]);
    const auto rootExtents = StoredExtents(sample, root);
    ASSERT_FALSE(rootExtents.empty());
    const uint32_t rootRun = rootExtents[0].offset;

    struct Damage {
        const char* name;
        void (*apply)(Bytes&, uint32_t table, uint32_t spans, uint32_t rootRun);
    };
    const Damage damages[] = {
        {"empty file", [](Bytes& b, uint32_t, uint32_t, uint32_t) { b.clear(); }},
        {"header only", [](Bytes& b, uint32_t, uint32_t, uint32_t) { b.resize(28); }},
        {"cut in the table", [](Bytes& b, uint32_t t, uint32_t, uint32_t) { b.resize(t + 10); }},
        {"slot count 0", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 8, 0); }},
        {"slot count huge", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 8, 0x20000000); }},
        {"table length odd", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 32, LE::Load32(&b[32]) - 3); }},
        {"table past the end", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 32, 0xFFFFFF00); }},
        {"span list past the end", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 20, 0x10000000); }},
        {"span list in the header", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 16, 4); }},
        {"span entries out of order",
         [](Bytes& b, uint32_t, uint32_t s, uint32_t) {
             Put32(b, s, 0xFFFFFFF0);
             Put32(b, s + 4, 0x20);
         }},
        {"free span over the header", [](Bytes& b, uint32_t, uint32_t s, uint32_t) { Put32(b, s, 0); }},
        {"root beyond the table", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 24, 9999); }},
        {"deleted chain into a live block", [](Bytes& b, uint32_t, uint32_t, uint32_t) { Put32(b, 12, 1); }},
        {"every record of the table 0xFF",
         [](Bytes& b, uint32_t t, uint32_t, uint32_t) {
             for (uint32_t i = t; i < t + LE::Load32(&b[32]) && i < b.size(); ++i)
                 b[i] = 0xFF;
         }},
        {"records overlapping",
         [](Bytes& b, uint32_t t, uint32_t, uint32_t) {
             for (uint32_t r = 1; r < 8; ++r)
                 Put32(b, t + 64 * r, LE::Load32(&b[t]));
         }},
        {"entry name runs past its folder", [](Bytes& b, uint32_t, uint32_t, uint32_t r) { b[r + 8] = 0xFF; }},
        {"entry name empty", [](Bytes& b, uint32_t, uint32_t, uint32_t r) { b[r + 8] = 0, b[r + 9] = 0; }},
        {"folder that contains itself",
         [](Bytes& b, uint32_t, uint32_t, uint32_t r) { Put32(b, r, LE::Load32(&b[24])); }},
        {"file marked as folder", [](Bytes& b, uint32_t, uint32_t, uint32_t r) { Put32(b, r + 4, 1); }},
    };
    for (const Damage& damage : damages) {
        Bytes bytes = sample;
        damage.apply(bytes, table, spans, rootRun);
        Exercise(bytes, damage.name);
    }
}

TEST(PackDamage, RandomMutationsAreRefusedCleanly)
{
    const Bytes sample = SamplePack();
    std::mt19937 random(20261212);
    const uint32_t interesting[] = {0, 1, 8, 28, 92, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, uint32_t(sample.size())};
    // Half of the changes go to the bookkeeping (header, table, span list), where damage matters most.
    std::vector<size_t> bookkeeping;
    for (size_t i = 0; i < 92; ++i)
        bookkeeping.push_back(i);
    for (const Extent& extent : RecordExtents(&sample[28], 8))
        for (size_t i = extent.offset; i < extent.offset + extent.length; ++i)
            bookkeeping.push_back(i);
    for (size_t i = LE::Load32(&sample[16]); i < LE::Load32(&sample[16]) + 8 * LE::Load32(&sample[20]); ++i)
        bookkeeping.push_back(i);
    for (int round = 0; round < 1500; ++round) {
        Bytes bytes = sample;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i) {
            size_t at = random() % 2 ? bookkeeping[random() % bookkeeping.size()] : random() % bytes.size();
            at = std::min(at, bytes.size() - 1);
            switch (random() % 4) {
            case 0: bytes[at] = uint8_t(random()); break;
            case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            case 2: Put32(bytes, at & ~size_t(3), interesting[random() % std::size(interesting)]); break;
            default: bytes.resize(std::max<size_t>(at, 1)); break;
            }
        }
        Exercise(bytes, "round " + std::to_string(round));
    }
}

namespace {

// Every file of the pack with its bytes, folders as empty entries ending in '/'; empty when any
// step refuses the pack.
std::map<std::string, std::string> ReadTree(const Bytes& bytes)
{
    RCPtr<IPool> pool;
    RCPtr<IFileSystem> fs;
    if (OpenBlockPool(pool, MemBlockOf(bytes)) || CreatePackFS(fs, pool))
        return {};
    std::map<std::string, std::string> tree;
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        RCPtr<FS::IEnum> cursor;
        if (fs->Enumerate(cursor, folder.c_str()))
            return {};
        for (; cursor->IsValid(); cursor->Next()) {
            const std::string path = cursor->GetPath();
            if (tree.size() > bytes.size())
                return {};
            if (cursor->GetAttributes() & FS::kFolder) {
                tree[path + "/"];
                folders.push_back(path);
                continue;
            }
            RCPtr<IBlock> file;
            if (fs->Open(file, path.c_str(), FS::kRead | FS::kShareRead))
                return {};
            std::string& content = tree[path];
            content.resize(file->GetSize());
            if (file->Read(0, content.data(), file->GetSize()))
                return {};
        }
    }
    return tree;
}

} // namespace

// The bookkeeping of a pack (header, allocation table, free-span list) has no spare bits: any one
// changed bit is refused. Only the root handle may name another folder of the pack, which the
// format cannot tell from the root.
TEST(PackDamage, EveryChangedBitOfTheBookkeepingIsRefused)
{
    const Bytes sample = SamplePack();
    const auto tree = ReadTree(sample);
    ASSERT_FALSE(tree.empty());
    std::vector<size_t> bookkeeping;
    for (size_t i = 0; i < 92; ++i)
        if (i < 24 || i >= 28)
            bookkeeping.push_back(i);
    for (const Extent& extent : RecordExtents(&sample[28], 8))
        for (size_t i = extent.offset; i < extent.offset + extent.length; ++i)
            bookkeeping.push_back(i);
    for (size_t i = LE::Load32(&sample[16]); i < LE::Load32(&sample[16]) + 8 * LE::Load32(&sample[20]); ++i)
        bookkeeping.push_back(i);
    int accepted = 0;
    for (size_t at : bookkeeping)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bytes = sample;
            bytes[at] ^= uint8_t(1u << bit);
            const auto read = ReadTree(bytes);
            if (!read.empty()) {
                ++accepted;
                ADD_FAILURE() << "byte " << at << " bit " << bit << (read == tree ? " read alike" : " read otherwise");
            }
        }
    EXPECT_EQ(accepted, 0);
}
