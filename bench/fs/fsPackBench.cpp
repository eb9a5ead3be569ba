// Reading every file of a set from a pack (through the native file system, as the game mounts
// packs from disk), from a stored zip through PhysFS, as loose files with plain read, the pack's
// bytes of each file with plain pread at their place in the pack (the floor of any reader through
// the kernel's page cache), and copied with memcpy from the same bytes held in memory (the floor no
// reader can beat); then mounting and listing a tree of 30,000 entries the first three ways.
#include "fsBenchData.h"

#include "bench/support/benchCheck.h"

#include "KSL/fs/fsNativeFS.h"
#include "KSL/pack/fsPack.h"

#include <benchmark/benchmark.h>
#include <physfs.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace KSL;
using fsbench::FileSet;

// Files from this size up are read back into the page cache in one known way before the timing.
constexpr uint32_t kLargeFile = 1 << 20;

RCPtr<IFileSystem> MountPack(const FileSet& set)
{
    RCPtr<IFileSystem> native, pack;
    RCPtr<IBlock> outer;
    RCPtr<IPool> pool;
    if (CreateNativeFS(native) || native->Open(outer, set.Pack().c_str(), FS::kRead | FS::kShareRead) ||
        OpenBlockPool(pool, outer) || CreatePackFS(pack, pool))
        return {};
    return pack;
}

void Finish(benchmark::State& state, const FileSet& set)
{
    state.SetItemsProcessed(int64_t(state.iterations() * set.files.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * set.totalBytes));
}

// Whether every file of the set comes back through `read` (the length read, or -1) with its own bytes.
template <class ReadFile>
bool ReadsEveryFileRight(benchmark::State& state, const FileSet& set, ReadFile&& read)
{
    std::vector<char> buffer(set.largest);
    for (size_t i = 0; i < set.files.size(); ++i) {
        const std::vector<char> expected = fsbench::Content(set, i);
        if (read(set.files[i], buffer) != int64_t(expected.size()) ||
            !std::equal(expected.begin(), expected.end(), buffer.begin())) {
            state.SkipWithError(("wrong bytes in " + set.files[i]).c_str());
            return false;
        }
    }
    return true;
}

// Reads every file of the set into a buffer through `read` (the length read, or -1); then, outside
// the timing, checks that each file came back with its own bytes.
template <class ReadFile>
void ReadEveryFile(benchmark::State& state, const FileSet& set, ReadFile&& read)
{
    std::vector<char> buffer(set.largest);
    for (auto _ : state) {
        for (const std::string& path : set.files)
            if (read(path, buffer) < 0)
                return state.SkipWithError(("cannot read " + path).c_str());
        benchmark::DoNotOptimize(buffer.data());
    }
    if (ReadsEveryFileRight(state, set, read))
        Finish(state, set);
}

int64_t ReadPackFile(IFileSystem& pack, const std::string& path, std::vector<char>& buffer)
{
    RCPtr<IBlock> file;
    if (pack.Open(file, path.c_str(), FS::kRead | FS::kShareRead) || file->GetSize() > buffer.size() ||
        file->Read(0, buffer.data(), file->GetSize()))
        return -1;
    return file->GetSize();
}

void ReadPack(benchmark::State& state, const FileSet& set)
{
    RCPtr<IFileSystem> pack = MountPack(set);
    if (!pack)
        return state.SkipWithError("cannot mount the pack");
    ReadEveryFile(state, set, [&](const std::string& path, std::vector<char>& buffer) {
        return ReadPackFile(*pack, path, buffer);
    });
}

