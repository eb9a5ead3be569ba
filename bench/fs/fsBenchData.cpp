/*
 * Generates the benchmark's test files and brings them into a known cache state. A FileSet is
 * first described in memory as paths and sizes, and the bytes of a file follow from its index
 * alone, so the writers and the later checks share no stored data. Preparation writes the loose
 * files if wanted, then the zip, then the pack, and a marker last. Paths are relative to the
 * current folder, so the caller must change into the data folder before preparing or settling a
 * set.
 */
#include "fsBenchData.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/pack/fsPack.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fsbench {

namespace {

// Written once a set is whole, so that an interrupted run prepares it again.
std::string CompleteMarker(const FileSet& set)
{
    return set.name + ".complete";
}

} // namespace

std::vector<char> Content(const FileSet& set, size_t index)
{
    std::vector<char> bytes(set.sizes[index]);
    // The seed depends only on the index, so a file has the same bytes on each call. For index 0 x
    // starts at 12345, the first step gives 2644521496, and bits 16 to 23 of that make the first
    // byte 0xA0.
    uint32_t x = uint32_t(index * 2654435761u + 12345);
    for (char& byte : bytes) {
        x = x * 214013 + 2531011;
        byte = char(x >> 16);
    }
    return bytes;
}

namespace {

// Files are numbered through all folders, and that number is the index Content takes.
FileSet MakeSet(const std::string& name, uint32_t folders, uint32_t filesPerFolder, uint32_t minSize, uint32_t maxSize)
{
    FileSet set;
    set.name = name;
    set.entries = folders;
    for (uint32_t folder = 0; folder < folders; ++folder) {
        for (uint32_t file = 0; file < filesPerFolder; ++file) {
            const uint32_t index = uint32_t(set.files.size());
            set.files.push_back("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".dat");
            // maxSize itself is not reached unless it equals minSize, where the test also avoids a
            // modulo by zero. For 256 to 4096, file 0 gets 256 bytes and file 1 gets 256 + 7919 %
            // 3840 = 495.
            const uint32_t size = minSize + (maxSize > minSize ? (index * 7919u) % (maxSize - minSize) : 0);
            set.sizes.push_back(size);
            set.totalBytes += size;
            set.largest = std::max(set.largest, size);
        }
    }
    // Folders count too, as the listing benchmarks compare their count with this: 300 folders of
    // 99 files make 300 + 29,700 = 30,000.
    set.entries += set.files.size();
    return set;
}

// Low byte first, as zip demands on any host; bits above the lowest 16 are dropped.
void Put16(std::string& out, uint32_t value)
{
    out.append({char(value), char(value >> 8)});
}
void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF), Put16(out, value >> 16);
}

// A zip whose members are stored uncompressed, as PhysFS reads them without inflating.
bool WriteStoredZip(const FileSet& set)
{
    std::ofstream zip(set.Zip(), std::ios::binary | std::ios::trunc);
    std::string directory;
    // Where the next local header starts. It has 32 bits, so the members together must stay below
    // 4 GiB.
    uint32_t offset = 0;
    for (size_t i = 0; i < set.files.size(); ++i) {
        const std::vector<char> bytes = Content(set, i);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        const std::string& name = set.files[i];
        std::string local;
        Put32(local, 0x04034b50);
        // Version, flags, method 0 (stored), time and date. 0x21 is day 1 of month 1, as a date of
        // zero would name no valid day or month.
        Put16(local, 10), Put16(local, 0), Put16(local, 0), Put16(local, 0), Put16(local, 0x21);
        // The compressed and the plain size are equal because nothing is deflated.
        Put32(local, crc), Put32(local, uint32_t(bytes.size())), Put32(local, uint32_t(bytes.size()));
        Put16(local, uint32_t(name.size())), Put16(local, 0);
        local += name;
        zip.write(local.data(), std::streamsize(local.size()));
        zip.write(bytes.data(), std::streamsize(bytes.size()));

        // The directory entry repeats the local header's fields and is kept in memory, since the
        // directory follows the last member.
        Put32(directory, 0x02014b50);
        Put16(directory, 10), Put16(directory, 10), Put16(directory, 0), Put16(directory, 0);
        Put16(directory, 0), Put16(directory, 0x21);
        Put32(directory, crc), Put32(directory, uint32_t(bytes.size())), Put32(directory, uint32_t(bytes.size()));
        Put16(directory, uint32_t(name.size())), Put16(directory, 0), Put16(directory, 0);
        Put16(directory, 0), Put16(directory, 0), Put32(directory, 0), Put32(directory, offset);
        directory += name;
        // Advanced only after the entry above has recorded this member's own start.
        offset += uint32_t(local.size() + bytes.size());
    }
    std::string end;
    const uint64_t count = set.files.size();
    // 0xFFFF itself counts as too many, since in the 16-bit field it means "look in the zip64
    // record".
    if (count >= 0xFFFF) {
        // More members than the classic end record counts: a zip64 end record and its locator first.
        auto put64 = [&](uint64_t value) { Put32(end, uint32_t(value)), Put32(end, uint32_t(value >> 32)); };
        const uint64_t recordAt = offset + directory.size();
        // 44 is the record's length without its signature and this length field: 56 - 12.
        Put32(end, 0x06064b50), put64(44), Put16(end, 45), Put16(end, 45), Put32(end, 0), Put32(end, 0);
        put64(count), put64(count), put64(directory.size()), put64(offset);
        Put32(end, 0x07064b50), Put32(end, 0), put64(recordAt), Put32(end, 1);
    }
    // A set of 100,000 files stores 0xFFFF here and its true count in the zip64 record.
    const uint32_t shortCount = uint32_t(std::min<uint64_t>(count, 0xFFFF));
    Put32(end, 0x06054b50);
    Put16(end, 0), Put16(end, 0), Put16(end, shortCount), Put16(end, shortCount);
    Put32(end, uint32_t(directory.size())), Put32(end, offset), Put16(end, 0);
    zip.write(directory.data(), std::streamsize(directory.size()));
    zip.write(end.data(), std::streamsize(end.size()));
    return bool(zip);
}

bool WriteLoose(const FileSet& set)
{
    for (size_t i = 0; i < set.files.size(); ++i) {
        const std::filesystem::path path = std::filesystem::path(set.name) / set.files[i];
        std::filesystem::create_directories(path.parent_path());
        const std::vector<char> bytes = Content(set, i);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    return true;
}

// Built with the engine itself, file by file through the native file system, into a scratch file.
bool BuildPack(const FileSet& set, const std::string& path)
{
    using namespace KSL;
    std::remove(path.c_str());
    // Destroyed in reverse order, so the pack goes before the pool, block and file system it was
    // built on.
    RCPtr<IFileSystem> native;
    RCPtr<IBlock> outer;
    RCPtr<IPool> pool;
    RCPtr<IFileSystem> pack;
    if (CreateNativeFS(native) ||
        native->Open(outer, path.c_str(), FS::kRead | FS::kWrite | FS::kCreate | FS::kTruncate) ||
        CreateBlockPool(pool, outer) || CreatePackFS(pack, pool))
        return false;
    std::set<std::string> folders;
    for (size_t i = 0; i < set.files.size(); ++i) {
        const std::string& file = set.files[i];
        const std::string folder = file.substr(0, file.rfind('/'));
        // insert reports true only for a folder's first file, so each path is created once.
        if (folders.insert(folder).second && pack->CreatePath(folder.c_str()))
            return false;
        const std::vector<char> bytes = Content(set, i);
        RCPtr<IBlock> block;
        if (pack->Open(block, file.c_str(), FS::kWrite | FS::kCreate | FS::kTruncate) ||
            block->SetSize(uint32_t(bytes.size())) || block->Write(0, bytes.data(), uint32_t(bytes.size())))
            return false;
    }
    // These calls return nonzero on failure, hence the negation.
    return !pack->Flush();
}

// The pack file is then written out in one piece, as the pack tool writes packs and as the zip is
// written: a file written in scattered pieces sits in the page cache in small pages and reads back
// measurably slower, which would be measured instead of the readers.
bool WritePack(const FileSet& set)
{
    const std::string scratch = set.Pack() + ".building";
    if (!BuildPack(set, scratch))
        return false;
    std::ifstream built(scratch, std::ios::binary);
    // Braces are needed: with parentheses this would declare a function.
    const std::string bytes{std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()};
    std::remove(scratch.c_str());
    std::ofstream pack(set.Pack(), std::ios::binary | std::ios::trunc);
    pack.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(pack);
}

} // namespace

std::vector<FileSet> DescribeSets(bool check)
{
    // The names match those of the full sets, so the two kinds need separate data folders, or
    // one's markers would make the other be skipped.
    if (check)
        return {MakeSet("small", 5, 20, 256, 4096), MakeSet("large", 1, 4, 1 << 20, 1 << 20),
                MakeSet("many", 10, 9, 16, 16)};
    return {MakeSet("small", 100, 200, 256, 4096), MakeSet("large", 1, 200, 1 << 20, 1 << 20),
            MakeSet("many", 300, 99, 16, 16)};
}

std::vector<FileSet> DescribeOpenSets(bool check)
{
    std::vector<FileSet> sets;
    for (const uint32_t files : check ? std::vector<uint32_t>{1000} : std::vector<uint32_t>{1000, 10000, 100000}) {
        // Whole thousands only: the division drops any rest, here and in the files per wide
        // folder.
        const std::string count = std::to_string(files / 1000) + "k";
        sets.push_back(MakeSet("flat-" + count, 1, files, 128, 128));
        sets.push_back(MakeSet("wide-" + count, 1000, files / 1000, 128, 128));
    }
    for (FileSet& set : sets)
        set.loose = false;
    return sets;
}

bool PrepareSets(const std::vector<FileSet>& sets)
{
    for (const FileSet& set : sets) {
        // Only the name is compared. After a change to sizes or contents, delete the marker, or
        // the old files stay in use.
        if (std::filesystem::exists(CompleteMarker(set)))
            continue;
        std::printf("preparing %s: %zu files\n", set.name.c_str(), set.files.size());
        if ((set.loose && !WriteLoose(set)) || !WriteStoredZip(set) || !WritePack(set)) {
            const char* error = KSL::Debug::FindThreadMessageBuffer();
            std::fprintf(stderr, "cannot prepare %s: %s\n", set.name.c_str(), error ? error : "write failed");
            return false;
        }
        std::ofstream(CompleteMarker(set)) << "done\n";
    }
    return true;
}

namespace {

bool SettleFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // Written-back pages only leave the cache once they are clean.
    bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    std::vector<char> piece(8 << 20);
    ssize_t got = 0;
    // Ends with 0 at the end of the file or -1 on an error. got also stays 0 when ok is false and
    // nothing was read, so the result tests both.
    while (ok && (got = ::read(fd, piece.data(), piece.size())) > 0) {
    }
    close(fd);
    return ok && got == 0;
}

} // namespace

bool SettleInPageCache(const FileSet& set)
{
    if (!SettleFile(set.Pack()) || !SettleFile(set.Zip()))
        return false;
    if (set.loose)
        for (const std::string& file : set.files)
            if (!SettleFile(set.name + "/" + file))
                return false;
    return true;
}

} // namespace fsbench