// Every set's files read in turn in each iteration, so that a machine whose load drifts affects
// them alike: the median time per file of each set, and its ratio to the first set's. The time
// shown is the timed passes' of a whole turn.
void OpenPacksInTurn(benchmark::State& state, const std::vector<FileSet>& sets)
{
    using Clock = std::chrono::steady_clock;
    std::vector<RCPtr<IFileSystem>> packs;
    for (const FileSet& set : sets) {
        packs.push_back(MountPack(set));
        if (!packs.back())
            return state.SkipWithError(("cannot mount " + set.Pack()).c_str());
    }
    std::vector<char> buffer(sets.front().largest);
    std::vector<std::vector<double>> perFile(sets.size());
    for (auto _ : state) {
        double turn = 0;
        for (size_t i = 0; i < sets.size(); ++i) {
            // The set's first pass brings it back into the caches the sets before it took.
            Clock::time_point start;
            for (int pass = 0; pass < 2; ++pass) {
                start = Clock::now();
                for (const std::string& path : sets[i].files)
                    if (ReadPackFile(*packs[i], path, buffer) < 0)
                        return state.SkipWithError(("cannot read " + path).c_str());
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            perFile[i].push_back(1e9 * seconds / double(sets[i].files.size()));
            turn += seconds;
        }
        state.SetIterationTime(turn);
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        auto read = [&](const std::string& path, std::vector<char>& into) {
            return ReadPackFile(*packs[i], path, into);
        };
        if (!ReadsEveryFileRight(state, sets[i], read))
            return;
        std::sort(perFile[i].begin(), perFile[i].end());
    }
    const double first = perFile[0][perFile[0].size() / 2];
    for (size_t i = 0; i < sets.size(); ++i) {
        const double median = perFile[i][perFile[i].size() / 2];
        state.counters[sets[i].name + " ns/file"] = median;
        if (i > 0)
            state.counters[sets[i].name + "/" + sets[0].name] = median / first;
    }
}

void ReadZip(benchmark::State& state, const FileSet& set)
{
    if (!PHYSFS_mount(set.Zip().c_str(), "/", 1))
        return state.SkipWithError("cannot mount the zip");
    ReadEveryFile(state, set, [&](const std::string& path, std::vector<char>& buffer) -> int64_t {
        PHYSFS_File* file = PHYSFS_openRead(path.c_str());
        if (!file)
            return -1;
        const PHYSFS_sint64 length = PHYSFS_fileLength(file);
        const PHYSFS_sint64 read =
            length <= PHYSFS_sint64(buffer.size()) ? PHYSFS_readBytes(file, buffer.data(), PHYSFS_uint64(length)) : -1;
        PHYSFS_close(file);
        return read == length ? length : -1;
    });
    PHYSFS_unmount(set.Zip().c_str());
}

void ReadLoose(benchmark::State& state, const FileSet& set)
{
    ReadEveryFile(state, set, [&](const std::string& path, std::vector<char>& buffer) -> int64_t {
        const int fd = open((set.name + "/" + path).c_str(), O_RDONLY);
        if (fd < 0)
            return -1;
        struct stat info;
        const bool read = fstat(fd, &info) == 0 && uint64_t(info.st_size) <= buffer.size() &&
                          ::read(fd, buffer.data(), size_t(info.st_size)) == info.st_size;
        close(fd);
        return read ? int64_t(info.st_size) : -1;
    });
}

// Where each file's bytes lie in the pack, found by their content (the pack stores the files in the
// order they were written, so each search starts where the last file ended); empty when a file's
// bytes are not in one piece.
std::vector<off_t> PlacesInPack(const FileSet& set)
{
    std::ifstream in(set.Pack(), std::ios::binary);
    const std::vector<char> pack{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<off_t> places;
    auto from = pack.begin();
    for (size_t i = 0; i < set.files.size(); ++i) {
        const std::vector<char> bytes = fsbench::Content(set, i);
        auto found = std::search(from, pack.end(), bytes.begin(), bytes.end());
        if (found == pack.end())
            found = std::search(pack.begin(), pack.end(), bytes.begin(), bytes.end());
        if (found == pack.end())
            return {};
        places.push_back(off_t(found - pack.begin()));
        from = found + std::ptrdiff_t(bytes.size());
    }
    return places;
}

// The floor of reading through the kernel: each file's bytes read from the pack with one plain
// pread, without the pack's lookup, block or lock.
void ReadPackBytes(benchmark::State& state, const FileSet& set)
{
    const std::vector<off_t> places = PlacesInPack(set);
    if (places.empty())
        return state.SkipWithError("a file's bytes are not in one piece in the pack");
    const int fd = open(set.Pack().c_str(), O_RDONLY);
    if (fd < 0)
        return state.SkipWithError("cannot open the pack");
    ReadEveryFile(state, set, [&](const std::string& path, std::vector<char>& buffer) -> int64_t {
        // ReadEveryFile names the set's own strings, so the path's place in the list is its index.
        const size_t index = size_t(&path - set.files.data());
        const size_t size = set.sizes[index];
        return size <= buffer.size() && pread(fd, buffer.data(), size, places[index]) == ssize_t(size) ? int64_t(size)
                                                                                                        : -1;
    });
    close(fd);
}

// The floor: each file's bytes, already in memory, copied into the buffer.
void ReadMemory(benchmark::State& state, const FileSet& set)
{
    std::vector<std::vector<char>> contents;
    for (size_t i = 0; i < set.files.size(); ++i)
        contents.push_back(fsbench::Content(set, i));
    ReadEveryFile(state, set, [&](const std::string& path, std::vector<char>& buffer) -> int64_t {
        // ReadEveryFile names the set's own strings, so the path's place in the list is its index.
        const std::vector<char>& bytes = contents[size_t(&path - set.files.data())];
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return int64_t(bytes.size());
    });
}

size_t ListPack(IFileSystem& pack, const std::string& folder)
{
    size_t count = 0;
    RCPtr<FS::IEnum> cursor;
    if (pack.Enumerate(cursor, folder.c_str()))
        return 0;
    std::vector<std::string> folders;
    for (; cursor->IsValid(); cursor->Next(), ++count)
        if (cursor->GetAttributes() & FS::kFolder)
            folders.push_back(cursor->GetPath());
    for (const std::string& child : folders)
        count += ListPack(pack, child);
    return count;
}

struct ZipListing {
    std::string folder;
    size_t count = 0;
};

PHYSFS_EnumerateCallbackResult CountZipEntry(void* data, const char* folder, const char* name)
{
    auto* listing = static_cast<ZipListing*>(data);
    ++listing->count;
    const std::string path = std::string(folder) + (*folder ? "/" : "") + name;
    PHYSFS_Stat info;
    if (PHYSFS_stat(path.c_str(), &info) && info.filetype == PHYSFS_FILETYPE_DIRECTORY)
        PHYSFS_enumerate(path.c_str(), CountZipEntry, data);
    return PHYSFS_ENUM_OK;
}

size_t ListLoose(const std::string& folder)
{
    size_t count = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        ++count;
        if (entry->d_type == DT_DIR)
            count += ListLoose(folder + "/" + entry->d_name);
    }
    closedir(dir);
    return count;
}

void CheckListing(benchmark::State& state, const FileSet& set, size_t count)
{
    if (count != set.entries)
        state.SkipWithError(("listed " + std::to_string(count) + " entries").c_str());
    state.SetItemsProcessed(int64_t(state.iterations() * set.entries));
}

void MountListPack(benchmark::State& state, const FileSet& set)
{
    size_t count = 0;
    for (auto _ : state) {
        RCPtr<IFileSystem> pack = MountPack(set);
        count = pack ? ListPack(*pack, "") : 0;
    }
    CheckListing(state, set, count);
}

void MountListZip(benchmark::State& state, const FileSet& set)
{
    ZipListing listing;
    for (auto _ : state) {
        listing.count = 0;
        PHYSFS_mount(set.Zip().c_str(), "/", 1);
        PHYSFS_enumerate("", CountZipEntry, &listing);
        PHYSFS_unmount(set.Zip().c_str());
    }
    CheckListing(state, set, listing.count);
}

void MountListLoose(benchmark::State& state, const FileSet& set)
{
    size_t count = 0;
    for (auto _ : state)
        count = ListLoose(set.name);
    CheckListing(state, set, count);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path data =
        std::filesystem::absolute(argv[0]).parent_path() / (check ? "bench-fs-check-data" : "bench-fs-data");
    std::filesystem::create_directories(data);
    std::filesystem::current_path(data);
    static const std::vector<FileSet> sets = fsbench::DescribeSets(check);
    static const std::vector<FileSet> openSets = fsbench::DescribeOpenSets(check);
    if (!fsbench::PrepareSets(sets) || !fsbench::PrepareSets(openSets) || !PHYSFS_init(argv[0]))
        return 1;
    // How a large file sits in the page cache changes the kernel's copy out of it by up to three
    // times, for every reader alike: in pages of 4 KiB after it was written or read back from disk
    // in small pieces (as PhysFS reads a zip the first time), in larger ones after a sequential
    // read. Left to chance, the history of the data folder would be measured instead of the readers.
    for (const FileSet& set : sets)
        if (set.largest >= kLargeFile && !fsbench::SettleInPageCache(set)) {
            std::fprintf(stderr, "cannot read %s back\n", set.name.c_str());
            return 1;
        }

    for (const FileSet& set : sets) {
        if (set.name == "many") {
            benchmark::RegisterBenchmark("MountList/pack/many", MountListPack, set)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("MountList/physfs-zip/many", MountListZip, set)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("MountList/loose/many", MountListLoose, set)->Unit(benchmark::kMillisecond);
            continue;
        }
        benchmark::RegisterBenchmark(("Read/pack/" + set.name).c_str(), ReadPack, set)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Read/physfs-zip/" + set.name).c_str(), ReadZip, set)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Read/loose/" + set.name).c_str(), ReadLoose, set)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Read/pread/" + set.name).c_str(), ReadPackBytes, set)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Read/memcpy/" + set.name).c_str(), ReadMemory, set)
            ->Unit(benchmark::kMillisecond);
    }
    // Opening a file must cost the same however many files share its folder or the pack: compare
    // the items per second down each column.
    for (const FileSet& set : openSets) {
        benchmark::RegisterBenchmark(("Open/pack/" + set.name).c_str(), ReadPack, set)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Open/physfs-zip/" + set.name).c_str(), ReadZip, set)
            ->Unit(benchmark::kMillisecond);
    }
    // A turn through the 100k sets takes a while: enough turns for a steady median.
    benchmark::internal::Benchmark* inTurn =
        benchmark::RegisterBenchmark("Open/pack/in-turn", OpenPacksInTurn, openSets)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    if (!check)
        inTurn->MinTime(5.0);
    const int status = benchcheck::RunBenchmarks(check);
    PHYSFS_deinit();
    return status;
}
